#include "COMMON/fileutil.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "COMMON/genmem.h"
#include "COMMON/genstrin.h"
#include "COMMON/genutil.h"
#include "platform/pdir.h"
#include "platform/pfile.h"
#include "platform/ppath.h"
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

namespace {

// The exclusive create after the removal fails should another link take the
// name in between: then there is no log.
PSTREAM_TYPE* open_log_stream(const char* name) {
  PSTREAM_TYPE* stream = pstream_open_no_follow(name, "wt");
  if (stream != nullptr) return stream;
  std::string host_path = map_dos_path(name);
  if (pfile_ops()->kind(host_path.c_str()) != PATH_LINK) return nullptr;
  if (pfile_ops()->remove(host_path.c_str()) != 0) return nullptr;
  return pstream_open_no_follow(name, "wtx");
}

}  // namespace

void open_log_file(const char* name) {
  if (log_file_open) close_log_file();
  PSTREAM_TYPE* stream = open_log_stream(name);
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
  write_log_entry("     Failed to open file %s, Mem = %lld (%d)", name,
                  static_cast<long long>(get_coreleft()), get_heapcheck());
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
  int32_t size = get_filesize(stream);
  pstream_close(stream);
  return size;
}

int32_t get_filesize(PSTREAM_TYPE* stream) {
  int64_t size = pstream_size(stream);
  if (size > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(size);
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

// ---- Palette, font and shade-table files --------------------------------

namespace {

// The warning lines of the side formats, as the log shows them. The shade
// table's write warning ends with "!", unlike the palette's.
constexpr const char* read_short_warning = "Warning: File read came up short";
constexpr const char* write_short_warning = "Warning: File write came up short";
constexpr const char* shade_write_short_warning =
    "Warning: File write came up short!";

// Bytes still in the stream's buffer count as written only once they reach
// the file, so a full disk found by the flush is a short write as well.
bool wrote_all(PSTREAM_TYPE* stream, const void* data, int32_t size) {
  bool whole = pstream_write(data, size, stream) == size;
  return pstream_flush(stream) == 0 && whole;
}

}  // namespace

boolean load_pal(const char* name, uint8_t** palette) {
  PSTREAM_TYPE* stream = openfile(name, "rb", FALSE);
  if (stream == nullptr) return FALSE;
  char* block = create_ptr(PAL_BLOCK_SIZE, reinterpret_cast<char*>(*palette));
  *palette = reinterpret_cast<uint8_t*>(block);
  if (pstream_read(block, PAL_FILE_SIZE, stream) < PAL_FILE_SIZE) {
    write_log_entry("%s", read_short_warning);
  }
  pstream_close(stream);
  return TRUE;
}

boolean save_pal(const char* name, const uint8_t* palette) {
  PSTREAM_TYPE* stream = openfile(name, "wb", FALSE);
  if (stream == nullptr) return FALSE;
  if (!wrote_all(stream, palette, PAL_FILE_SIZE)) {
    write_log_entry("%s", write_short_warning);
  }
  pstream_close(stream);
  return TRUE;
}

boolean load_font(const char* name, uint8_t** font) {
  PSTREAM_TYPE* stream = openfile(name, "rb", FALSE);
  if (stream == nullptr) return FALSE;
  int32_t size = get_filesize(stream);
  if (size > FONT_FILE_LIMIT) {
    // Its block, one byte longer, would need more than a 16-bit size.
    write_log_entry("Error: Font file '%s' is too large (%ld bytes)!", name,
                    static_cast<long>(size));
    pstream_close(stream);
    return FALSE;
  }
  if (size < 0) size = 0;
  char* block = create_ptr(static_cast<uint16_t>(size + 1),
                           reinterpret_cast<char*>(*font));
  *font = reinterpret_cast<uint8_t*>(block);
  if (pstream_read(block, size, stream) < size) {
    write_log_entry("%s", read_short_warning);
  }
  pstream_close(stream);
  return TRUE;
}

boolean load_shadetable(const char* name, uint8_t* table,
                        const int16_t levels) {
  PSTREAM_TYPE* stream = openfile(name, "rb", FALSE);
  if (stream == nullptr) return FALSE;
  // The count is one byte. A missing one matches no table, not even one of
  // 255 levels; it reads as 0xFF, so the load still asks for the whole
  // table and the short read is logged as well.
  int count_byte = pstream_getc(stream);
  bool count_missing = count_byte == PSTREAM_EOF;
  uint8_t file_levels =
      count_missing ? uint8_t{0xFF} : static_cast<uint8_t>(count_byte);
  if (count_missing || file_levels != levels) {
    write_log_entry(
        "Error: SHD file contains a different number of shade levels!");
  }
  int32_t table_levels = levels > 0 ? levels : 0;
  int32_t wanted =
      std::min<int32_t>(file_levels, table_levels) * SHADE_LEVEL_SIZE;
  if (wanted > 0 && pstream_read(table, wanted, stream) < wanted) {
    write_log_entry("%s", read_short_warning);
  }
  pstream_close(stream);
  return TRUE;
}

boolean save_shadetable(const char* name, const uint8_t* table,
                        const int16_t levels) {
  if (levels < 1 || levels > SHADE_LEVELS_MAX) {
    write_log_entry("Error: Cannot save %d shade levels to '%s', only 1 to %d!",
                    levels, name, SHADE_LEVELS_MAX);
    return FALSE;
  }
  PSTREAM_TYPE* stream = openfile(name, "wb", FALSE);
  if (stream == nullptr) return FALSE;
  bool count_written = pstream_putc(levels & 0xFF, stream) != PSTREAM_EOF;
  if (!wrote_all(stream, table, levels * SHADE_LEVEL_SIZE) || !count_written) {
    write_log_entry("%s", shade_write_short_warning);
  }
  pstream_close(stream);
  return TRUE;
}

// ---- Directory helpers and readers ---------------------------------------

namespace {

// A directory name as DOS holds it: eight characters, a dot and three.
constexpr std::size_t dos_dir_name_length = 12;

bool is_plain_directory(const PFIND_TYPE& find) {
  return find.attrib == PDIR_DIRECTORY;
}

bool is_dot_entry(const std::string& name) {
  return name == "." || name == "..";
}

bool on_path(const std::vector<PDIR_ID_TYPE>& path, const PDIR_ID_TYPE& id) {
  return std::find(path.begin(), path.end(), id) != path.end();
}

// Enters the subdirectory that find names, unless that would follow a link
// or revisit a directory on the path. The entry must still be the directory
// that was listed: else the directory that was left is not known to be its
// parent, and the search cannot go on.
enum ENTER_RESULT_TYPE { ENTERED, SKIPPED, LOST };
ENTER_RESULT_TYPE enter_subdirectory(const PFIND_TYPE& find,
                                     std::vector<PDIR_ID_TYPE>* path) {
  if (find.through_link || on_path(*path, find.id)) return SKIPPED;
  if (pdir_chdir_host(find.name.c_str()) != 0) return SKIPPED;
  PDIR_ID_TYPE here;
  if (pdir_current_id(&here) != 0 || !(here == find.id)) return LOST;
  path->push_back(here);
  return ENTERED;
}

// Back to the parent on the path; false when ".." leads elsewhere.
bool leave_subdirectory(std::vector<PDIR_ID_TYPE>* path) {
  path->pop_back();
  PDIR_ID_TYPE here;
  return pdir_chdir_host("..") == 0 && pdir_current_id(&here) == 0 &&
         here == path->back();
}

enum SEARCH_RESULT_TYPE { NOT_FOUND, FOUND, ABANDONED };
SEARCH_RESULT_TYPE search_below(const char* name, int16_t& counter,
                                std::vector<PDIR_ID_TYPE>* path) {
  PFIND_TYPE find;
  for (int16_t result = pdir_find_first("*.*", PDIR_DIRECTORY, &find);
       result == PDIR_FOUND; result = pdir_find_next(&find)) {
    if (!is_plain_directory(find) || is_dot_entry(find.name)) continue;
    ENTER_RESULT_TYPE entered = enter_subdirectory(find, path);
    if (entered == SKIPPED) continue;
    if (entered == LOST) return ABANDONED;
    counter = wrap16(counter + 1);
    if (search_file(name)) return FOUND;
    SEARCH_RESULT_TYPE deeper = search_below(name, counter, path);
    if (deeper != NOT_FOUND) return deeper;
    if (!leave_subdirectory(path)) return ABANDONED;
  }
  return NOT_FOUND;
}

int16_t read_until(PSTREAM_TYPE* stream, char* buffer,
                   const uint16_t max_length, bool words, const char* who) {
  uint16_t length = 0;
  bool at_end = false;
  bool at_newline = false;
  for (;;) {
    int ch = stream != nullptr ? pstream_getc(stream) : PSTREAM_EOF;
    if (ch == PSTREAM_EOF) {
      at_end = true;
      break;
    }
    if (ch == '\n') {
      at_newline = true;
      break;
    }
    if (words && (ch == ' ' || ch == '\t')) break;
    if (buffer == nullptr) continue;
    if (length >= max_length) break;  // ch is lost
    buffer[length++] = static_cast<char>(ch);
  }
  if (buffer != nullptr) buffer[length] = '\0';
  if (at_end) return READ_AT_EOF;
  if (buffer != nullptr && length >= max_length) {
    write_log_entry("Max string length exceeded, %d - %s()", max_length, who);
    return READ_TOO_LONG;
  }
  return (words && at_newline) ? READ_AT_NEWLINE : READ_ENDED;
}

}  // namespace

boolean isdirectory(const char* name) {
  if (name == nullptr) return FALSE;
  char copy[dos_dir_name_length + 1] = {};
  std::strncpy(copy, name, dos_dir_name_length);
  rstrip(copy);
  return to_boolean(pdir_chdir(copy) == 0);
}

boolean iswildcard(const char* name) {
  if (name == nullptr) return FALSE;
  for (; *name != '\0'; ++name) {
    if (*name == '*' || *name == '?') return TRUE;
  }
  return FALSE;
}

int16_t check_disk(const int16_t drive) {
  constexpr int16_t drive_letters = 26;
  if (drive < 0 || drive >= drive_letters) return 0;
  const char pattern[] = {
      static_cast<char>('A' + drive), ':', '*', '.', '*', '\0'};
  for (int16_t attempt = 0; attempt < DISK_CHECK_TRIES; ++attempt) {
    int16_t previous = pdir_get_drive();
    pdir_set_drive(drive);  // a missing drive shows in the listing
    PFIND_TYPE find;
    switch (pdir_find_first(pattern, PDIR_DIRECTORY, &find)) {
      case PDIR_FOUND:
      case PDIR_NO_MORE:  // an empty root can still be read
        return 1;
      case PDIR_NO_DRIVE:
        pdir_set_drive(previous);
        return 0;
      case PDIR_TRY_AGAIN:
        continue;
      default:
        return 0;
    }
  }
  return 0;
}

boolean search_file(const char* name) {
  PFIND_TYPE find;
  return to_boolean(pdir_find_first(name, 0, &find) == PDIR_FOUND);
}

boolean search_dir(const char* name) {
  PFIND_TYPE find;
  for (int16_t result = pdir_find_first(name, PDIR_DIRECTORY, &find);
       result == PDIR_FOUND; result = pdir_find_next(&find)) {
    if (is_plain_directory(find)) return TRUE;
  }
  return FALSE;
}

boolean search_dirfile(const char* name, int16_t& counter) {
  std::string start = pdir_current_dir();
  std::vector<PDIR_ID_TYPE> path(1);
  if (pdir_current_id(&path.front()) != 0) return FALSE;
  SEARCH_RESULT_TYPE result = search_below(name, counter, &path);
  if (result == FOUND) return TRUE;
  // A tree changed under the search: go back by name.
  if (result == ABANDONED && !start.empty()) pdir_chdir_host(start.c_str());
  return FALSE;
}

int16_t read_eol(PSTREAM_TYPE* stream, char* buffer,
                 const uint16_t max_length) {
  return read_until(stream, buffer, max_length, false, "read_eol");
}

int16_t read_word(PSTREAM_TYPE* stream, char* buffer,
                  const uint16_t max_length) {
  return read_until(stream, buffer, max_length, true, "read_word");
}
