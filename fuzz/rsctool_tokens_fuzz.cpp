// Any bytes as a text file of the whole-file companion, in both forms and
// both charsets: a file either parses or is refused with a position inside
// it (line and column from 1, or line 0 for a record too long as a whole),
// and what parses comes back from its own export as the same record. The
// editor's reading of a draft agrees with the import: the same record, or
// the import's fault first, and every piece in order inside the bytes.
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

// The draft's reading of the same bytes: whole exactly when the import
// took them, with its record, or with the import's fault first.
void check_draft(const std::string& file, RSC_CHARSET_TYPE charset,
                 bool imported, const std::string& record,
                 const RSC_FAULT_TYPE& error) {
  LOSSLESS_DRAFT_TYPE draft;
  bool whole = lossless_read_draft(file, charset, 50, draft);
  FUZZ_CHECK(whole == imported, "the draft and the import disagree");
  if (whole) {
    FUZZ_CHECK(draft.record == record, "the draft's record is another");
  } else {
    FUZZ_CHECK(!draft.faults.empty() && draft.faults[0].line == error.line &&
                   draft.faults[0].column == error.column &&
                   draft.faults[0].message == error.message,
               "the draft's first fault is not the import's: " + error.message);
  }
  size_t last = 0;
  for (const LOSSLESS_PIECE_TYPE& piece : draft.pieces) {
    FUZZ_CHECK(piece.begin >= last && piece.end >= piece.begin &&
                   piece.end <= file.size(),
               "a piece out of order or outside the bytes");
    FUZZ_CHECK(piece.fault < static_cast<int32_t>(draft.faults.size()),
               "a piece names no fault");
    last = piece.end;
  }
  for (const PREVIEW_LINE_TYPE& line : preview_lines(draft.record)) {
    FUZZ_CHECK(line.width >= 0, "a line of negative width");
  }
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
  bool imported = lossless_import(file, charset, record, error);
  check_draft(file, charset, imported, record, error);
  if (!imported) {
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
