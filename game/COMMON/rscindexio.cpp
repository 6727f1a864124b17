/*
 * Turns the index at the head of a resource file into entries and back, and judges whether its
 * offsets make sense. There are two ways in. rsc_read_index and rsc_decode_index fill a caller's
 * array, take absent bytes as 0xFF and refuse an index that reaches the entry limit;
 * rsc_read_raw_index and rsc_decode_raw_index keep just the entries held whole, along with the
 * file size, for rsc_index_faults to list what is wrong. Each reader fetches bytes from the stream
 * and leaves the decoding to its buffer counterpart. rsc_index_is_sound runs the same entry checks
 * on a plain array and answers yes or no.
 */
#include "game/COMMON/rscindexio.h"

#include <algorithm>
#include <numeric>

#include "COMMON/gentypes.h"
#include "game/COMMON/merngen.h"

namespace {

// A byte the file does not hold reads as the read of a DOS stream past its
// end gave it.
constexpr uint8_t missing_byte = 0xFF;

uint8_t byte_or_missing(const uint8_t* bytes, size_t size, int64_t at) {
  // The unsigned cast turns a negative position into a huge one, so a single comparison covers
  // both ends.
  return static_cast<uint64_t>(at) < size ? bytes[at] : missing_byte;
}

// An absent high byte counts as 0xFF, so a file of one byte gives its low byte minus 256, and an
// empty file gives -1.
int16_t header_length_of(const uint8_t* bytes, size_t size) {
  int32_t low = byte_or_missing(bytes, size, 0);
  int32_t high = byte_or_missing(bytes, size, 1);
  return wrap16(low + 256 * high);
}

}  // namespace

// Rounds up, so a partly covered entry counts: length 14 gives (12 + 5) / 6 = 2 entries and length
// 15 gives 3. Lengths of 2 or less, negative ones included, give none.
int32_t rsc_declared_entries(int16_t header_length) {
  int32_t length = header_length;
  if (length <= rsc_header_field_bytes) return 0;
  return (length - rsc_header_field_bytes + rsc_entry_bytes - 1) /
         rsc_entry_bytes;
}

// Also serves as the position of entry number entry_count, since entries are packed: entry 0
// starts at 2 and entry 3 at 20.
int64_t rsc_index_end(int64_t entry_count) {
  return rsc_header_field_bytes + rsc_entry_bytes * entry_count;
}

int16_t rsc_decode_index(const uint8_t* bytes, size_t size,
                         int16_t& header_length, RSC_ENTRY_TYPE* entries,
                         int16_t& count) {
  // entries must have room for rsc_entry_limit entries, because a cut-off index is filled up to
  // that count. The outputs are set even when the result is a refusal.
  header_length = header_length_of(bytes, size);
  // Where the bytes end, the position stops: it never reaches the length,
  // and entries are read on up to the limit.
  bool ends_inside = static_cast<int64_t>(size) < header_length;
  // With a header length of 14 but only 10 bytes, 1999 entries are read: the first is real, the
  // second has a real text index and offset -1, and the rest are -1 in both fields.
  int32_t read = ends_inside ? rsc_entry_limit
                             : std::min(rsc_declared_entries(header_length),
                                        int32_t{rsc_entry_limit});
  for (int32_t k = 0; k < read; ++k) {
    uint8_t field[rsc_entry_bytes];
    for (int32_t b = 0; b < rsc_entry_bytes; ++b) {
      field[b] = byte_or_missing(bytes, size, rsc_index_end(k) + b);
    }
    entries[k] = rsc_get_entry(field);
  }
  count = static_cast<int16_t>(read);
  // Reaching the limit is itself the refusal, so 1998 entries are the most that pass.
  return read == rsc_entry_limit ? MERN_TOO_MANY_RECORDS : MERN_OK;
}

int16_t rsc_read_index(PSTREAM_TYPE* stream, int16_t& header_length,
                       RSC_ENTRY_TYPE* entries, int16_t& count) {
  if (stream == nullptr || pstream_seek(stream, 0) != 0) return MERN_NOT_OPEN;
  // Room for the length field and 1999 entries, 11996 bytes, which is also the most that the two
  // reads below can ask for.
  std::vector<uint8_t> bytes(
      static_cast<size_t>(rsc_index_end(rsc_entry_limit)));
  int32_t got = pstream_read(bytes.data(), rsc_header_field_bytes, stream);
  // A length cut short is negative, and so covers no entry.
  int32_t declared = rsc_declared_entries(
      header_length_of(bytes.data(), static_cast<size_t>(got)));
  int32_t wanted =
      rsc_entry_bytes * std::min(declared, int32_t{rsc_entry_limit});
  if (wanted > 0) got += pstream_read(bytes.data() + got, wanted, stream);
  // Passing got, not the buffer's size, matters: the zeros behind the bytes read must count as
  // absent, so that a short file decodes to 0xFF there.
  return rsc_decode_index(bytes.data(), static_cast<size_t>(got), header_length,
                          entries, count);
}

void rsc_decode_raw_index(const uint8_t* bytes, size_t size, int64_t file_size,
                          RSC_RAW_INDEX_TYPE& index) {
  index = RSC_RAW_INDEX_TYPE{};
  index.file_size = file_size;
  // The caller may hand over only the head of the file, so both the buffer and the file size bound
  // what counts as held.
  int64_t held = std::min(static_cast<int64_t>(size), file_size);
  if (held < rsc_header_field_bytes) return;
  index.has_header = true;
  index.header_length = wrap16(rsc_get_u16(bytes));
  index.declared_entries = rsc_declared_entries(index.header_length);
  // Rounds down, unlike the declared count: with a header length of 15 and 18 bytes held, 3
  // entries are declared but (18 - 2) / 6 = 2 are kept. No entry is made up from absent bytes.
  int64_t whole = (held - rsc_header_field_bytes) / rsc_entry_bytes;
  int64_t count = std::min<int64_t>(index.declared_entries, whole);
  index.entries.reserve(static_cast<size_t>(count));
  for (int64_t k = 0; k < count; ++k) {
    index.entries.push_back(rsc_get_entry(bytes + rsc_index_end(k)));
  }
}

bool rsc_read_raw_index(PSTREAM_TYPE* stream, RSC_RAW_INDEX_TYPE& index) {
  index = RSC_RAW_INDEX_TYPE{};
  index.file_size = pstream_size(stream);
  // A file too short for the length field is a finding about the file and not a failed read, so
  // the answer is still true.
  if (index.file_size < rsc_header_field_bytes) return true;
  uint8_t field[rsc_header_field_bytes];
  if (pstream_seek(stream, 0) != 0 ||
      pstream_read(field, rsc_header_field_bytes, stream) !=
          rsc_header_field_bytes) {
    return false;
  }
  int32_t declared = rsc_declared_entries(wrap16(rsc_get_u16(field)));
  int64_t whole = (index.file_size - rsc_header_field_bytes) / rsc_entry_bytes;
  // Only bytes that the file's size promises are asked for, so a short count below means that the
  // read failed.
  int64_t count = std::min<int64_t>(declared, whole);
  std::vector<uint8_t> bytes(static_cast<size_t>(rsc_index_end(count)));
  std::copy(field, field + rsc_header_field_bytes, bytes.begin());
  auto wanted = static_cast<int32_t>(rsc_entry_bytes * count);
  if (pstream_read(bytes.data() + rsc_header_field_bytes, wanted, stream) !=
      wanted) {
    return false;
  }
  // The file size is passed by value, so it survives the reset of index that the decoder starts
  // with.
  rsc_decode_raw_index(bytes.data(), bytes.size(), index.file_size, index);
  return true;
}

// bytes must hold rsc_index_end(count) bytes. The header length is written as given and not worked
// out from count, so the caller has to keep the two in step.
void rsc_encode_index(int16_t header_length, const RSC_ENTRY_TYPE* entries,
                      size_t count, uint8_t* bytes) {
  rsc_put_u16(bytes, static_cast<uint16_t>(header_length));
  for (size_t k = 0; k < count; ++k) {
    rsc_put_entry(bytes + rsc_index_end(static_cast<int64_t>(k)), entries[k]);
  }
}

// The arguments are 64-bit so that the difference of two 32-bit offsets cannot overflow. Several
// flags can be set at once, and equal offsets, an empty text, set neither of the flags about
// length or direction.
uint16_t rsc_span_faults(int64_t start, int64_t next) {
  uint16_t faults = 0;
  if (start < 0) faults |= RSC_SPAN_BEFORE_FILE;
  if (next < start) faults |= RSC_SPAN_BACKWARDS;
  if (next - start > static_cast<int64_t>(rsc_max_record)) {
    faults |= RSC_SPAN_TOO_LONG;
  }
  return faults;
}

uint16_t rsc_span_faults(int64_t start, int64_t next, int64_t file_size) {
  uint16_t faults = rsc_span_faults(start, next);
  if (next > file_size) faults |= RSC_SPAN_PAST_END;
  return faults;
}

namespace {

void add_header_faults(const RSC_RAW_INDEX_TYPE& index,
                       std::vector<RSC_INDEX_FAULT_TYPE>& faults) {
  auto add = [&](RSC_INDEX_FAULT_KIND_TYPE kind) {
    // Both positions are -1 because the fault belongs to the header and to no entry.
    faults.push_back({kind, -1, -1});
  };
  if (!index.has_header) {
    add(RSC_INDEX_NO_LENGTH_FIELD);
    return;
  }
  int32_t length = index.header_length;
  // Length 2 passes here and is reported below as having no entries; 15 fails, since 13 is not a
  // multiple of 6.
  if (length < rsc_header_field_bytes ||
      (length - rsc_header_field_bytes) % rsc_entry_bytes != 0) {
    add(RSC_INDEX_LENGTH_NOT_ENTRIES);
  }
  if (index.declared_entries == 0) add(RSC_INDEX_NO_ENTRIES);
  // Uses the rounded-up count, so a length of 15 needs 20 bytes in the file.
  if (rsc_index_end(index.declared_entries) > index.file_size) {
    add(RSC_INDEX_PAST_END);
  }
  if (index.declared_entries > rsc_max_file_entries) {
    add(RSC_INDEX_TOO_MANY_ENTRIES);
  }
}

// For each entry, the first entry with its text index, by one sort.
std::vector<int32_t> first_with_text_index(const RSC_ENTRY_TYPE* entries,
                                           int32_t count) {
  std::vector<int32_t> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // The sort must be stable: equal text indexes then stay in file order and each run starts with
  // its earliest entry. Text indexes 5, 3, 5 sort to positions 1, 0, 2 and give first = 0, 1, 0.
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return entries[a].text_index < entries[b].text_index;
  });
  std::vector<int32_t> first(static_cast<size_t>(count));
  for (size_t k = 0; k < order.size(); ++k) {
    bool starts_run = k == 0 || entries[order[k]].text_index !=
                                    entries[order[k - 1]].text_index;
    first[static_cast<size_t>(order[k])] =
        starts_run ? order[k] : first[static_cast<size_t>(order[k - 1])];
  }
  return first;
}

// The faults of count entries held whole, of the declared ones. Repeats
// are looked for only when asked: they never make an index unsound, and
// their sort would make a rebuild's check of a full index five times as
// long (measured: 48 microseconds against 9 for 1,998 entries).
void add_entry_faults(const RSC_ENTRY_TYPE* entries, int32_t count,
                      int32_t declared, int64_t file_size, bool find_repeats,
                      std::vector<RSC_INDEX_FAULT_TYPE>& faults) {
  std::vector<int32_t> first;
  if (find_repeats) first = first_with_text_index(entries, count);
  for (int32_t k = 0; k < count; ++k) {
    auto add = [&](RSC_INDEX_FAULT_KIND_TYPE kind, int32_t earlier = -1) {
      faults.push_back({kind, k, earlier});
    };
    int64_t offset = entries[k].offset;
    // The bound comes from the declared entries, not those held, so a cut-off index is still
    // measured at its full length. Checking the first offset is enough, as a later one below it
    // shows up as a decrease.
    if (k == 0 && offset < rsc_index_end(declared)) {
      add(RSC_INDEX_TEXT_INSIDE_INDEX);
    }
    if (k > 0 && (rsc_span_faults(entries[k - 1].offset, offset) &
                  RSC_SPAN_BACKWARDS) != 0) {
      add(RSC_INDEX_OFFSET_DECREASES);
    }
    if (find_repeats && first[static_cast<size_t>(k)] != k) {
      add(RSC_INDEX_REPEATED, first[static_cast<size_t>(k)]);
    }
    // The end marker's offset should equal the file size. When fewer entries are held than
    // declared, this one is not among them and the check does not run.
    if (k == declared - 1) {
      if (offset > file_size) add(RSC_INDEX_END_PAST_FILE);
      if (offset < file_size) add(RSC_INDEX_DATA_BEHIND_END);
      continue;
    }
    // The last entry held of a cut-off index has no known end, so its text cannot be judged.
    if (k + 1 >= count) continue;
    uint16_t span = rsc_span_faults(offset, entries[k + 1].offset, file_size);
    if ((span & RSC_SPAN_BACKWARDS) != 0) continue;  // the next entry's fault
    if ((span & RSC_SPAN_PAST_END) != 0) add(RSC_INDEX_TEXT_PAST_FILE);
    if ((span & RSC_SPAN_TOO_LONG) != 0) add(RSC_INDEX_TEXT_TOO_LONG);
  }
}

// A text past the file needs no place here: if no offset decreases and the end marker lies within
// the file, no text can reach beyond it. Overlong texts, repeats and data behind the end are
// reported but leave an index sound.
bool is_unsound(RSC_INDEX_FAULT_KIND_TYPE kind) {
  return kind == RSC_INDEX_TEXT_INSIDE_INDEX ||
         kind == RSC_INDEX_OFFSET_DECREASES || kind == RSC_INDEX_END_PAST_FILE;
}

}  // namespace

std::vector<RSC_INDEX_FAULT_TYPE> rsc_index_faults(
    const RSC_RAW_INDEX_TYPE& index) {
  std::vector<RSC_INDEX_FAULT_TYPE> faults;
  add_header_faults(index, faults);
  add_entry_faults(index.entries.data(),
                   static_cast<int32_t>(index.entries.size()),
                   index.declared_entries, index.file_size, true, faults);
  return faults;
}

bool rsc_index_is_sound(const RSC_ENTRY_TYPE* entries, int32_t count,
                        int64_t file_size) {
  std::vector<RSC_INDEX_FAULT_TYPE> faults;
  // count stands for the declared number too, so the last entry given is taken as the end marker.
  // With no entries there is nothing to fault and the answer is true.
  add_entry_faults(entries, count, count, file_size, false, faults);
  return std::none_of(
      faults.begin(), faults.end(),
      [](const RSC_INDEX_FAULT_TYPE& fault) { return is_unsound(fault.kind); });
}
