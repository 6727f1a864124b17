// A resource file from outside, then one addition, one replacement and one
// deletion through the rebuild, each as the next run of the tool would make
// it (the index read afresh). After each change the file must be exactly the
// old texts with the change applied, under an index that agrees with them,
// and the backup the file as it was; a refused change must leave every file
// as it was, with the code the refusal calls for.
//
// Input: replace selector (1 byte), delete selector (1; 0xFF names an absent
// text index), the added text index (2, little-endian), the added record,
// the replacing record, then the file's bytes. A record is a length byte
// and that many bytes (cut at a NUL, as a C string is), or for a length
// byte of 0xF0 and above a long record of one of the sizes below, made of a
// fill byte that follows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/COMMON/merngen.h"
#include "testsupport/filebytes.h"

namespace {

constexpr uint8_t first_long_code = 0xF0;
// Around every limit of a record: the 16-bit signed and unsigned sizes, the
// copy buffer, the plain text limit; 65,536 and above are refused.
constexpr uint32_t long_sizes[16] = {0,     1,     255,   256,   32767, 32768,
                                     32769, 63999, 64000, 64001, 65534, 65535,
                                     65536, 65537, 70000, 131072};
constexpr uint32_t max_record = 65535;
constexpr size_t max_file_entries = 1998;
constexpr uint8_t end_code = 0xFE;

std::string take_record(FUZZ_INPUT_TYPE& input) {
  uint8_t code = input.byte();
  if (code < first_long_code) {
    std::string record = input.bytes(code);
    return record.substr(0, record.find('\0'));
  }
  uint8_t fill = input.byte();
  if (fill == 0) fill = 'x';
  uint32_t size = long_sizes[code - first_long_code];
  std::string record(size, static_cast<char>(fill));
  if (size > 0) record.back() = static_cast<char>(end_code);
  return record;
}

// The texts a rebuild copies: each entry's bytes up to the next offset. The
// end marker has none; what lies behind it is not carried over.
std::vector<RSC_ENTRY_BYTES_TYPE> old_texts(const REF_INDEX_TYPE& index,
                                            const std::string& file) {
  std::vector<RSC_ENTRY_BYTES_TYPE> texts;
  const auto& entries = index.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string bytes;
    if (i + 1 < entries.size()) {
      bytes = file.substr(
          static_cast<size_t>(entries[i].offset),
          static_cast<size_t>(entries[i + 1].offset - entries[i].offset));
    }
    texts.push_back({entries[i].text_index, bytes});
  }
  return texts;
}

int64_t find_text(const std::vector<RSC_ENTRY_BYTES_TYPE>& texts,
                  int16_t text_index) {
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].text_index == text_index) return static_cast<int64_t>(i);
  }
  return -1;
}

bool contains(const std::vector<int16_t>& codes, int16_t code) {
  for (int16_t allowed : codes) {
    if (allowed == code) return true;
  }
  return false;
}

enum CHANGE_KIND_TYPE { STORE, REMOVE };

struct CHANGE_TYPE {
  CHANGE_KIND_TYPE kind;
  int16_t text_index;
  std::string record;
  const char* name;
};

// One run of the tool's change against the file now on the disk. Returns
// false when the file no longer reads (only a file that never read).
bool run_change(FUZZ_DISK_SCOPE_TYPE& scope, const CHANGE_TYPE& change) {
  FAKE_DISK_TYPE& disk = scope.disk;
  const std::string before = disk.bytes(fuzz_rsc_path);
  const bool had_backup = disk.exists(fuzz_bak_path);
  const std::string backup_before = disk.bytes(fuzz_bak_path);
  const std::vector<std::string> names_before = disk.names();
  const std::string what = std::string(change.name) + " of text index " +
                           std::to_string(change.text_index);

  REF_INDEX_TYPE index = ref_read_index(before);
  RSC_TYPE rsc;
  if (!rsc.read_header(fuzz_rsc_name)) {
    FUZZ_CHECK(!index.readable && mern_err_code == MERN_TOO_MANY_RECORDS,
               "read_header failed on a file that reads");
    return false;
  }
  FUZZ_CHECK(index.readable, "read_header took a file that cannot be read");
  check_index_matches(rsc, index);

  // What the change must give: a refusal with one of these codes, or, when
  // none applies, exactly this file.
  std::vector<int16_t> refusals;
  const bool sound = ref_index_sound(index, before.size());
  std::vector<RSC_ENTRY_BYTES_TYPE> texts;
  if (sound) texts = old_texts(index, before);
  int64_t position = find_text(texts, change.text_index);
  if (change.kind == REMOVE) {
    if (rsc.find_type(change.text_index) < 0) {
      refusals.push_back(MERN_BAD_POSITION);
    } else if (!sound) {
      refusals.push_back(MERN_READ_PAST_END);
    } else {
      texts.erase(texts.begin() + position);
    }
  } else {
    const bool is_new = rsc.find_type(change.text_index) < 0;
    const size_t count = index.entries.size();
    if (!sound) refusals.push_back(MERN_READ_PAST_END);
    if (change.record.size() > max_record)
      refusals.push_back(MERN_INPUT_TOO_BIG);
    if (is_new && count < 2) refusals.push_back(MERN_BAD_POSITION);
    if (is_new && count >= max_file_entries)
      refusals.push_back(MERN_TOO_MANY_RECORDS);
    if (refusals.empty() && is_new) {
      texts.insert(texts.end() - 2, {change.text_index, change.record});
    } else if (refusals.empty()) {
      texts[static_cast<size_t>(position)].text = change.record;
    }
  }

  mern_err_code = -1;
  boolean done = change.kind == REMOVE
                     ? rsc.del_record(fuzz_rsc_name, change.text_index)
                     : rsc.add_record(fuzz_rsc_name, change.text_index,
                                      change.record.c_str(), TRUE);
  FUZZ_CHECK(disk.open_handles() == 0, what + ": a file left open");
  FUZZ_CHECK(!disk.exists("text.ttt"), what + ": text.ttt remains");

  if (!refusals.empty()) {
    FUZZ_CHECK(!done && contains(refusals, mern_err_code),
               what + ": not refused as it must be (code " +
                   std::to_string(mern_err_code) + ")");
    FUZZ_CHECK(disk.bytes(fuzz_rsc_path) == before,
               what + ": a refused change changed the file");
    FUZZ_CHECK(disk.exists(fuzz_bak_path) == had_backup &&
                   disk.bytes(fuzz_bak_path) == backup_before,
               what + ": a refused change touched the backup");
    FUZZ_CHECK(disk.names() == names_before,
               what + ": a refused change left a file behind");
    return true;
  }

  FUZZ_CHECK(done && mern_err_code == MERN_OK,
             what + " failed with code " + std::to_string(mern_err_code));
  // The file a rebuild must write: the header length moved by the entries
  // gained or lost, the gap between the index and the first text kept (as
  // zeros), the texts back to back behind it.
  int64_t gap = index.entries[0].offset -
                (2 + 6 * static_cast<int64_t>(index.entries.size()));
  int64_t growth = static_cast<int64_t>(texts.size()) -
                   static_cast<int64_t>(index.entries.size());
  auto header_length = static_cast<int16_t>(index.header_length + 6 * growth);
  const std::string after = disk.bytes(fuzz_rsc_path);
  FUZZ_CHECK(after == make_rsc_bytes(texts, header_length, gap),
             what + ": the file is not the old texts with the change");
  FUZZ_CHECK(disk.bytes(fuzz_bak_path) == before,
             what + ": the backup is not the old file");
  std::vector<std::string> expected_names = {"arena2", fuzz_bak_path,
                                             fuzz_rsc_path};
  FUZZ_CHECK(disk.names() == expected_names, what + ": stray files");

  REF_INDEX_TYPE new_index = ref_read_index(after);
  FUZZ_CHECK(new_index.readable && new_index.entries.size() == texts.size() &&
                 ref_index_sound(new_index, after.size()),
             what + ": the new file does not read back whole");
  if (change.kind == STORE) check_index_matches(rsc, new_index);
  RSC_TYPE reread;
  FUZZ_CHECK(reread.read_header(fuzz_rsc_name) == TRUE,
             what + ": read_header refuses the new file");
  check_index_matches(reread, new_index);
  check_every_extract(reread, new_index, after, {});
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_INPUT_TYPE input(data, size);
  uint8_t replace_selector = input.byte();
  uint8_t delete_selector = input.byte();
  auto added_index = static_cast<int16_t>(input.u16());
  std::string added = take_record(input);
  std::string replacing = take_record(input);

  FUZZ_DISK_SCOPE_TYPE scope;
  scope.disk.put_file(fuzz_rsc_path, input.rest());

  if (!run_change(scope, {STORE, added_index, added, "addition"})) return 0;

  // The replacement and the deletion pick an entry of the file as it is now.
  REF_INDEX_TYPE index = ref_read_index(scope.disk.bytes(fuzz_rsc_path));
  if (index.entries.empty()) return 0;
  const auto& entries = index.entries;
  int16_t replaced = entries[replace_selector % entries.size()].text_index;
  if (!run_change(scope, {STORE, replaced, replacing, "replacement"})) {
    return 0;
  }

  index = ref_read_index(scope.disk.bytes(fuzz_rsc_path));
  int16_t deleted = added_index;
  if (delete_selector == 0xFF) {
    // An index the file does not hold: one above the largest.
    int16_t largest = -32768;
    for (const REF_ENTRY_TYPE& entry : index.entries) {
      if (entry.text_index > largest) largest = entry.text_index;
    }
    deleted = static_cast<int16_t>(largest + 1);
    if (largest == 32767) return 0;
  } else if (!index.entries.empty()) {
    deleted = index.entries[delete_selector % index.entries.size()].text_index;
  }
  run_change(scope, {REMOVE, deleted, "", "deletion"});
  return 0;
}
