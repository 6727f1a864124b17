#include "game/rsclib/rscescape.h"

#include <cstdint>

#include "game/rsclib/rscchars.h"

namespace {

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
