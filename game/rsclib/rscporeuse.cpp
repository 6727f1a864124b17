/*
 * Fills untranslated entries of a PO file from translated ones with the same msgid, in two passes.
 * The first collects a donor for each msgid and notes disagreement; the second copies the agreed
 * translations into empty entries.
 */
#include "game/rsclib/rscporeuse.h"

#include <map>
#include <string>

namespace {

// A donor's translation, or none where the donors disagree.
struct DONOR_TYPE {
  // Points into po.entries, so that vector must not grow or be reordered while donors is in use.
  const PO_ENTRY_TYPE* first = nullptr;
  bool agree = true;
};

bool is_reusable(const PO_ENTRY_TYPE& entry) {
  // The size test comes before callers read msgstr[0], which would not exist in an entry without a
  // msgstr.
  return !entry.obsolete && !entry.is_header() && !entry.msgid_plural.present &&
         !entry.msgid.text.empty() && entry.msgstr.size() == 1;
}

}  // namespace

PO_REUSE_RESULT_TYPE po_reuse_translations(PO_FILE_TYPE& po, bool mark_fuzzy) {
  std::map<std::string, DONOR_TYPE> donors;
  for (const PO_ENTRY_TYPE& entry : po.entries) {
    if (!is_reusable(entry) || !entry.is_translated()) continue;
    DONOR_TYPE& donor = donors[entry.msgid.text];
    if (donor.first == nullptr) {
      donor.first = &entry;
    } else if (donor.first->msgstr[0].text != entry.msgstr[0].text) {
      // Comparing with the first donor is enough: if each later one equals it, they all agree.
      donor.agree = false;
    }
  }
  PO_REUSE_RESULT_TYPE result;
  // Counts a disputed source even when none of its entries is empty.
  for (const auto& [msgid, donor] : donors) result.differing += !donor.agree;
  for (PO_ENTRY_TYPE& entry : po.entries) {
    if (!is_reusable(entry) || entry.is_fuzzy() ||
        !entry.msgstr[0].text.empty()) {
      continue;
    }
    // A donor is translated and so never one of the entries filled here.
    auto found = donors.find(entry.msgid.text);
    if (found == donors.end() || !found->second.agree) continue;
    const PO_ENTRY_TYPE& donor = *found->second.first;
    entry.msgstr[0].text = donor.msgstr[0].text;
    entry.translator_comments.push_back(
        " Reused from text " +
        (donor.msgctxt.present ? donor.msgctxt.text : std::string("?")) +
        ", which has the same source.");
    if (mark_fuzzy) entry.flags.push_back("fuzzy");
    ++result.filled;
  }
  return result;
}
