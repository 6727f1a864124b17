// A stream from outside read to its end with read_eol and read_word, call by
// call against the readers' rules written out here: a line ends at a
// newline, a word also at a space or a tab, the ending character consumed;
// the end of the stream is tested before the length; once max_length
// characters are stored the next character is lost and the result is 3. The
// caller's buffer is exactly max_length + 1 bytes, so a write past it shows
// under the address sanitizer.
//
// Input: a mode byte (bit 0 text mode, bit 1 the largest max_length), the
// max_length (2 bytes, up to 511), a byte choosing line or word for each
// call, a byte choosing a null buffer, then the stream's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "COMMON/fileutil.h"
#include "fuzz/fuzz_support.h"
#include "platform/pstream.h"

namespace {

constexpr uint16_t small_length_mask = 0x1FF;
constexpr uint16_t largest_length = 65535;

// What text mode hands over: no CR, nothing from a 0x1A on.
std::string as_text_mode(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    if (ch == '\x1A') break;
    if (ch != '\r') out.push_back(ch);
  }
  return out;
}

int16_t ref_read(const std::string& stream, size_t& position, bool word,
                 bool null_buffer, uint16_t max_length, std::string& text) {
  text.clear();
  bool at_end = false;
  bool at_newline = false;
  for (;;) {
    if (position >= stream.size()) {
      at_end = true;
      break;
    }
    char ch = stream[position++];
    if (ch == '\n') {
      at_newline = true;
      break;
    }
    if (word && (ch == ' ' || ch == '\t')) break;
    if (null_buffer) continue;
    if (text.size() < max_length) {
      text.push_back(ch);
      continue;
    }
    break;  // the character is consumed and lost
  }
  if (at_end) return READ_AT_EOF;
  if (!null_buffer && text.size() >= max_length) return READ_TOO_LONG;
  if (word && at_newline) return READ_AT_NEWLINE;
  return READ_ENDED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_INPUT_TYPE input(data, size);
  uint8_t mode = input.byte();
  const bool text_mode = (mode & 1) != 0;
  uint16_t max_length = input.u16() & small_length_mask;
  if ((mode & 2) != 0) max_length = largest_length;
  const uint8_t word_calls = input.byte();
  const uint8_t null_calls = input.byte();
  const std::string bytes = input.rest();

  FUZZ_DISK_SCOPE_TYPE scope;
  scope.disk.put_file("in.txt", bytes);
  PSTREAM_TYPE* stream = pstream_open("in.txt", text_mode ? "rt" : "rb");
  FUZZ_CHECK(stream != nullptr, "the stream does not open");
  const std::string readable = text_mode ? as_text_mode(bytes) : bytes;
  char* buffer = new char[static_cast<size_t>(max_length) + 1];
  size_t position = 0;
  int ends_seen = 0;
  // Each call takes at least one character until the end, which two calls
  // in a row must report.
  for (size_t call = 0; ends_seen < 2 && call <= readable.size() + 2; ++call) {
    const bool word = ((word_calls >> (call % 8)) & 1) != 0;
    const bool null_buffer = ((null_calls >> (call % 8)) & 1) != 0;
    std::string expected;
    int16_t expected_result =
        ref_read(readable, position, word, null_buffer, max_length, expected);
    int16_t result =
        word ? read_word(stream, null_buffer ? nullptr : buffer, max_length)
             : read_eol(stream, null_buffer ? nullptr : buffer, max_length);
    const std::string what = std::string(word ? "read_word" : "read_eol") +
                             " call " + std::to_string(call);
    FUZZ_CHECK(result == expected_result,
               what + " gave " + std::to_string(result) + ", not " +
                   std::to_string(expected_result));
    if (!null_buffer) {
      FUZZ_CHECK(std::string(buffer, expected.size()) == expected &&
                     buffer[expected.size()] == '\0',
                 what + " stored another text");
    }
    ends_seen = result == READ_AT_EOF ? ends_seen + 1 : 0;
  }
  FUZZ_CHECK(ends_seen == 2, "the readers never reached the end");
  delete[] buffer;
  pstream_close(stream);
  return 0;
}
