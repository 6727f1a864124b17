#ifndef GAME_RSCLIB_RSCPORECORD_H
#define GAME_RSCLIB_RSCPORECORD_H

#include <cstdint>
#include <map>
#include <string>

#include "game/rsclib/rscfault.h"
#include "game/rsclib/rscmerge.h"

// ---- Import -------------------------------------------------------------
// An import changes a text by the merge rule (rscmerge.h). The msgid is the
// source the translation was made from; the import record kept beside the
// resource file holds a checksum of every text an import wrote. The file's
// text is unchanged while it is the msgid or what the record says the last
// import wrote; the translation is changed against the text the file still
// holds, and once the file changed, unless the record shows it as the last
// import wrote it:
//   the translation itself           nothing to do (PO_ALREADY)
//   the msgid, or what the record    only the translation changed: applied
//   says the last import wrote
//   else, and the record shows the   only the resource file changed (another
//   translation unchanged since then tool, or by hand): kept, and reported
//   else                             both changed: a conflict
using PO_OUTCOME_TYPE = MERGE_FATE_TYPE;
constexpr PO_OUTCOME_TYPE PO_ALREADY = MERGE_UNCHANGED;
constexpr PO_OUTCOME_TYPE PO_APPLY = MERGE_APPLY;
constexpr PO_OUTCOME_TYPE PO_KEPT = MERGE_KEEP;
constexpr PO_OUTCOME_TYPE PO_CONFLICT = MERGE_CONFLICT;

// last_written: the record's checksum for this msgctxt, or null.
PO_OUTCOME_TYPE po_outcome(const std::string& msgid,
                           const std::string& translation,
                           const std::string& current,
                           const uint64_t* last_written);

// The import record's name beside the resource file's.
std::string po_record_name(const std::string& resource_name);

// The import record: for each text an import wrote (by msgctxt), a
// checksum of what it wrote and of the msgid it translated, and the
// Language of the PO last imported. Stored as
//   rsctool imported 2
//   language de                  (when one is known)
//   8751 WRITTEN SOURCE          (checksums, as checksum_hex writes them)
// A record of version 1 ("rsctool imported 1", "8751 WRITTEN") is read as
// one without sources or Language.
struct PO_RECORD_TEXT_TYPE {
  uint64_t written = 0;
  uint64_t source = 0;
  bool has_source = false;
  bool operator==(const PO_RECORD_TEXT_TYPE&) const = default;
};
struct PO_RECORD_TYPE {
  std::string language;
  std::map<std::string, PO_RECORD_TEXT_TYPE> texts;
  bool operator==(const PO_RECORD_TYPE&) const = default;
};
// Written as version 2.
std::string write_po_record(const PO_RECORD_TYPE& record);
// False with the first fault's line for a file that is no record.
bool parse_po_record(const std::string& bytes, PO_RECORD_TYPE& record,
                     RSC_FAULT_TYPE& error);

#endif
