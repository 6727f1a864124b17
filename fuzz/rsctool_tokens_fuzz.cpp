// Any bytes as a text file of the whole-file companion, in both forms and
// both charsets: a file either parses or is refused with a position inside
// it (line and column from 1, or line 0 for a record too long as a whole),
// and what parses comes back from its own export as the same record.
//
// Input: one byte choosing the charset (bit 0) and the form (bit 1), then
// the file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "game/rsclib/rsctext.h"

namespace {

int32_t line_count(const std::string& bytes) {
  int32_t lines = 1;
  for (char ch : bytes) lines += ch == '\n';
  return lines;
}

void check_refusal(const std::string& file, const RSC_FAULT_TYPE& error) {
  FUZZ_CHECK(!error.message.empty(), "a refusal without a reason");
  if (error.line == 0) return;  // about the whole record
  FUZZ_CHECK(error.line >= 1 && error.line <= line_count(file),
             "line " + std::to_string(error.line) + ": " + error.message);
  FUZZ_CHECK(error.column >= 1 &&
                 error.column <= static_cast<int32_t>(file.size()) + 1,
             "column " + std::to_string(error.column) + ": " + error.message);
}

void check_record(const std::string& record) {
  FUZZ_CHECK(record.size() <= rsc_max_record,
             "a record of " + std::to_string(record.size()) + " bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_INPUT_TYPE input(data, size);
  uint8_t choice = input.byte();
  RSC_CHARSET_TYPE charset = (choice & 1) ? CHARSET_CP437 : CHARSET_RAW;
  bool lossless = (choice & 2) != 0;
  std::string file = input.rest();
  std::string record;
  RSC_FAULT_TYPE error;
  if (!lossless) {
    if (plain_import(file, charset, record, error)) {
      check_record(record);
      FUZZ_CHECK(
          !record.empty() && static_cast<unsigned char>(record.back()) == 0xFE,
          "a plain record that does not end in 0xFE");
    } else {
      check_refusal(file, error);
    }
    return 0;
  }
  if (!lossless_import(file, charset, record, error)) {
    check_refusal(file, error);
    return 0;
  }
  check_record(record);
  std::string again;
  RSC_FAULT_TYPE second_error;
  FUZZ_CHECK(lossless_import(lossless_export(record, charset), charset, again,
                             second_error),
             "its own export is refused: " + second_error.message);
  FUZZ_CHECK(again == record, "the export reads back as another record");
  return 0;
}
