// A plain text file from outside through RSC_TYPE::read_textfile: the record
// must be the file's text as text mode reads it (CR dropped, 0x1A and NUL
// end it), every line end one 0xFC, every TAB five spaces, then one 0xFE;
// never longer than 65,535 bytes. A file above 64,000 bytes, or one whose
// record would pass that length, is refused with MERN_INPUT_TOO_BIG.
//
// Input: the file's bytes (run with -max_len above 64,001 to reach the
// limits).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "game/COMMON/merngen.h"

namespace {

constexpr size_t max_plain_text = 64000;
constexpr size_t max_record = 65535;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_DISK_SCOPE_TYPE scope;
  std::string file(reinterpret_cast<const char*>(data), size);
  scope.disk.put_file("in.txt", file);

  RSC_TYPE rsc;
  mern_err_code = -1;
  char* record = rsc.read_textfile("in.txt");
  FUZZ_CHECK(scope.disk.open_handles() == 0, "a file left open");
  std::string expected = reference_encode(file);
  if (size > max_plain_text || expected.size() > max_record) {
    FUZZ_CHECK(record == nullptr && mern_err_code == MERN_INPUT_TOO_BIG,
               "a file of " + std::to_string(size) + " bytes, record of " +
                   std::to_string(expected.size()) + ", not refused");
    return 0;
  }
  FUZZ_CHECK(record != nullptr,
             "refused with code " + std::to_string(mern_err_code));
  size_t length = std::strlen(record);
  FUZZ_CHECK(length <= max_record && length > 0 &&
                 static_cast<unsigned char>(record[length - 1]) == 0xFE,
             "a record of " + std::to_string(length) +
                 " bytes that does not end in 0xFE");
  FUZZ_CHECK(record == expected, "the record is not the file's text encoded");
  delete[] record;
  return 0;
}
