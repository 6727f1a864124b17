/*
 * Checks decode_escape and the char overload of tolower without a terminal. A scripted byte source
 * replays what follows an Esc, and its end stands for the silence that ends a key. The tables
 * cover known keys, sequences that are no key, and sequences cut short by a byte that must be
 * handed back.
 */
#include "platform/pkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Bytes of a sequence as the terminal sent them; running out is the silence
// after them.
class FAKE_BYTES_TYPE : public PKEY_BYTES_TYPE {
 public:
  explicit FAKE_BYTES_TYPE(std::string bytes) : bytes_(std::move(bytes)) {}
  int16_t next_byte(int16_t) override {
    if (next_ >= bytes_.size()) return -1;
    // The cast keeps bytes from 0x80 up positive; where char is signed, 0xFF would otherwise read
    // as -1, which means silence.
    return static_cast<unsigned char>(bytes_[next_++]);
  }
  std::size_t taken() const { return next_; }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

}  // namespace

TEST(DecodeEscape, SequencesOfCursorAndFunctionKeys) {
  // Modifiers follow the first parameter, so "[3;2~" stops collecting at ';' with number 3 and
  // gives Delete, 83.
  struct {
    const char* after_escape;
    int16_t key, code;
  } cases[] = {
      {"[A", 0, 72},    {"[B", 0, 80},    {"[C", 0, 77},      {"[D", 0, 75},
      {"[H", 0, 71},    {"[F", 0, 79},    {"OA", 0, 72},      {"OD", 0, 75},
      {"OH", 0, 71},    {"OF", 0, 79},    {"[1~", 0, 71},     {"[2~", 0, 82},
      {"[3~", 0, 83},   {"[4~", 0, 79},   {"[5~", 0, 73},     {"[6~", 0, 81},
      {"[7~", 0, 71},   {"[8~", 0, 79},   {"OP", 0, 59},      {"OQ", 0, 60},
      {"OR", 0, 61},    {"OS", 0, 62},    {"[11~", 0, 59},    {"[14~", 0, 62},
      {"[15~", 0, 63},  {"[17~", 0, 64},  {"[21~", 0, 68},    {"[23~", 0, 133},
      {"[24~", 0, 134}, {"[[A", 0, 59},   {"[[E", 0, 63},     {"[1;5A", 0, 72},
      {"[3;2~", 0, 83}, {"[1;2P", 0, 59}, {"[24;5~", 0, 134}, {"OM", 13, 0},
      {"Op", '0', 0},   {"Oy", '9', 0},   {"Ok", '+', 0},
  };
  for (const auto& c : cases) {
    std::string after(c.after_escape);
    // The extra "x" belongs to the next key: a decoder reading one byte too far would make taken()
    // exceed the sequence's length.
    FAKE_BYTES_TYPE bytes(after + "x");
    PESCAPE_TYPE decoded = decode_escape(bytes);
    EXPECT_EQ(c.key, decoded.key) << "Esc " << after;
    if (c.key == 0) {
      EXPECT_EQ(c.code, decoded.code) << "Esc " << after;
    }
    EXPECT_EQ(-1, decoded.left_over) << "Esc " << after;
    if (!after.empty()) {
      EXPECT_EQ(after.size(), bytes.taken()) << "Esc " << after << " over-read";
    }
  }
}

TEST(DecodeEscape, UnknownSequencesAreSwallowedWhole) {
  // In the long digit run the number stops growing at 12345, the first value above 9999, and the
  // length limit then rejects the sequence.
  const char* unknown[] = {
      "[Z",        "[99~", "[?1;2c",
      "[<0;10;5M", "[",    "[12",
      "x",         "[[X",  "[0123456789012345678901234567890123456789~",
      "O",         "[1;5", "[ A"};
  for (const char* after : unknown) {
    FAKE_BYTES_TYPE bytes(after);
    PESCAPE_TYPE decoded = decode_escape(bytes);
    EXPECT_EQ(ESCAPE_NO_KEY, decoded.key) << "Esc " << after;
    EXPECT_EQ(-1, decoded.left_over) << "Esc " << after;
  }
}

TEST(DecodeEscape, LoneEscAndByteThatBreaksSequenceOff) {
  // Control bytes cannot belong to a sequence, so "[1\r" gives no key and returns 13 as left_over.
  struct {
    const char* after_escape;
    int16_t key, left_over;
  } cases[] = {{"", 27, -1},
               {"\x1b", 27, 27},
               {"[1\r", ESCAPE_NO_KEY, 13},
               {"[\x1b", ESCAPE_NO_KEY, 27},
               {"O\x03", ESCAPE_NO_KEY, 3}};
  for (const auto& c : cases) {
    FAKE_BYTES_TYPE bytes(c.after_escape);
    PESCAPE_TYPE decoded = decode_escape(bytes);
    EXPECT_EQ(c.key, decoded.key) << "case " << &c - cases;
    EXPECT_EQ(c.left_over, decoded.left_over) << "case " << &c - cases;
  }
}

TEST(ConsoleTolower, FoldsOnlyAsciiCapitals) {
  for (int byte = 0; byte < 256; ++byte) {
    char ch = static_cast<char>(byte);
    // Bytes above 127 must come back unchanged, whatever the sign of char.
    char expected =
        (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 32) : ch;
    EXPECT_EQ(expected, tolower(ch)) << byte;
  }
}
