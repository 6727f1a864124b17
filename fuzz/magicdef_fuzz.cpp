// A definition record file from outside through MAGICDEF_TYPE::load, then
// save and load again. The list must hold what the file's layout says (a
// count of 0..255 from the first two bytes; 62-byte records; bytes missing
// past the end of the last record's fields read as 0xFF), or the load fails
// with the code its contract names and leaves a list without null slots;
// what is saved must load back as the same list and save as the same bytes.
//
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/COMMON/merngen.h"

namespace {

constexpr size_t count_bytes = 4;
constexpr size_t record_bytes = 62;
constexpr size_t name_bytes = 32;
constexpr uint32_t max_records = 255;

// The record as the file lays it out, from the fields in memory.
std::string record_image(const MAGICDEF_RECORD_TYPE& record) {
  std::string out(record.name, name_bytes);
  auto put = [&out](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  };
  put(static_cast<uint8_t>(record.byte1), 1);
  put(static_cast<uint8_t>(record.byte2), 1);
  put(static_cast<uint8_t>(record.byte3), 1);
  for (int16_t value : record.values) put(static_cast<uint16_t>(value), 2);
  put(static_cast<uint16_t>(record.value16), 2);
  put(static_cast<uint32_t>(record.value32), 4);
  put(static_cast<uint8_t>(record.byte4), 1);
  return out;
}

std::vector<std::string> list_images(const MAGICDEF_TYPE& list) {
  FUZZ_CHECK(list.num_records >= 0 && list.num_records <= 255,
             "a count of " + std::to_string(list.num_records));
  std::vector<std::string> images;
  for (int i = 0; i < magicdef_slots; ++i) {
    if (i < list.num_records) {
      FUZZ_CHECK(list.records[i] != nullptr,
                 "the count covers the null slot " + std::to_string(i));
      images.push_back(record_image(*list.records[i]));
    } else {
      FUZZ_CHECK(list.records[i] == nullptr,
                 "slot " + std::to_string(i) + " behind the list is not null");
    }
  }
  return images;
}

struct EXPECTED_LOAD_TYPE {
  bool loads;
  int16_t code;
  std::vector<std::string> images;
};

// Read from the layout alone: the records read whole, and for a successful
// load the last record's missing field bytes as 0xFF.
EXPECTED_LOAD_TYPE expected_load(const std::string& file) {
  if (file.size() < 2) return {false, MERN_READ_PAST_END, {}};
  uint32_t count = static_cast<uint8_t>(file[0]) |
                   (static_cast<uint32_t>(static_cast<uint8_t>(file[1])) << 8);
  if (count > max_records) return {false, MERN_TOO_MANY_RECORDS, {}};
  EXPECTED_LOAD_TYPE expected{true, MERN_OK, {}};
  for (size_t i = 0; i < count; ++i) {
    size_t start = count_bytes + record_bytes * i;
    if (start + name_bytes > file.size()) {
      return {false, MERN_READ_PAST_END, expected.images};
    }
    std::string image = file.substr(start, record_bytes);
    bool whole = image.size() == record_bytes;
    image.resize(record_bytes, '\xFF');
    // A record missing field bytes can only be the last one the file holds.
    if (!whole && i + 1 < count)
      return {false, MERN_READ_PAST_END, expected.images};
    expected.images.push_back(image);
  }
  return expected;
}

std::string saved_bytes(const std::vector<std::string>& images) {
  std::string out;
  out.push_back(static_cast<char>(images.size()));
  out.append(3, '\0');
  for (const std::string& image : images) out += image;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_DISK_SCOPE_TYPE scope;
  std::string file(reinterpret_cast<const char*>(data), size);
  scope.disk.put_file("magic.def", file);

  EXPECTED_LOAD_TYPE expected = expected_load(file);
  MAGICDEF_TYPE list;
  // A list already held is replaced whole by a load.
  list.add_record(0);
  list.add_record(1);
  mern_err_code = -1;
  boolean loaded = list.load("magic.def");
  FUZZ_CHECK(scope.disk.open_handles() == 0, "a file left open");
  FUZZ_CHECK(
      loaded == to_boolean(expected.loads) && mern_err_code == expected.code,
      "load gave " + std::to_string(loaded) + " with code " +
          std::to_string(mern_err_code) + ", not code " +
          std::to_string(expected.code));
  FUZZ_CHECK(list_images(list) == expected.images,
             "the list is not what the file holds");
  if (!loaded) return 0;

  FUZZ_CHECK(list.save("copy.def") == TRUE && mern_err_code == MERN_OK,
             "save failed with code " + std::to_string(mern_err_code));
  const std::string saved = scope.disk.bytes("copy.def");
  FUZZ_CHECK(saved == saved_bytes(expected.images),
             "the saved file is not the list's records");
  MAGICDEF_TYPE again;
  FUZZ_CHECK(again.load("copy.def") == TRUE && mern_err_code == MERN_OK,
             "the saved file does not load");
  FUZZ_CHECK(list_images(again) == expected.images,
             "the saved file loads as another list");
  FUZZ_CHECK(
      again.save("again.def") == TRUE && scope.disk.bytes("again.def") == saved,
      "saving the loaded copy gives other bytes");
  FUZZ_CHECK(scope.disk.open_handles() == 0, "a file left open");
  return 0;
}
