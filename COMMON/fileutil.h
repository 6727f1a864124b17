#ifndef COMMON_FILEUTIL_H
#define COMMON_FILEUTIL_H

#include <cstdint>

#include "COMMON/gentypes.h"
#include "platform/pstream.h"

// ---- Log file -----------------------------------------------------------
// One process-wide log in text mode; every line starts with the time of day
// as "%2d:%02d:%02d.%02d - " and is flushed at once.
extern PSTREAM_TYPE* log_file;
extern int16_t log_file_open;

// Closes an open log first, then starts a fresh one under name and arranges
// that it is closed at exit. Without a log the program runs on silently.
void open_log_file(const char* name);
// One line in the log; nothing at all before the log is open or for a null
// format. A text that may hold a "%" is passed as the argument of "%s".
void write_log_entry(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// Writes "Closing log file..." and closes the log; harmless when none is open.
void close_log_file();

// ---- Checked open -------------------------------------------------------
// Opens a stream with the platform's modes, logging the attempt and any
// failure. A failure returns null, or with fatal set ends the program
// through the bug report.
PSTREAM_TYPE* openfile(const char* name, const char* mode, boolean fatal);

// The bug report with the file helpers' header; details longer than 101
// characters are cut there. Does not return.
[[noreturn]] void file_bug(const char* message, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- File helpers -------------------------------------------------------
// 1 when the file can be opened for reading. Not logged.
boolean fileexists(const char* name);
// The size in bytes, or -1 when the file cannot be opened. Not logged.
int32_t get_filesize(const char* name);
// The size from the status of an open stream; its position is not touched.
int32_t get_filesize(PSTREAM_TYPE* stream);
// The whole file and a NUL behind it in a new block the caller owns, or null
// when it cannot be opened. A file above 65000 bytes ends the program through
// the bug report. read_textfile reads in text mode, so its text may be
// shorter than the file.
char* read_file(const char* name);
char* read_textfile(const char* name);
// Writes text in text mode (a null text leaves an empty file); 1, or 0 when
// the file cannot be created or the write comes up short.
boolean write_textfile(const char* name, const char* text);

#endif
