/*
 * Turns the faults that rsc_index_faults finds in a raw index into problems a reader can act on.
 * check_structure makes one problem of each fault, in the order they come, and works out the byte
 * it lies at. fault_message picks the sentence by the fault's kind and fills in numbers from the
 * same index. Nothing is kept between calls and the index is only read.
 */
#include "game/rsclib/rscstructure.h"

#include "game/COMMON/rscformat.h"
#include "game/COMMON/rscindexio.h"
#include "game/rsclib/rsctext.h"

namespace {

// One fault in words, with the numbers a reader needs to find it.
std::string fault_message(const RSC_RAW_INDEX_TYPE& index,
                          const RSC_INDEX_FAULT_TYPE& fault) {
  // The %lld in the formats needs exactly long long, which int64_t is not on every platform, and
  // variadic arguments are not converted to fit.
  auto wide = [](int64_t value) { return static_cast<long long>(value); };
  long long size = wide(index.file_size);
  long long index_end = wide(rsc_index_end(index.declared_entries));
  long long offset = 0;
  long long next = 0;
  // A header fault has entry -1 and must not be used as a subscript; the last entry has no
  // successor, so next stays 0 there.
  if (fault.entry >= 0) {
    auto k = static_cast<size_t>(fault.entry);
    offset = index.entries[k].offset;
    if (k + 1 < index.entries.size()) next = index.entries[k + 1].offset;
  }
  // format_text cuts its result at 255 characters, so a longer sentence would lose its end.
  switch (fault.kind) {
    case RSC_INDEX_NO_LENGTH_FIELD:
      return format_text(
          "the file has only %lld of the 2 bytes of the header length", size);
    case RSC_INDEX_LENGTH_NOT_ENTRIES:
      return format_text("header length %d is not 2 + 6 x N for any count N",
                         index.header_length);
    case RSC_INDEX_NO_ENTRIES:
      return "the index holds no entries, not even an end marker";
    case RSC_INDEX_PAST_END:
      return format_text(
          "the index of %d entries ends at byte %lld, past the end of the "
          "file (%lld bytes)",
          index.declared_entries, index_end, size);
    case RSC_INDEX_TOO_MANY_ENTRIES:
      return format_text(
          "the index holds %d entries, more than the %d a file may hold",
          index.declared_entries, rsc_max_file_entries);
    case RSC_INDEX_TEXT_INSIDE_INDEX:
      return format_text(
          "its text starts at byte %lld, inside the index, which ends at "
          "byte %lld",
          offset, index_end);
    case RSC_INDEX_OFFSET_DECREASES:
      // Reads the entry before, so this kind must come with an entry of at least 1.
      return format_text(
          "offset %lld is below the previous entry's %d", offset,
          index.entries[static_cast<size_t>(fault.entry) - 1].offset);
    case RSC_INDEX_REPEATED:
      return format_text(
          "text index %d is also entry %d's, which every lookup finds first",
          index.entries[static_cast<size_t>(fault.entry)].text_index,
          fault.earlier);
    case RSC_INDEX_END_PAST_FILE:
      return format_text(
          "the end marker's offset %lld lies past the end of the file (%lld "
          "bytes)",
          offset, size);
    case RSC_INDEX_DATA_BEHIND_END:
      // With offset 20 in a file of 4294967306 bytes this reports 4294967286 bytes, which 64-bit
      // arithmetic keeps whole.
      return format_text(
          "%lld bytes of data lie behind the end marker's offset %lld (the "
          "file has %lld bytes)",
          size - offset, offset, size);
    case RSC_INDEX_TEXT_PAST_FILE:
      return format_text(
          "its text, bytes %lld to %lld, reaches past the end of the file "
          "(%lld bytes)",
          offset, next, size);
    case RSC_INDEX_TEXT_TOO_LONG:
      return format_text(
          "its text is %lld bytes long, more than the 65,535 a text can hold",
          next - offset);
  }
  // Reached only by a kind without a case above, whose problem then has an empty message.
  return "";
}

}  // namespace

std::vector<RSC_PROBLEM_TYPE> check_structure(const RSC_RAW_INDEX_TYPE& index) {
  std::vector<RSC_PROBLEM_TYPE> problems;
  for (const RSC_INDEX_FAULT_TYPE& fault : rsc_index_faults(index)) {
    // An index of k entries ends where entry k starts, so entry 1 gives byte 2 + 6 x 1 = 8; the
    // header's own field is at 0.
    int32_t byte =
        fault.entry < 0 ? 0 : static_cast<int32_t>(rsc_index_end(fault.entry));
    problems.push_back({fault.entry, byte, fault_message(index, fault)});
  }
  return problems;
}
