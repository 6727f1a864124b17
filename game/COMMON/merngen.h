#ifndef GAME_COMMON_MERNGEN_H
#define GAME_COMMON_MERNGEN_H

#include <cstdint>

// The record-file error code: set by every failing operation of the record
// files before it returns, printed by the caller as mern_err_msg[code].
// The codes are shown to users and read by their scripts; never renumber.
extern int16_t mern_err_code;

constexpr int16_t mern_err_count = 13;
extern const char* const mern_err_msg[mern_err_count];

#endif
