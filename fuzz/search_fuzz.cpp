// Byte buffers through strstr_b and strstr_bi, against a plain search that
// tries every position: the first match at or after the start that lies
// wholly inside the buffer, -1 for none, an empty pattern or a start outside
// the buffer; strstr_bi folds A-Z and a-z alike and nothing else. Buffer and
// pattern are blocks of exactly their lengths, so a read past either shows
// under the address sanitizer.
//
// Input: the start position (2 bytes), the pattern's length (1 byte), the
// pattern, then the buffer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "COMMON/genstrin.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t max_buffer = 65535;

unsigned char fold(unsigned char ch, bool ignore_case) {
  if (ignore_case && ch >= 'a' && ch <= 'z') return ch - 'a' + 'A';
  return ch;
}

int32_t plain_search(const std::string& buffer, const std::string& pattern,
                     size_t start, bool ignore_case) {
  if (pattern.empty()) return -1;
  for (size_t at = start; at + pattern.size() <= buffer.size(); ++at) {
    bool match = true;
    for (size_t i = 0; match && i < pattern.size(); ++i) {
      match = fold(static_cast<unsigned char>(buffer[at + i]), ignore_case) ==
              fold(static_cast<unsigned char>(pattern[i]), ignore_case);
    }
    if (match) return static_cast<int32_t>(at);
  }
  return -1;
}

// A heap block of exactly the bytes, with nothing readable behind them.
std::unique_ptr<char[]> exact_block(const std::string& bytes) {
  std::unique_ptr<char[]> block(new char[bytes.size()]);
  if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_INPUT_TYPE input(data, size);
  uint16_t start = input.u16();
  const std::string pattern = input.bytes(input.byte());
  const std::string buffer = input.rest().substr(0, max_buffer);

  auto buffer_block = exact_block(buffer);
  auto pattern_block = exact_block(pattern);
  const auto buffer_length = static_cast<uint16_t>(buffer.size());
  const auto pattern_length = static_cast<uint16_t>(pattern.size());
  for (bool ignore_case : {false, true}) {
    int32_t found = ignore_case
                        ? strstr_bi(buffer_block.get(), pattern_block.get(),
                                    buffer_length, pattern_length, start)
                        : strstr_b(buffer_block.get(), pattern_block.get(),
                                   buffer_length, pattern_length, start);
    int32_t expected = plain_search(buffer, pattern, start, ignore_case);
    FUZZ_CHECK(found == expected,
               std::string(ignore_case ? "strstr_bi" : "strstr_b") + " found " +
                   std::to_string(found) + ", not " + std::to_string(expected) +
                   ", from " + std::to_string(start));
  }
  return 0;
}
