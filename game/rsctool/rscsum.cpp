/*
 * Hashes bytes with 64-bit FNV-1a and converts the result to and from 16 lowercase hex digits.
 */
#include "game/rsctool/rscsum.h"

uint64_t text_checksum(const std::string& bytes) {
  constexpr uint64_t offset_basis = 14695981039346656037ULL;
  constexpr uint64_t prime = 1099511628211ULL;
  uint64_t hash = offset_basis;
  for (char ch : bytes) {
    // Without the cast a signed char of 0x80 or above would flip the high bits too.
    hash ^= static_cast<unsigned char>(ch);
    hash *= prime;
  }
  return hash;
}

std::string checksum_hex(uint64_t checksum) {
  static const char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the last digit, so leading zeros stay: 0x1F ends in "1f".
  for (size_t i = 16; i-- > 0;) {
    text[i] = digits[checksum & 0xF];
    checksum >>= 4;
  }
  return text;
}

bool parse_checksum_hex(const std::string& text, uint64_t& checksum) {
  if (text.size() != 16) return false;
  // A bad digit later leaves a partial value here.
  checksum = 0;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else {
      return false;
    }
    checksum = checksum << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}
