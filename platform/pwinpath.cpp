/*
 * Judges a path by its text alone, without asking the host: the last component's base name is cut
 * out, folded to upper case and compared with the reserved names.
 */
#include "platform/pwinpath.h"

#include <cstring>

namespace {

char fold_ascii(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

}  // namespace

bool pwin_is_device_name(const char* path) {
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '\\' || *at == '/' || *at == ':') name = at + 1;
  }
  // The host ignores an extension and trailing spaces and dots after a
  // device's name.
  size_t length = std::strcspn(name, ". ");
  // In "NUL .txt" the space is skipped and the dot ends the check; in "NUL x" the x makes it an
  // ordinary name.
  for (const char* rest = name + length; *rest != '\0'; ++rest) {
    if (*rest == '.') break;
    if (*rest != ' ') return false;
  }
  std::string base;
  for (size_t i = 0; i < length; ++i) base.push_back(fold_ascii(name[i]));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") {
    return true;
  }
  return base.size() == 4 &&
         (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}
