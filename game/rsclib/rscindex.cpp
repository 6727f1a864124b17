/*
 * Reads the index at the front of a resource file just as it is stored, damaged or not, checks its
 * structure and reads the bytes of single texts. The file starts with a 2-byte header length,
 * followed by 6-byte entries that pair a text index with an offset. A text has no stored length:
 * it runs from its entry's offset to the next entry's, so the last entry is only an end marker.
 * read_raw_index fills the raw index, and check_structure then works on that alone, without the
 * stream.
 */
#include "game/rsclib/rscindex.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "COMMON/fileutil.h"
#include "game/COMMON/rscformat.h"
#include "game/rsclib/rsctext.h"

namespace {

// The file byte at which an entry starts, for the problem reports: entry 3 starts at 2 + 6 x 3 =
// 20.
int32_t entry_byte(int32_t position) {
  return rsc_header_field_bytes + rsc_entry_bytes * position;
}

// Reports what is wrong with the index as a whole, under position -1 and byte 0. Only a missing
// header length ends the checks early; the others are independent, so one header can give several
// problems.
void check_header(const RSC_RAW_INDEX_TYPE& index,
                  std::vector<RSC_PROBLEM_TYPE>& problems) {
  if (!index.has_header) {
    problems.push_back({-1, 0,
                        format_text("the file has only %lld of the 2 bytes "
                                    "of the header length",
                                    static_cast<long long>(index.file_size))});
    return;
  }
  int32_t length = index.header_length;
  // The first test is needed beside the remainder: a length of -4 gives -6, which 6 divides
  // evenly.
  if (length < rsc_header_field_bytes ||
      (length - rsc_header_field_bytes) % rsc_entry_bytes != 0) {
    problems.push_back(
        {-1, 0,
         format_text("header length %d is not 2 + 6 x N for any count N",
                     length)});
  }
  // A header length of exactly 2 passes the check above, with N = 0, and is caught here.
  if (index.declared_entries == 0) {
    problems.push_back(
        {-1, 0, "the index holds no entries, not even an end marker"});
  }
  int64_t index_end = rsc_header_field_bytes +
                      int64_t{rsc_entry_bytes} * index.declared_entries;
  if (index_end > index.file_size) {
    problems.push_back(
        {-1, 0,
         format_text("the index of %d entries ends at byte %lld, past the "
                     "end of the file (%lld bytes)",
                     index.declared_entries, static_cast<long long>(index_end),
                     static_cast<long long>(index.file_size))});
  }
  if (index.declared_entries > rsc_max_file_entries) {
    problems.push_back(
        {-1, 0,
         format_text("the index holds %d entries, more than "
                     "the %d a file may hold",
                     index.declared_entries, rsc_max_file_entries)});
  }
}

// Checks the entries that were read, which are fewer than declared when the file ends inside the
// index. One entry can be reported several times, for its offset, its text index and the extent of
// its text.
void check_texts(const RSC_RAW_INDEX_TYPE& index,
                 std::vector<RSC_PROBLEM_TYPE>& problems) {
  const auto& entries = index.entries;
  int64_t index_end = rsc_header_field_bytes +
                      int64_t{rsc_entry_bytes} * index.declared_entries;
  // Maps each text index to the first position that holds it. emplace leaves an existing pair
  // alone, so a third entry with the same index is also reported against the first.
  std::map<int16_t, int32_t> first_of;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto position = static_cast<int32_t>(i);
    int32_t byte = entry_byte(position);
    int64_t offset = entries[i].offset;
    // Testing the first entry is enough: as long as offsets do not fall, later ones lie at or
    // behind it, and a fall is reported below.
    if (i == 0 && offset < index_end) {
      problems.push_back(
          {position, byte,
           format_text("its text starts at byte %lld, inside the index, "
                       "which ends at byte %lld",
                       static_cast<long long>(offset),
                       static_cast<long long>(index_end))});
    }
    if (i > 0 && offset < entries[i - 1].offset) {
      problems.push_back(
          {position, byte,
           format_text("offset %lld is below the previous "
                       "entry's %d",
                       static_cast<long long>(offset), entries[i - 1].offset)});
    }
    auto [seen, fresh] = first_of.emplace(entries[i].text_index, position);
    if (!fresh) {
      problems.push_back(
          {position, byte,
           format_text("text index %d is also entry %d's, which every "
                       "lookup finds first",
                       entries[i].text_index, seen->second)});
    }
    // The marker is the last entry declared, not the last one read, so a cut-off index has none
    // here. Its offset has to equal the file size exactly.
    bool is_end_marker = position == index.declared_entries - 1;
    if (is_end_marker) {
      if (offset > index.file_size) {
        problems.push_back(
            {position, byte,
             format_text("the end marker's offset %lld lies "
                         "past the end of the file (%lld bytes)",
                         static_cast<long long>(offset),
                         static_cast<long long>(index.file_size))});
      } else if (offset < index.file_size) {
        problems.push_back(
            {position, byte,
             format_text("%lld bytes of data lie behind the end marker's "
                         "offset %lld (the file has %lld bytes)",
                         static_cast<long long>(index.file_size - offset),
                         static_cast<long long>(offset),
                         static_cast<long long>(index.file_size))});
      }
      continue;
    }
    // The last entry read from a cut-off index: without a next offset the end of its text is
    // unknown.
    if (i + 1 >= entries.size()) continue;
    int64_t next = entries[i + 1].offset;
    if (next < offset) continue;  // reported as the next entry's
    if (next > index.file_size) {
      problems.push_back(
          {position, byte,
           format_text("its text, bytes %lld to %lld, reaches "
                       "past the end of the file (%lld bytes)",
                       static_cast<long long>(offset),
                       static_cast<long long>(next),
                       static_cast<long long>(index.file_size))});
    }
    // Measured apart from the file's end, so a text can be reported for both. From offset 100, a
    // next offset of 65,635 is still accepted and 65,636 is not.
    if (next - offset > rsc_max_record) {
      problems.push_back({position, byte,
                          format_text("its text is %lld bytes long, more "
                                      "than the 65,535 a text can hold",
                                      static_cast<long long>(next - offset))});
    }
  }
}

}  // namespace

// Returns false only when a seek or read fails. A file too short for the header length gives true
// with has_header unset, which check_structure reports as a problem.
bool read_raw_index(PSTREAM_TYPE* stream, RSC_RAW_INDEX_TYPE& index) {
  index = RSC_RAW_INDEX_TYPE{};
  index.file_size = pstream_size(stream);
  if (index.file_size < rsc_header_field_bytes) return true;
  unsigned char field[rsc_entry_bytes];
  if (pstream_seek(stream, 0) != 0 ||
      pstream_read(field, rsc_header_field_bytes, stream) !=
          rsc_header_field_bytes) {
    return false;
  }
  index.has_header = true;
  index.header_length = wrap16(rsc_get_u16(field));
  int32_t length = index.header_length;
  // read_header takes entries while its position is below the length.
  if (length > rsc_header_field_bytes) {
    // Rounds up, so that an entry starting below the length counts even if it ends past it: length
    // 10 gives (8 + 5) / 6 = 2, the entries at bytes 2 and 8.
    index.declared_entries =
        (length - rsc_header_field_bytes + rsc_entry_bytes - 1) /
        rsc_entry_bytes;
  }
  // Entries that lie wholly in the file. Taking the smaller count keeps a header that declares too
  // many from causing a failed read or a needless reserve.
  int64_t whole = (index.file_size - rsc_header_field_bytes) / rsc_entry_bytes;
  auto count =
      static_cast<int32_t>(std::min<int64_t>(index.declared_entries, whole));
  index.entries.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (pstream_read(field, rsc_entry_bytes, stream) != rsc_entry_bytes)
      return false;
    index.entries.push_back(rsc_get_entry(field));
  }
  return true;
}

// Gives the problems of the whole index first, then those of the entries in order; an empty result
// means none was found.
std::vector<RSC_PROBLEM_TYPE> check_structure(const RSC_RAW_INDEX_TYPE& index) {
  std::vector<RSC_PROBLEM_TYPE> problems;
  check_header(index, problems);
  check_texts(index, problems);
  return problems;
}

namespace {

// The text at position read whole, through the stream's position and
// buffer, or at its offset past both.
bool read_text_whole(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                     int16_t position, std::string& bytes, bool at_offset) {
  bytes.clear();
  // The end marker and positions outside the index have no text: that is success with empty bytes,
  // not a failure.
  if (position < 0 || position >= rsc.num_entries - 1) return true;
  int32_t start = rsc.entries[position].offset;
  int64_t size = int64_t{rsc.entries[position + 1].offset} - start;
  // Offsets that fall give no usable length.
  if (size < 0) return false;
  if (size == 0) return true;
  bytes.resize(static_cast<size_t>(size));
  auto wanted = static_cast<int32_t>(size);
  if (at_offset) {
    return pstream_read_at(stream, start, bytes.data(), wanted) == wanted;
  }
  if (pstream_seek(stream, start) != 0) return false;
  // A short read is a failure, though bytes already has its full length by then, so callers go by
  // the result and not by the size.
  return pstream_read(bytes.data(), wanted, stream) == wanted;
}

}  // namespace

// Moves the stream's position, so a caller reading in sequence has to seek again afterwards.
bool read_text_bytes(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                     int16_t position, std::string& bytes) {
  return read_text_whole(stream, rsc, position, bytes, false);
}

bool read_text_bytes_at(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                        int16_t position, std::string& bytes) {
  return read_text_whole(stream, rsc, position, bytes, true);
}

// Gives as much of a text's beginning as can be had, also from a damaged file, and an empty string
// where there is nothing to read. It takes the raw index, so offsets are tested here before use.
// limit must not be negative.
std::string read_text_start(PSTREAM_TYPE* stream,
                            const RSC_RAW_INDEX_TYPE& index, size_t position,
                            int32_t limit) {
  const auto& entries = index.entries;
  // Adds to position instead of subtracting from size(), which would wrap around on an empty
  // index.
  if (position + 1 >= entries.size()) return {};
  int64_t start = entries[position].offset;
  int64_t next = entries[position + 1].offset;
  if (start < 0 || next <= start || start >= index.file_size) return {};
  // With offsets 100 and 500, a limit of 64 and a file of 130 bytes, this is the least of 400, 64
  // and 30, so 30 bytes.
  int64_t size = std::min<int64_t>(
      {next - start, int64_t{limit}, index.file_size - start});
  std::string bytes(static_cast<size_t>(size), '\0');
  if (pstream_seek(stream, static_cast<int32_t>(start)) != 0) return {};
  int32_t got = pstream_read(bytes.data(), static_cast<int32_t>(size), stream);
  // Cuts off the NULs the string was filled with where the read came up short.
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}
