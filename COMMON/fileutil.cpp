#include "COMMON/fileutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "COMMON/genmem.h"
#include "COMMON/genutil.h"
#include "platform/psystem.h"

PSTREAM_TYPE* log_file = nullptr;
int16_t log_file_open = 0;

namespace {

// The largest file the whole-file readers take; the bug report speaks of
// "less than 65000b" but exactly 65000 has always been accepted.
constexpr int32_t max_whole_file = 65000;
// read_file reads in pieces of this size, stopping at the first short one.
constexpr int32_t read_piece = 1000;
// The formatted details of a file bug fit a 102-byte buffer.
constexpr size_t file_bug_details = 102;

void write_time_prefix() {
  PTIME_TYPE now;
  psys_time(&now);
  pstream_printf(log_file, "%2d:%02d:%02d.%02d - ", now.hour, now.minute,
                 now.second, now.hundredths);
}

}  // namespace

void open_log_file(const char* name) {
  if (log_file_open) close_log_file();
  PSTREAM_TYPE* stream = openfile(name, "wt", FALSE);
  if (stream == nullptr) return;
  log_file = stream;
  log_file_open = 1;
  PDATE_TYPE today;
  psys_date(&today);
  write_log_entry("Opened Log File %s on %d/%d/%d", name, today.day,
                  today.month, today.year);
  psys_at_exit(close_log_file);
}

void write_log_entry(const char* format, ...) {
  if (!log_file_open || format == nullptr) return;
  write_time_prefix();
  va_list args;
  va_start(args, format);
  pstream_vprintf(log_file, format, args);
  va_end(args);
  pstream_printf(log_file, "\n");
  pstream_flush(log_file);
}

void close_log_file() {
  write_log_entry("Closing log file...");
  if (log_file_open) pstream_close(log_file);
  log_file = nullptr;
  log_file_open = 0;
}

PSTREAM_TYPE* openfile(const char* name, const char* mode, boolean fatal) {
  write_log_entry("Attempting to open file '%s' in mode '%s'", name, mode);
  PSTREAM_TYPE* stream = pstream_open(name, mode);
  if (stream != nullptr) return stream;
  if (fatal) {
    file_bug("Bad filename or file does not exist",
             "Filename = '%s'\n   Mode = '%s'", name, mode);
  }
  write_log_entry("     Failed to open file %s, Mem = %ld (%d)", name,
                  static_cast<long>(get_coreleft()), get_heapcheck());
  return nullptr;
}

void file_bug(const char* message, const char* format, ...) {
  err_header_string = "FILEUTIL v%s - March 1998, Keyle";
  err_header_version = "0.30";
  char details[file_bug_details] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(details, sizeof details, format, args);
  va_end(args);
  bug(message, "%s", details);
}

boolean fileexists(const char* name) {
  PSTREAM_TYPE* stream = pstream_open(name, "r");
  if (stream == nullptr) return FALSE;
  pstream_close(stream);
  return TRUE;
}

int32_t get_filesize(const char* name) {
  PSTREAM_TYPE* stream = pstream_open(name, "r");
  if (stream == nullptr) return -1;
  int32_t size = pstream_size(stream);
  pstream_close(stream);
  return size;
}

int32_t get_filesize(PSTREAM_TYPE* stream) {
  return pstream_size(stream);
}

namespace {

// Opens name in mode and checks its size for the whole-file readers; the
// block of size + 1 zero bytes comes back in block.
PSTREAM_TYPE* open_whole_file(const char* name, const char* mode, int32_t* size,
                              char** block) {
  PSTREAM_TYPE* stream = openfile(name, mode, FALSE);
  if (stream == nullptr) return nullptr;
  *size = get_filesize(stream);
  if (*size > max_whole_file) {
    file_bug(
        "ERROR: *read_file() can only read files less than 65000b in size!",
        "Filename = '%s' (%ld)", name, static_cast<long>(*size));
  }
  if (*size < 0) *size = 0;
  *block = create_ptr(static_cast<uint16_t>(*size + 1), nullptr);
  return stream;
}

}  // namespace

char* read_file(const char* name) {
  int32_t size = 0;
  char* block = nullptr;
  PSTREAM_TYPE* stream = open_whole_file(name, "rb", &size, &block);
  if (stream == nullptr) return nullptr;
  for (int32_t done = 0; done < size;) {
    int32_t want = size - done < read_piece ? size - done : read_piece;
    int32_t got = pstream_read(block + done, want, stream);
    if (got <= 0) break;
    done += got;
    if (got < read_piece) break;
  }
  pstream_close(stream);
  return block;
}

char* read_textfile(const char* name) {
  int32_t size = 0;
  char* block = nullptr;
  PSTREAM_TYPE* stream = open_whole_file(name, "rt", &size, &block);
  if (stream == nullptr) return nullptr;
  pstream_read(block, size, stream);
  pstream_close(stream);
  return block;
}

boolean write_textfile(const char* name, const char* text) {
  PSTREAM_TYPE* stream = openfile(name, "wt", FALSE);
  if (stream == nullptr) return FALSE;
  if (text == nullptr) {
    return to_boolean(pstream_close(stream) == 0);
  }
  int32_t length = static_cast<int32_t>(std::strlen(text));
  int32_t written = pstream_write(text, length, stream);
  // The text sits in the stream's buffer until the close, so a full disk
  // shows there; a file cut short must not count as saved.
  if (pstream_close(stream) != 0) return FALSE;
  return to_boolean(written == length);
}
