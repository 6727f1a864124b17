#include "game/rsclib/rscsum.h"

#include <bit>
#include <cstring>

namespace {

[[maybe_unused]] uint64_t byte_swapped(uint64_t word) {
  uint64_t swapped = 0;
  for (int k = 0; k < 8; ++k) {
    swapped = swapped << 8 | (word & 0xFF);
    word >>= 8;
  }
  return swapped;
}

}  // namespace

uint64_t text_checksum(const std::string& bytes) {
  // Eight bytes a step, each word mixed in by a multiply and a shift, so
  // that a large import pays little for its checksums.
  constexpr uint64_t prime = 0x9E3779B97F4A7C15ULL;
  uint64_t hash = 0xCBF29CE484222325ULL ^ (bytes.size() * prime);
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    // The eight bytes as a little-endian word, in one load where the host
    // is little-endian.
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
      word = byte_swapped(word);
    }
    hash = (hash ^ word) * prime;
    hash ^= hash >> 29;
  }
  uint64_t tail = 0;
  for (size_t k = bytes.size(); k-- > at;) {
    tail = tail << 8 | static_cast<unsigned char>(bytes[k]);
  }
  hash = (hash ^ tail) * prime;
  hash ^= hash >> 32;
  return hash;
}

std::string checksum_hex(uint64_t checksum) {
  static const char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (size_t i = 16; i-- > 0;) {
    text[i] = digits[checksum & 0xF];
    checksum >>= 4;
  }
  return text;
}

bool parse_checksum_hex(const std::string& text, uint64_t& checksum) {
  if (text.size() != 16) return false;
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
