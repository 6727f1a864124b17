// A whole resource file from outside: the index must read as the file's
// layout says or fail with MERN_TOO_MANY_RECORDS, and every text index it
// holds, and a few it does not, must extract as the bytes say or fail with the
// right code.
//
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/COMMON/merngen.h"

namespace {

// Text indexes tried when the file does not hold them: the ends of the
// range, the usual first numbers, and the neighbours of the entries.
std::vector<int16_t> absent_indexes(const REF_INDEX_TYPE& index) {
  std::vector<int16_t> candidates = {0, 1, -1, 32767, -32768};
  if (!index.entries.empty()) {
    candidates.push_back(static_cast<int16_t>(index.entries[0].text_index + 1));
    candidates.push_back(
        static_cast<int16_t>(index.entries.back().text_index - 1));
  }
  std::vector<int16_t> absent;
  for (int16_t candidate : candidates) {
    bool held = false;
    for (const REF_ENTRY_TYPE& entry : index.entries) {
      held = held || entry.text_index == candidate;
    }
    if (!held) absent.push_back(candidate);
  }
  return absent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_DISK_SCOPE_TYPE scope;
  std::string file(reinterpret_cast<const char*>(data), size);
  scope.disk.put_file(fuzz_rsc_path, file);

  REF_INDEX_TYPE index = ref_read_index(file);
  RSC_TYPE rsc;
  mern_err_code = -1;
  boolean read = rsc.read_header(fuzz_rsc_name);
  if (!index.readable) {
    FUZZ_CHECK(!read && mern_err_code == MERN_TOO_MANY_RECORDS,
               "a file that ends inside its "
               "index or holds 1999 entries");
    return 0;
  }
  FUZZ_CHECK(read && mern_err_code == MERN_OK,
             "read_header failed with code " + std::to_string(mern_err_code));
  check_index_matches(rsc, index);
  check_every_extract(rsc, index, file, absent_indexes(index));
  FUZZ_CHECK(scope.disk.open_handles() == 0, "a file left open");
  FUZZ_CHECK(scope.disk.bytes(fuzz_rsc_path) == file, "the file was changed");
  return 0;
}
