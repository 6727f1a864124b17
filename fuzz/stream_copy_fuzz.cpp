// A binary stream built from written pieces and runs copied out of another
// file, checked step by step against a plain string: each copy returns what
// the source holds of its range, the position is the string's length, and
// the file ends as the string. A fault injected into the next write or copy
// must show as a failed copy, flush or close, never as success.
//
// Input: a seed byte and a 16-bit size for the source file (its bytes are
// made from the seed, so a large source costs two bytes; a seed whose
// second-lowest bit is set also gives the target a larger buffer), then
// steps of an operation byte and its arguments:
//   0  write: a 16-bit length, then that many bytes of the input;
//   1  short copy: a 16-bit offset, a length byte;
//   2  long copy: two 16-bit numbers, offset and length, each times 8;
//   3  flush;
//   4  fail the next write and the next copy: once a fault has fired, the
//      close must report it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/pstream.h"

namespace {

constexpr int64_t long_scale = 8;
// Of no round size, so that the pieces a stream hands over and the runs it
// copies seldom line up by chance.
constexpr int32_t larger_buffer_bytes = 20000;

std::string source_bytes(uint8_t seed, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 31 + seed + i / 257) & 0xFF);
  }
  return bytes;
}

// What a copy of the range hands over.
std::string range_of(const std::string& source, int64_t offset, int64_t size) {
  if (offset >= static_cast<int64_t>(source.size())) return std::string();
  return source.substr(static_cast<size_t>(offset), static_cast<size_t>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_INPUT_TYPE input(data, size);
  FUZZ_DISK_SCOPE_TYPE scope;
  uint8_t seed = input.byte();
  const std::string source =
      source_bytes(seed, static_cast<size_t>(input.u16()) * long_scale);
  scope.disk.put_file("old.bin", source);
  PSTREAM_TYPE* from = pstream_open("old.bin", "rb");
  PSTREAM_TYPE* to = pstream_open("new.bin", "wb");
  FUZZ_CHECK(from != nullptr && to != nullptr, "streams open");
  if (seed & 2) {
    FUZZ_CHECK(pstream_set_buffer(to, larger_buffer_bytes) == 0,
               "a new stream takes a larger buffer");
  }
  std::string model;
  bool faulted = false;
  for (int step = 0; !input.used_up() && step < 64; ++step) {
    uint8_t operation = input.byte() % 5;
    int64_t result = 0;
    if (operation == 0) {
      std::string piece = input.bytes(input.u16() % 20000);
      int32_t put =
          pstream_write(piece.data(), static_cast<int32_t>(piece.size()), to);
      if (!faulted) {
        FUZZ_CHECK(put == static_cast<int32_t>(piece.size()), "whole write");
      }
      model += piece;
    } else if (operation == 1 || operation == 2) {
      int64_t offset = input.u16();
      int64_t length = operation == 1 ? input.byte() : input.u16();
      if (operation == 2) {
        offset *= long_scale;
        length *= long_scale;
      }
      std::string expected = range_of(source, offset, length);
      result = pstream_copy_range(to, from, offset, length);
      if (result < 0) {
        FUZZ_CHECK(faulted, "a copy fails only on an injected fault");
        FUZZ_CHECK(pstream_error(to) == 1, "a failed copy sets the flag");
      } else {
        FUZZ_CHECK(result == static_cast<int64_t>(expected.size()),
                   "copied " + std::to_string(result) + " of " +
                       std::to_string(expected.size()));
      }
      model += expected;
    } else if (operation == 3) {
      if (pstream_flush(to) != 0) {
        FUZZ_CHECK(faulted, "a flush fails only on an injected fault");
      }
    } else {
      scope.disk.fail_nth(FAKE_DISK_TYPE::WRITE,
                          scope.disk.calls(FAKE_DISK_TYPE::WRITE) + 1);
      scope.disk.fail_nth(FAKE_DISK_TYPE::COPY,
                          scope.disk.calls(FAKE_DISK_TYPE::COPY) + 1);
      faulted = true;
      continue;
    }
    if (!faulted) {
      FUZZ_CHECK(pstream_tell(to) == static_cast<int32_t>(model.size()),
                 "the position follows every step");
    }
  }
  int16_t closed = pstream_close(to);
  pstream_close(from);
  if (scope.disk.fault_fired()) {
    FUZZ_CHECK(closed != 0, "an injected fault is reported by the close");
  } else {
    FUZZ_CHECK(closed == 0, "a clean run closes cleanly");
    FUZZ_CHECK(scope.disk.bytes("new.bin") == model,
               "the file is the written pieces and copied runs in order");
  }
  return 0;
}
