#ifndef TESTSUPPORT_FILEBYTES_H
#define TESTSUPPORT_FILEBYTES_H

// The bytes of files built from their fields, written from the files' rules
// and not from the library, for the tests, the fuzz targets' seeds and the
// sample file. Needs nothing but the standard library, so that the sample's
// generator and the seeds' writer build it on their own.

#include <cstdint>
#include <string>
#include <vector>

// Little-endian fields, as every file of the game stores them.
std::string le16(uint16_t value);
std::string le32(uint32_t value);

// A resource file built from its entries: text index and text bytes each;
// the last entry is the end marker, whose text must be empty.
struct RSC_ENTRY_BYTES_TYPE {
  int16_t text_index;
  std::string text;
};
std::string make_rsc_bytes(const std::vector<RSC_ENTRY_BYTES_TYPE>& entries);

// The same laid out with header_length as the first field, whatever the
// entries, and gap zero bytes between the index and the first text (none
// when there is no entry); the offsets count the gap.
std::string make_rsc_bytes(const std::vector<RSC_ENTRY_BYTES_TYPE>& entries,
                           int16_t header_length, int64_t gap);

#endif
