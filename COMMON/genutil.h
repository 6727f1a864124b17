#ifndef COMMON_GENUTIL_H
#define COMMON_GENUTIL_H

#include <cstdint>

#include "COMMON/gentypes.h"

// ---- Bug report ---------------------------------------------------------
// Header of the bug report, a format with one "%s" filled by
// err_header_version; null means no header.
extern const char* err_header_string;
extern const char* err_header_version;

// Clears the screen, prints the bug report with message and, when format is
// not null, the formatted details, then ends the program with status 0
// through the normal exit path (exit handlers run, the log is closed).
[[noreturn]] void bug(const char* message, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#endif
