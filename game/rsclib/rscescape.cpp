#include "game/rsclib/rscescape.h"

#include <cstdint>

namespace {

bool is_continuation_byte(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// U+0080..U+009F: in UTF-8 0xC2 followed by 0x80..0x9F. A terminal that
// reads UTF-8 takes them as controls (U+009B starts a sequence as ESC [).
bool is_c1_control(std::string_view bytes, size_t pos, size_t length) {
  return length == 2 && static_cast<unsigned char>(bytes[pos]) == 0xC2 &&
         static_cast<unsigned char>(bytes[pos + 1]) < 0xA0;
}

void append_hex(std::string& out, unsigned char byte) {
  constexpr const char* digits = "0123456789ABCDEF";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

}  // namespace

size_t utf8_length(std::string_view bytes, size_t pos, size_t end) {
  auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t code_point;
  uint32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > end) return 0;
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[pos + i]);
    if (!is_continuation_byte(next)) return 0;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  bool valid = code_point >= minimum && code_point <= 0x10FFFF &&
               (code_point < 0xD800 || code_point > 0xDFFF);
  return valid ? length : 0;
}

std::string shown_text(std::string_view bytes, SHOWN_BREAKS_TYPE breaks) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t pos = 0; pos < bytes.size();) {
    auto byte = static_cast<unsigned char>(bytes[pos]);
    if (byte == '\n' && breaks == SHOW_BREAKS_KEPT) {
      out += '\n';
      ++pos;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      append_hex(out, byte);
      ++pos;
      continue;
    }
    size_t length = utf8_length(bytes, pos, bytes.size());
    if (length == 0 || is_c1_control(bytes, pos, length)) {
      // Each byte alone: the next may start a sound character.
      append_hex(out, byte);
      ++pos;
      continue;
    }
    out.append(bytes, pos, length);
    pos += length;
  }
  return out;
}
