/*
 * Builds and edits owned character strings of at most 65,534 characters. Assigned, appended and
 * front-trimmed texts reach replace_with as pointer and length; it cuts them to the limit, fills a
 * new block and only then frees the old one. Dropping characters with -= and folding letters write
 * into the existing block instead. Equality and ordering work on the stored lengths, while strcmp
 * and stricmp walk the bytes up to the first NUL, so the two groups can disagree on a text with a
 * NUL inside.
 */
#include "COMMON/cmstring.h"

#include <cstring>

#include "COMMON/genmem.h"

namespace {

// The 32-bit result keeps a long text's true length for the cut in replace_with: 70000 in 16 bits
// would wrap to 4464.
uint32_t text_length(const char* text) {
  return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
}

// How many of the last characters to keep when the first n go, for a text
// of the given length.
uint16_t kept_after_dropping_front(uint16_t length, int n) {
  if (n <= 0) return length;
  // Both sides compare as int, so a count such as 70000 gives 0 instead of wrapping. For length 6
  // and n = 2 the result is 4.
  if (n >= length) return 0;
  return static_cast<uint16_t>(length - n);
}

char ascii_lower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

char ascii_upper(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// Goes by length, not by NUL, so characters after a stored NUL are folded too.
void fold_each(char* text, uint16_t length, char (*fold)(char)) {
  for (uint16_t i = 0; i < length; ++i) text[i] = fold(text[i]);
}

// The byte difference of the comparisons, with bytes read as signed 8-bit
// values.
int16_t signed_difference(char a, char b) {
  return static_cast<int16_t>(static_cast<signed char>(a) -
                              static_cast<signed char>(b));
}

int16_t compare_texts(const char* a, const char* b, bool fold_case) {
  for (uint32_t i = 0;; ++i) {
    // The end is tested before folding, so "abc" against "ABCD" gives 0 - 'D' = -68. When both
    // texts end together the result is 0, which is also how the loop ends for equal texts.
    if (a[i] == '\0' || b[i] == '\0') return signed_difference(a[i], b[i]);
    char left = fold_case ? ascii_lower(a[i]) : a[i];
    char right = fold_case ? ascii_lower(b[i]) : b[i];
    if (left != right) return signed_difference(left, right);
  }
}

}  // namespace

string::string()
    : text(create_ptr(static_cast<uint16_t>(1), nullptr)), length(0) {}

string::string(const char* source) : text(nullptr), length(0) {
  // text must already be null here, because replace_with deletes whatever it points to.
  if (source != nullptr) replace_with(source, text_length(source), nullptr, 0);
}

string::string(const string& other) : text(nullptr), length(0) {
  copy_from(other);
}

string::string(const char* head, uint32_t head_length, const char* tail,
               uint32_t tail_length)
    : text(nullptr), length(0) {
  replace_with(head, head_length, tail, tail_length);
}

string::~string() {
  destroy();
}

void string::replace_with(const char* head, uint32_t head_length,
                          const char* tail, uint32_t tail_length) {
  // The head is cut first, so the room left for the tail cannot go below zero: 65533 + 2
  // characters leave a tail of 1.
  if (head_length > max_text_length) head_length = max_text_length;
  if (tail_length > max_text_length - head_length) {
    tail_length = max_text_length - head_length;
  }
  uint16_t new_length = static_cast<uint16_t>(head_length + tail_length);
  // Zero-filled, so the NUL after the copied bytes is already there.
  char* block = create_ptr(static_cast<uint16_t>(new_length + 1), nullptr);
  // memcpy must not get a null pointer even for zero bytes, and a string without text passes one.
  if (head_length > 0) std::memcpy(block, head, head_length);
  if (tail_length > 0) std::memcpy(block + head_length, tail, tail_length);
  delete[] text;
  text = block;
  length = new_length;
}

void string::copy_from(const string& other) {
  if (other.text == nullptr) {
    destroy();
  } else {
    replace_with(other.text, other.length, nullptr, 0);
  }
}

void string::destroy() {
  delete[] text;
  text = nullptr;
  length = 0;
}

string& string::change(const char* new_text) {
  return *this = new_text;
}

string& string::clear() {
  replace_with(nullptr, 0, nullptr, 0);
  return *this;
}

string& string::operator=(const string& other) {
  copy_from(other);
  return *this;
}

string& string::operator=(const char* new_text) {
  if (new_text == nullptr) {
    destroy();
  } else {
    replace_with(new_text, text_length(new_text), nullptr, 0);
  }
  return *this;
}

string& string::operator=(const char ch) {
  // The length is passed explicitly, so ch needs no NUL after it and may itself be one.
  replace_with(&ch, 1, nullptr, 0);
  return *this;
}

boolean string::operator==(const string& other) const {
  if (length != other.length) return FALSE;
  // The zero test keeps null texts away from memcmp and makes a string without text equal to the
  // empty one.
  return to_boolean(length == 0 || std::memcmp(text, other.text, length) == 0);
}

boolean string::operator<(const string& other) const {
  uint16_t common = length < other.length ? length : other.length;
  int order = common == 0 ? 0 : std::memcmp(text, other.text, common);
  if (order != 0) return to_boolean(order < 0);
  return to_boolean(length < other.length);
}

boolean string::operator<=(const string& other) const {
  return to_boolean(*this < other || *this == other);
}

string& string::operator--() {
  if (length > 0) replace_with(text, length - 1u, nullptr, 0);
  return *this;
}

string& string::operator+=(const string& other) {
  replace_with(text, length, other.text, other.length);
  return *this;
}

string& string::operator+=(const char* tail) {
  if (tail != nullptr) replace_with(text, length, tail, text_length(tail));
  return *this;
}

string& string::operator+=(const char ch) {
  replace_with(text, length, &ch, 1);
  return *this;
}

string& string::operator-=(const int16_t n) {
  if (text == nullptr || length == 0 || n < 0) return *this;
  length = n >= length ? 0 : static_cast<uint16_t>(length - n);
  text[length] = '\0';
  return *this;
}

string& string::operator+=(const int n) {
  uint16_t kept = kept_after_dropping_front(length, n);
  // For "abcdef" and n = 2, kept is 4 and the copy starts at offset 2.
  replace_with(text + (length - kept), kept, nullptr, 0);
  return *this;
}

string operator+(const string& a, const string& b) {
  return string(a.text, a.length, b.text, b.length);
}

string operator+(const string& a, const char ch) {
  return string(a.text, a.length, &ch, 1);
}

string operator+(const char ch, const string& a) {
  return string(&ch, 1, a.text, a.length);
}

string operator+(const string& a, const char* text) {
  // Copying a keeps it without text if it had none, whereas appending an empty text would give it
  // an empty buffer.
  if (text == nullptr) return a;
  return string(a.text, a.length, text, text_length(text));
}

string operator+(const char* text, const string& a) {
  if (text == nullptr) return a;
  return string(text, text_length(text), a.text, a.length);
}

string operator+(const string& a, const int n) {
  uint16_t kept = kept_after_dropping_front(a.length, n);
  return string(a.text + (a.length - kept), kept, nullptr, 0);
}

int16_t strcmp(const string* a, const string* b) {
  if (a == nullptr || b == nullptr || a->value() == nullptr ||
      b->value() == nullptr) {
    return string_no_compare;
  }
  return compare_texts(a->value(), b->value(), false);
}

int16_t strcmp(const string* a, const char* text) {
  if (a == nullptr || a->value() == nullptr || text == nullptr) {
    return string_no_compare;
  }
  return compare_texts(a->value(), text, false);
}

int16_t stricmp(const string* a, const string* b) {
  if (a == nullptr || b == nullptr || a->value() == nullptr ||
      b->value() == nullptr) {
    return string_no_compare;
  }
  return compare_texts(a->value(), b->value(), true);
}

string* lcase(string* s) {
  if (s == nullptr || s->text == nullptr) return nullptr;
  fold_each(s->text, s->length, ascii_lower);
  return s;
}

string* ucase(string* s) {
  if (s == nullptr || s->text == nullptr) return nullptr;
  fold_each(s->text, s->length, ascii_upper);
  return s;
}
