#ifndef COMMON_FILEUTIL_H
#define COMMON_FILEUTIL_H

#include <cstdint>

#include "COMMON/gentypes.h"
#include "platform/pprintf.h"
#include "platform/pstream.h"

// ---- Log file -----------------------------------------------------------
// One process-wide log in text mode; every line starts with the time of day
// as "%2d:%02d:%02d.%02d - " and is flushed at once.
extern PSTREAM_TYPE* log_file;
extern int16_t log_file_open;

// Closes an open log first, then starts a fresh one under name and arranges
// that it is closed at exit. Without a log the program runs on silently.
// A symbolic link of that name is replaced by a new file, never written
// through, so a planted link cannot make the log overwrite another file.
void open_log_file(const char* name);
// One line in the log; nothing at all before the log is open or for a null
// format. A text that may hold a "%" is passed as the argument of "%s".
void write_log_entry(const char* format, ...) PPRINTF_FORMAT(1, 2);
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
    PPRINTF_FORMAT(2, 3);

// ---- File helpers -------------------------------------------------------
// 1 when the file can be opened for reading. Not logged.
boolean fileexists(const char* name);
// The size in bytes, or -1 when the file cannot be opened. Not logged. A
// file of 2^31 bytes or more reads as INT32_MAX, so that it is too big for
// every limit instead of wrapping to a small size.
int32_t get_filesize(const char* name);
// The size from the status of an open stream, saturated the same way; its
// position is not touched.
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

// ---- Palette, font and shade-table files --------------------------------
// Each opens its file through openfile (not fatal): the result is 1 when the
// file opened, 0 when not, and a short read or write is only a warning in
// the log. Blocks come from create_ptr, are zero-filled and belong to the
// caller, who releases them as char blocks (delete[] on a char pointer, or
// by handing them back to create_ptr).

// The bytes of a palette file, and of a palette in memory with its two
// trailing zero bytes.
constexpr uint16_t PAL_FILE_SIZE = 768;
constexpr uint16_t PAL_BLOCK_SIZE = 770;
// The largest font file: its block holds it and one zero byte behind it.
constexpr int32_t FONT_FILE_LIMIT = 65534;
// A shade table holds SHADE_LEVEL_SIZE bytes for each of its 1..255 levels.
constexpr int32_t SHADE_LEVEL_SIZE = 256;
constexpr int16_t SHADE_LEVELS_MAX = 255;

// Replaces the caller's block with a new PAL_BLOCK_SIZE block holding the
// first PAL_FILE_SIZE bytes of the file. When the open fails, the pointer and
// its block are left alone.
boolean load_pal(const char* name, uint8_t** palette);
// Writes the PAL_FILE_SIZE bytes of palette.
boolean save_pal(const char* name, const uint8_t* palette);
// Replaces the caller's block with a new block of the file's bytes and one
// zero byte. A file above FONT_FILE_LIMIT bytes is refused: an error line
// in the log, the result 0 and the pointer left alone.
boolean load_font(const char* name, uint8_t** font);
// Reads a shade-table file into the caller's table of levels x 256 bytes. A
// level count in the file that differs from levels is an error line in the
// log, and so is a missing count (an empty file); the load goes on, and
// never fills more than the table holds.
boolean load_shadetable(const char* name, uint8_t* table, const int16_t levels);
// Writes the level count and levels x 256 bytes of table. Levels outside
// 1..255, which the file's one-byte count cannot hold, are refused before
// the file is touched: an error line in the log and the result 0.
boolean save_shadetable(const char* name, const uint8_t* table,
                        const int16_t levels);

// ---- Directory helpers and readers ---------------------------------------
// The directory calls use the platform's listing (platform/pdir.h): one
// drive, C: (2), holds the host's whole file system. An entry is a
// directory only when its attributes are exactly the directory bit, so a
// hidden (dot) directory counts as none; a link to a directory counts as
// one, though search_dirfile never enters it.

// Makes the named directory current, testing only the first 12 characters
// of the name with trailing blanks and tabs cut. 1 when it is now current;
// it is not changed back.
boolean isdirectory(const char* name);
// 1 when the name holds a "*" or "?".
boolean iswildcard(const char* name);
// Makes drive (0 is A:) current and lists its current directory. 1 when the
// listing could be read; the drive stays current. 0 when the drive does not
// exist (the previous drive stays current) or its current directory cannot
// be read (the drive stays current). A passing host failure repeats the
// whole check, at most DISK_CHECK_TRIES times in all, then gives 0.
constexpr int16_t DISK_CHECK_TRIES = 3;
int16_t check_disk(const int16_t drive);
// 1 when a plain file (not a directory, hidden or system entry) matches the
// name or pattern.
boolean search_file(const char* name);
// 1 when an entry matching the name or pattern is a directory ("." and ".."
// of a subdirectory count).
boolean search_dir(const char* name);
// Depth first through the subdirectories below the current directory (not
// the current directory's own files), each tested for a plain file matching
// name before its own subdirectories. Adds 1 to counter for every
// subdirectory entered. 1 when found, with the file's directory current;
// 0 otherwise, with the starting directory current again. It never enters a
// directory through a symbolic link, nor one that is already on its path,
// so it always ends.
boolean search_dirfile(const char* name, int16_t& counter);

// Results of read_eol and read_word.
enum : int16_t {
  READ_ENDED = 0,       // at a newline (read_eol), a space or a tab
  READ_AT_EOF = 1,      // at the end of the stream or a read error
  READ_AT_NEWLINE = 2,  // read_word: at a newline
  READ_TOO_LONG = 3,    // max_length characters stored; logged
};
// Reads one line (read_eol) or one word (read_word, ended by a space, a
// tab, a newline or the end) into buffer, which holds max_length + 1 bytes
// and gets the text and a NUL; the ending character is consumed and not
// stored. A null buffer skips the line or word. Once max_length characters
// are stored, the next character is consumed, stored nowhere, and ends the
// read with READ_TOO_LONG and a log line, even when it is the ending one;
// the end of the stream is tested first, so a text of max_length characters
// at the end gives READ_AT_EOF. A null stream reads as one at its end.
int16_t read_eol(PSTREAM_TYPE* stream, char* buffer, const uint16_t max_length);
int16_t read_word(PSTREAM_TYPE* stream, char* buffer,
                  const uint16_t max_length);

#endif
