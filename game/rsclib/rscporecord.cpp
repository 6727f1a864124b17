#include "game/rsclib/rscporecord.h"

#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscsum.h"
#include "game/rsclib/rsctext.h"

PO_OUTCOME_TYPE po_outcome(const std::string& msgid,
                           const std::string& translation,
                           const std::string& current,
                           const uint64_t* last_written) {
  MERGE_SIDES_TYPE sides;
  sides.same = current == translation;
  if (sides.same) return merge_fate(sides);
  // One buffer for the lossless form of every text an import compares, so
  // that a large import neither allocates nor touches new memory for each.
  thread_local std::string lossless;
  lossless_export(current, CHARSET_CP437, lossless);
  // The lossless form ends with the file's line end, which a msgid lacks.
  bool at_source = lossless.size() == msgid.size() + 1 &&
                   lossless.compare(0, msgid.size(), msgid) == 0;
  sides.changed_in_file =
      !at_source &&
      (last_written == nullptr || text_checksum(current) != *last_written);
  sides.changed_incoming = !sides.changed_in_file || last_written == nullptr ||
                           text_checksum(translation) != *last_written;
  return merge_fate(sides);
}

namespace {
constexpr const char* po_record_first_line = "rsctool imported 1";
}

std::string po_record_name(const std::string& resource_name) {
  return resource_name + ".imported";
}

std::string write_po_record(const PO_RECORD_TYPE& record) {
  std::string out = std::string(po_record_first_line) + "\n";
  for (const auto& [context, checksum] : record) {
    out += context + " " + checksum_hex(checksum) + "\n";
  }
  return out;
}

bool parse_po_record(const std::string& bytes, PO_RECORD_TYPE& record,
                     RSC_FAULT_TYPE& error) {
  record.clear();
  int32_t line = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    start = end + 1;
    ++line;
    if (line == 1) {
      if (text != po_record_first_line) {
        error = fault_at(1, 1, "not an import record");
        return false;
      }
      continue;
    }
    size_t space = text.find(' ');
    int16_t index = 0;
    int32_t occurrence = 0;
    uint64_t checksum = 0;
    if (space == std::string::npos ||
        !parse_po_context(text.substr(0, space), index, occurrence) ||
        !parse_checksum_hex(text.substr(space + 1), checksum)) {
      error = fault_at(line, 1, "expected a msgctxt and a checksum");
      return false;
    }
    record[text.substr(0, space)] = checksum;
  }
  if (line == 0) {
    error = fault_at(0, 0, "the import record is empty");
    return false;
  }
  return true;
}
