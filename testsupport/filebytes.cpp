/*
 * Builds the bytes of a resource file in memory: a 16-bit first field, a 6-byte index entry for
 * each text, then the texts end to end. The short overload works out the first field from the
 * number of entries and hands it to the long one, which writes whatever it is given.
 */
#include "testsupport/filebytes.h"

namespace {

// The bytes of an index's header field and of each entry's two fields.
constexpr int64_t header_field_size = 2;
constexpr int64_t entry_size = 6;

}  // namespace

// The braces make a two-character list, so a zero byte is kept: 0x1234 gives 34 12, and 5 gives 05
// 00.
std::string le16(uint16_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(uint32_t value) {
  return le16(static_cast<uint16_t>(value & 0xFFFF)) +
         le16(static_cast<uint16_t>(value >> 16));
}

std::string make_rsc_bytes(const std::vector<RSC_ENTRY_BYTES_TYPE>& entries) {
  int64_t header_length =
      header_field_size + entry_size * static_cast<int64_t>(entries.size());
  return make_rsc_bytes(
      entries, static_cast<int16_t>(static_cast<uint16_t>(header_length)), 0);
}

std::string make_rsc_bytes(const std::vector<RSC_ENTRY_BYTES_TYPE>& entries,
                           int16_t header_length, int64_t gap) {
  std::string out = le16(static_cast<uint16_t>(header_length));
  // With two entries and no gap the first text starts at 2 + 6 * 2 = 14; if it is 5 bytes long,
  // the second offset is 19.
  int64_t offset = header_field_size +
                   entry_size * static_cast<int64_t>(entries.size()) + gap;
  for (const auto& entry : entries) {
    out += le16(static_cast<uint16_t>(entry.text_index));
    out += le32(static_cast<uint32_t>(offset));
    offset += static_cast<int64_t>(entry.text.size());
  }
  if (!entries.empty()) out.append(static_cast<size_t>(gap), '\0');
  for (const auto& entry : entries) out += entry.text;
  return out;
}
