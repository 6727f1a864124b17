/*
 * Reads the bytes of texts from an open resource stream, each text running from its own index
 * offset to the next entry's. The two whole-text calls share one reader and differ in whether it
 * seeks or reads at an offset. Whole and block reads count a short read as failure, while the
 * start reader hands back what arrived.
 */
#include "game/rsclib/rsctextread.h"

#include <algorithm>

#include "COMMON/gentypes.h"
#include "game/COMMON/rscindexio.h"

namespace {

// The text at position read whole, through the stream's position and
// buffer, or at its offset past both.
boolean read_text_whole(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                        int16_t position, std::string& bytes, bool at_offset) {
  bytes.clear();
  // A position out of range, the end marker's included, succeeds with empty bytes; the entry after
  // position must exist because its offset closes the text.
  if (position < 0 || position >= rsc.num_entries - 1) return TRUE;
  int32_t start = rsc.entries[position].offset;
  int32_t next = rsc.entries[position + 1].offset;
  if ((rsc_span_faults(start, next) & RSC_SPAN_BACKWARDS) != 0) return FALSE;
  int64_t size = int64_t{next} - start;
  if (size == 0) return TRUE;
  bytes.resize(static_cast<size_t>(size));
  auto wanted = static_cast<int32_t>(size);
  if (at_offset) {
    return to_boolean(pstream_read_at(stream, start, bytes.data(), wanted) ==
                      wanted);
  }
  if (pstream_seek(stream, start) != 0) return FALSE;
  return to_boolean(pstream_read(bytes.data(), wanted, stream) == wanted);
}

}  // namespace

boolean read_text_bytes(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                        int16_t position, std::string& bytes) {
  return read_text_whole(stream, rsc, position, bytes, false);
}

boolean read_text_bytes_at(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                           int16_t position, std::string& bytes) {
  return read_text_whole(stream, rsc, position, bytes, true);
}

boolean read_texts_bytes_at(PSTREAM_TYPE* stream, const RSC_TYPE& rsc,
                            int16_t first, int16_t last, std::string& block) {
  block.clear();
  if (first < 0 || last <= first || last >= rsc.num_entries) return FALSE;
  // Every neighbouring pair is checked, not just the two ends: offsets 10, 30, 20 give a positive
  // total of 10 although the second text runs backwards.
  for (int16_t position = first; position < last; ++position) {
    if ((rsc_span_faults(rsc.entries[position].offset,
                         rsc.entries[position + 1].offset) &
         RSC_SPAN_BACKWARDS) != 0) {
      return FALSE;
    }
  }
  int32_t start = rsc.entries[first].offset;
  int64_t size = int64_t{rsc.entries[last].offset} - start;
  block.resize(static_cast<size_t>(size));
  auto wanted = static_cast<int32_t>(size);
  return to_boolean(size == 0 || pstream_read_at(stream, start, block.data(),
                                                 wanted) == wanted);
}

std::string read_text_start(PSTREAM_TYPE* stream,
                            const RSC_RAW_INDEX_TYPE& index, size_t position,
                            int32_t limit) {
  const auto& entries = index.entries;
  if (position + 1 >= entries.size()) return {};
  int64_t start = entries[position].offset;
  int64_t next = entries[position + 1].offset;
  if (start < 0 || next <= start || start >= index.file_size) return {};
  // The smallest of the text's length, the limit and what the file still holds: a text from 100 to
  // 900 in a file of 500 bytes gives 48 under a limit of 48, and 400 under a limit of 1000.
  int64_t size = std::min<int64_t>(
      {next - start, int64_t{limit}, index.file_size - start});
  std::string bytes(static_cast<size_t>(size), '\0');
  if (pstream_seek(stream, static_cast<int32_t>(start)) != 0) return {};
  int32_t got = pstream_read(bytes.data(), static_cast<int32_t>(size), stream);
  // A short read shrinks the result, and a failed one leaves it empty.
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}
