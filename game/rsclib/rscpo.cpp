#include "game/rsclib/rscpo.h"

#include <algorithm>

bool PO_ENTRY_TYPE::has_flag(const char* flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

bool PO_ENTRY_TYPE::is_header() const {
  return !obsolete && !msgctxt.present && msgid.present && msgid.text.empty();
}

bool PO_ENTRY_TYPE::is_translated() const {
  if (obsolete || is_fuzzy() || msgstr.empty()) return false;
  for (const PO_STRING_TYPE& text : msgstr) {
    if (text.text.empty()) return false;
  }
  return true;
}
