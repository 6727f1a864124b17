// Any phrase or pattern and any replacement against any text as the replace
// works on it: prepared or refused with a reason; a text without a
// replacement comes back as it was; what follows the NUL that ends the
// searched text is kept; and, for a replacement that writes no code itself,
// no centred break, variant or end code is ever lost or made, nor, for a
// phrase or a regular expression that cannot name them, a line break or a
// TAB.
//
// Input: one byte of options (bit 0 ignore case, bit 1 regular expression,
// bit 2 whole words), the phrase up to a NUL, the replacement up to a NUL,
// then the text's bytes as stored.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "game/rsclib/rscreplace.h"

namespace {

size_t count_of(const std::string& text, int byte) {
  return static_cast<size_t>(
      std::count(text.begin(), text.end(), static_cast<char>(byte)));
}

// A replacement of printable ASCII and spaces, without a brace or a
// backslash, encodes to its own bytes: no code, no group.
bool writes_no_code(const std::string& with) {
  return std::all_of(with.begin(), with.end(), [](char ch) {
    return ch >= 0x20 && ch <= 0x7E && ch != '{' && ch != '\\';
  });
}

// A regular expression without a backslash, a class or a control byte has
// no way to name a line break or a TAB: "." and any literal take a space
// as well or not at all.
bool names_no_blank_code(const std::string& pattern) {
  return std::all_of(pattern.begin(), pattern.end(), [](char ch) {
    return ch != '\\' && ch != '[' && static_cast<unsigned char>(ch) >= 0x20;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_INPUT_TYPE input(data, size);
  uint8_t flags = input.byte();
  REPLACE_OPTIONS_TYPE options;
  options.ignore_case = (flags & 1) != 0;
  options.regex = (flags & 2) != 0;
  options.whole_word = (flags & 4) != 0;
  std::string phrase = input.until_nul();
  std::string with = input.until_nul();
  std::string record = input.rest();

  TEXT_REPLACE_TYPE replace;
  RSC_FAULT_TYPE fault;
  if (!replace.prepare(phrase, with, options, fault)) {
    FUZZ_CHECK(!fault.message.empty(), "a refusal without a reason");
    return 0;
  }
  TEXT_REPLACED_TYPE out;
  replace.replace(record, out);
  if (out.replaced == 0) {
    FUZZ_CHECK(out.record == record, "a text changed without a replacement");
  }
  size_t nul = record.find('\0');
  if (nul != std::string::npos) {
    std::string tail = record.substr(nul);
    FUZZ_CHECK(out.record.size() >= tail.size() &&
                   out.record.compare(out.record.size() - tail.size(),
                                      tail.size(), tail) == 0,
               "the bytes behind the NUL changed");
  }
  if (writes_no_code(with)) {
    for (int code : {0xFD, 0xFE, 0xFF}) {
      FUZZ_CHECK(count_of(out.record, code) == count_of(record, code),
                 "code byte " + std::to_string(code) + " lost or made");
    }
    if (!options.regex || names_no_blank_code(phrase)) {
      for (int code : {0xFC, 0x09}) {
        FUZZ_CHECK(count_of(out.record, code) == count_of(record, code),
                   "byte " + std::to_string(code) + " lost or made");
      }
    }
  }
  TEXT_REPLACED_TYPE again;
  replace.replace(record, again);
  FUZZ_CHECK(again.record == out.record && again.replaced == out.replaced &&
                 again.left == out.left,
             "two replaces of one text differ");
  return 0;
}
