/*
 * Gives the fuzz targets their input reader, their console and disk scope, and a second reading of
 * the resource file to hold RSC_TYPE against. ref_read_index turns file bytes into an index;
 * check_index_matches compares that with what an RSC_TYPE has loaded, and check_every_extract
 * compares extract_text with ref_decode over the same bytes. The RSC_TYPE, the index and the bytes
 * must therefore all come from one file. Failures end in fuzz_fail, which aborts the process.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/COMMON/merngen.h"
#include "platform/pconsole.h"

// The tool is given the DOS form of the name; the in-memory disk knows the same file by the
// slashed one.
const char* const fuzz_rsc_name = "arena2\\text.rsc";
const char* const fuzz_rsc_path = "arena2/text.rsc";
const char* const fuzz_bak_path = "arena2/text.bak";

namespace {

// The read fails when it stores the entry that reaches this count.
constexpr size_t ref_entry_limit = 1999;
// A 16-bit text index and a 32-bit offset, packed.
constexpr int64_t ref_entry_bytes = 6;

}  // namespace

void fuzz_fail(const char* condition, const char* file, int line,
               const std::string& detail) {
  std::fprintf(stderr, "\n*** fuzz check failed at %s:%d\n    %s\n    %s\n",
               file, line, condition, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// Past the end it yields 0, so a short input still gives every value asked for.
uint8_t FUZZ_INPUT_TYPE::byte() {
  return position < size ? data[position++] : 0;
}

uint16_t FUZZ_INPUT_TYPE::u16() {
  // Two statements fix the order of the reads, which the operands of one | would not: 34 12 is
  // always 0x1234.
  uint16_t low = byte();
  uint16_t high = byte();
  return static_cast<uint16_t>(low | (high << 8));
}

std::string FUZZ_INPUT_TYPE::bytes(size_t count) {
  size_t take = position < size ? size - position : 0;
  if (take > count) take = count;
  std::string out(reinterpret_cast<const char*>(data) + position, take);
  position += take;
  return out;
}

std::string FUZZ_INPUT_TYPE::until_nul() {
  std::string out;
  while (position < size && data[position] != 0) {
    out.push_back(static_cast<char>(data[position++]));
  }
  // Steps over the NUL, if there is one, so two NULs in a row give an empty string.
  if (position < size) ++position;
  return out;
}

std::string FUZZ_INPUT_TYPE::rest() {
  return bytes(size);
}

// The console holds pointers to the members, so keys may be filled in after construction, and the
// destructor must detach both before they die.
FUZZ_DISK_SCOPE_TYPE::FUZZ_DISK_SCOPE_TYPE() {
  set_console_keys(&keys);
  set_console_capture(&printed);
  mern_err_code = 0;
}

FUZZ_DISK_SCOPE_TYPE::~FUZZ_DISK_SCOPE_TYPE() {
  set_console_capture(nullptr);
  set_console_keys(nullptr);
}

REF_INDEX_TYPE ref_read_index(const std::string& file) {
  REF_INDEX_TYPE index;
  size_t position = 0;
  auto next = [&]() -> uint32_t {
    // The position stays put here, so a header length beyond the file ends the loop below only at
    // the entry limit.
    if (position >= file.size()) return 0xFF;
    return static_cast<uint8_t>(file[position++]);
  };
  uint32_t low = next();
  uint32_t high = next();
  index.header_length = static_cast<int16_t>(low | (high << 8));
  // Whole entries are read from byte 2: a header length of 14 gives two, and so does 9. From
  // 0x8000 up it is negative and gives none.
  while (static_cast<int64_t>(position) < index.header_length) {
    uint32_t b[6];
    for (uint32_t& value : b) value = next();
    index.entries.push_back(
        {static_cast<int16_t>(b[0] | (b[1] << 8)),
         static_cast<int32_t>(b[2] | (b[3] << 8) | (b[4] << 16) |
                              (b[5] << 24))});
    if (index.entries.size() == ref_entry_limit) return index;
  }
  index.readable = true;
  return index;
}

// Checking the first offset against the index's end and the last against the file's size covers
// those between, as offsets may not decrease. Two entries need a first offset of at least 14.
bool ref_index_sound(const REF_INDEX_TYPE& index, size_t file_size) {
  const auto& entries = index.entries;
  if (entries.empty()) return true;
  int64_t index_end =
      2 + ref_entry_bytes * static_cast<int64_t>(entries.size());
  if (entries[0].offset < index_end) return false;
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    if (entries[i + 1].offset < entries[i].offset) return false;
  }
  return entries.back().offset <= static_cast<int64_t>(file_size);
}

std::string ref_decode(const std::string& text) {
  std::string out;
  for (char ch : text) {
    auto byte = static_cast<uint8_t>(ch);
    if (byte == 0) break;
    if (byte == 0xFC || byte == 0xFD) {
      out.push_back('\n');
    } else if (byte != 0xFE && byte != 0xFF) {
      out.push_back(ch);
    }
  }
  return out;
}

void check_index_matches(const RSC_TYPE& rsc, const REF_INDEX_TYPE& index) {
  FUZZ_CHECK(rsc.num_entries == static_cast<int16_t>(index.entries.size()),
             "entries read: " + std::to_string(rsc.num_entries) +
                 ", the file holds " + std::to_string(index.entries.size()));
  FUZZ_CHECK(rsc.header_length == index.header_length,
             "header length " + std::to_string(rsc.header_length));
  for (size_t i = 0; i < index.entries.size(); ++i) {
    FUZZ_CHECK(rsc.entries[i].text_index == index.entries[i].text_index &&
                   rsc.entries[i].offset == index.entries[i].offset,
               "entry " + std::to_string(i));
  }
}

namespace {

int64_t first_position(const REF_INDEX_TYPE& index, int16_t text_index) {
  for (size_t i = 0; i < index.entries.size(); ++i) {
    if (index.entries[i].text_index == text_index) {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

void check_one_extract(RSC_TYPE& rsc, const REF_INDEX_TYPE& index,
                       const std::string& file, int16_t text_index) {
  int64_t position = first_position(index, text_index);
  FUZZ_CHECK(rsc.find_type(text_index) == position,
             "find_type(" + std::to_string(text_index) + ")");
  std::string what = "extract_text(" + std::to_string(text_index) + ")";
  // A value that is neither success nor an expected failure, so extract_text must set the code
  // itself.
  mern_err_code = -1;
  char* text = rsc.extract_text(fuzz_rsc_name, text_index);
  int64_t count = static_cast<int64_t>(index.entries.size());
  // The last entry only bounds the text before it, so it is refused like an index not found.
  if (position < 0 || position >= count - 1) {
    FUZZ_CHECK(text == nullptr && mern_err_code == 6, what);
    return;
  }
  int32_t start = index.entries[static_cast<size_t>(position)].offset;
  int32_t next = index.entries[static_cast<size_t>(position) + 1].offset;
  // A damaged index: the text runs backwards or ends past the end of the
  // file, whatever its 16-bit length says.
  if (start < 0 || next < start || next > static_cast<int64_t>(file.size())) {
    FUZZ_CHECK(text == nullptr && mern_err_code == 3,
               what + " of a text that is not in the file");
    return;
  }
  // One text's length is the 16-bit difference of the two offsets. A span
  // of 65,536 bytes or more has no such length: refusing it is sound too.
  int64_t span = static_cast<int64_t>(next) - start;
  // A span of 70,000 bytes wraps to a length of 4,464.
  int64_t length = span & 0xFFFF;
  if (span > 0xFFFF && text == nullptr) {
    FUZZ_CHECK(mern_err_code == 3, what + " of a text above 64 KiB");
    return;
  }
  FUZZ_CHECK(text != nullptr && mern_err_code == 0,
             what + " failed with code " + std::to_string(mern_err_code));
  std::string expected = ref_decode(
      file.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
  FUZZ_CHECK(expected == text, what + " decoded wrongly");
  delete[] text;
}

}  // namespace

void check_every_extract(RSC_TYPE& rsc, const REF_INDEX_TYPE& index,
                         const std::string& file,
                         const std::vector<int16_t>& absent) {
  for (const REF_ENTRY_TYPE& entry : index.entries) {
    check_one_extract(rsc, index, file, entry.text_index);
  }
  for (int16_t text_index : absent) {
    check_one_extract(rsc, index, file, text_index);
  }
}
