#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

// What every fuzz target shares: taking an input apart, the in-memory disk
// put in place for one input, the check that ends the run on a finding, and
// an independent reading of the text resource file against which the
// library's own reading is compared.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/COMMON/mernfile1.h"
#include "testsupport/testsupport.h"

// A finding: the condition, where it failed and why, on standard error, then
// abort(), which libFuzzer and the replay both report as a failure.
[[noreturn]] void fuzz_fail(const char* condition, const char* file, int line,
                            const std::string& detail);
#define FUZZ_CHECK(condition, detail)                                    \
  do {                                                                   \
    if (!(condition)) fuzz_fail(#condition, __FILE__, __LINE__, detail); \
  } while (0)

// Reads an input front to back; past its end every byte reads as 0 and every
// text as empty, so a short input is still a valid one.
class FUZZ_INPUT_TYPE {
 public:
  FUZZ_INPUT_TYPE(const uint8_t* input, size_t input_size)
      : data(input), size(input_size) {}
  uint8_t byte();
  uint16_t u16();  // little-endian
  std::string bytes(size_t count);
  // Up to the next NUL (consumed, not returned) or the end.
  std::string until_nul();
  std::string rest();
  bool used_up() const { return position >= size; }

 private:
  const uint8_t* data;
  size_t size;
  size_t position = 0;
};

// The in-memory disk as the platform's file calls for one input, with no keys
// (every question reads the end of input) and standard output captured.
class FUZZ_DISK_SCOPE_TYPE {
 public:
  FUZZ_DISK_SCOPE_TYPE();
  ~FUZZ_DISK_SCOPE_TYPE();
  FUZZ_DISK_SCOPE_TYPE(const FUZZ_DISK_SCOPE_TYPE&) = delete;
  FUZZ_DISK_SCOPE_TYPE& operator=(const FUZZ_DISK_SCOPE_TYPE&) = delete;

  FAKE_DISK_TYPE disk;
  std::string keys;
  std::string printed;

 private:
  OPS_SWAP_TYPE swap{&disk};
};

// The resource file where the tool keeps it, as a DOS name and on the disk.
extern const char* const fuzz_rsc_name;
extern const char* const fuzz_rsc_path;
extern const char* const fuzz_bak_path;

// ---- Reference reading of the text resource file -------------------------
// Written from the file's description alone, without the library: the header
// length, then six-byte entries while the position is below it; a byte past
// the end reads as 0xFF without moving the position; the 1999th entry fails
// the read.

struct REF_ENTRY_TYPE {
  int16_t text_index;
  int32_t offset;
};

struct REF_INDEX_TYPE {
  bool readable = false;  // false: the read fails with code 8
  int16_t header_length = 0;
  std::vector<REF_ENTRY_TYPE> entries;
};

REF_INDEX_TYPE ref_read_index(const std::string& file);

// An index a rebuild may work from: texts after the index, offsets that
// never decrease, the end marker inside the file.
bool ref_index_sound(const REF_INDEX_TYPE& index, size_t file_size);

// A text decoded for export: 0xFC and 0xFD a newline, 0xFE and 0xFF
// dropped, the first NUL ends it.
std::string ref_decode(const std::string& text);

// Aborts unless the library's index equals the reference reading.
void check_index_matches(const RSC_TYPE& rsc, const REF_INDEX_TYPE& index);

// Extracts every text index of the index and each of the absent ones through
// RSC_TYPE::extract_text and aborts unless each gives what the file holds:
// the decoded bytes from the entry's offset over the 16-bit difference to the
// next offset, code 6 for the end marker and an absent index, code 3 for an
// offset above the next one or a text that ends past the end of the file. A
// text of 65,536 bytes or more, which no 16-bit length describes, may also be
// refused with code 3.
void check_every_extract(RSC_TYPE& rsc, const REF_INDEX_TYPE& index,
                         const std::string& file,
                         const std::vector<int16_t>& absent);

#endif
