#ifndef GAME_COMMON_MERNGEN_H
#define GAME_COMMON_MERNGEN_H

#include <cstdint>

// The record-file error code: set by every failing operation of the record
// files before it returns, printed by the caller as mern_err_msg[code].
// The codes are shown to users and read by their scripts; never renumber.
enum : int16_t {
  MERN_OK = 0,                // "No error"
  MERN_NOT_OPEN = 1,          // "File not open or was not found"
  MERN_BAD_SIZE = 2,          // "Invalid record size received"
  MERN_READ_PAST_END = 3,     // "Read past End-of-File"
  MERN_WRITE_FAILED = 4,      // "Failed writing data to file"
  MERN_NO_DATA = 5,           // "No data to save, NULL pointers found"
  MERN_BAD_POSITION = 6,      // "Invalid record position received"
  MERN_UNKNOWN_DATA = 7,      // "Too much unknown data in file"
  MERN_TOO_MANY_RECORDS = 8,  // "Exceeded maximum number of allowed records"
  MERN_INPUT_TOO_BIG = 9,     // "Input exceeded the maximum of 64kb"
  MERN_NOT_AMD = 10,          // "File is not an AMD type"
  MERN_NO_MIDI_TRACK = 11,    // "Did not find MIDI track text entry"
  MERN_NO_MIDI_SONG = 12,     // "Did not find MIDI song text entry"
};

extern int16_t mern_err_code;

constexpr int16_t mern_err_count = 13;
extern const char* const mern_err_msg[mern_err_count];

// After a failed open of file_name: when the open refused it for being no
// regular file (a FIFO, a device, a directory), says so in the log, so that
// a refusal the user sees as "File not open or was not found" has its reason
// on record.
void mern_log_not_regular(const char* file_name);

#endif
