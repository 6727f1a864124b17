#ifndef GAME_RSCLIB_RSCPORECORD_H
#define GAME_RSCLIB_RSCPORECORD_H

#include <cstdint>
#include <map>
#include <string>

#include "game/rsclib/rscfault.h"

// ---- Import -------------------------------------------------------------
// An import changes a text only when that cannot undo anyone's work. The
// msgid is the source the translation was made from; the import record kept
// beside the resource file holds a checksum of every text an import wrote.
// What the text is now tells who changed it since:
//   the translation itself           nothing to do
//   the msgid, or what the record    only the translation changed: applied
//   says the last import wrote
//   else, and the record shows the   only the resource file changed (another
//   translation unchanged since then tool, or by hand): kept, and reported
//   else                             both changed: a conflict
enum PO_OUTCOME_TYPE : int16_t {
  PO_ALREADY = 0,
  PO_APPLY = 1,
  PO_KEPT = 2,
  PO_CONFLICT = 3,
};

// last_written: the record's checksum for this msgctxt, or null.
PO_OUTCOME_TYPE po_outcome(const std::string& msgid,
                           const std::string& translation,
                           const std::string& current,
                           const uint64_t* last_written);

// The import record's name beside the resource file's.
std::string po_record_name(const std::string& resource_name);

// The import record: msgctxt and checksum by line, after a first line
// "rsctool imported 1".
using PO_RECORD_TYPE = std::map<std::string, uint64_t>;
std::string write_po_record(const PO_RECORD_TYPE& record);
// False with the first fault's line for a file that is no record.
bool parse_po_record(const std::string& bytes, PO_RECORD_TYPE& record,
                     RSC_FAULT_TYPE& error);

#endif
