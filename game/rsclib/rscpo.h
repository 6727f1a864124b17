#ifndef GAME_RSCLIB_RSCPO_H
#define GAME_RSCLIB_RSCPO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Translation files in the gettext PO format: their entries, as the reader
// (rscporead.h) makes them and the writer (rscpowrite.h) writes them; the
// texts of a resource file as entries are in rscpotext.h.

// Positions count from 1; the column in characters.
struct PO_PLACE_TYPE {
  int32_t line = 0;
  int32_t column = 0;
};

// A keyword's string, joined from its quoted pieces with the escapes
// decoded.
struct PO_STRING_TYPE {
  bool present = false;
  std::string text;
  PO_PLACE_TYPE keyword;  // where the keyword stands
  // The byte offset in the file of each piece's opening quote, and the line
  // of the first: all that po_place_of needs to place any of its bytes, and
  // little memory for a file of many lines.
  std::vector<size_t> pieces;
  int32_t first_piece_line = 0;
};

struct PO_ENTRY_TYPE {
  // Comment texts without their marker: a translator comment keeps all that
  // follows "#"; the others drop one space after "#.", "#:".
  std::vector<std::string> translator_comments;
  std::vector<std::string> extracted_comments;
  std::vector<std::string> references;
  std::vector<std::string> flags;  // "#," split at commas, trimmed
  PO_STRING_TYPE previous_msgctxt;
  PO_STRING_TYPE previous_msgid;
  PO_STRING_TYPE previous_msgid_plural;
  PO_STRING_TYPE msgctxt;
  PO_STRING_TYPE msgid;
  PO_STRING_TYPE msgid_plural;
  // msgstr alone, or msgstr[0], msgstr[1], ... of a plural entry.
  std::vector<PO_STRING_TYPE> msgstr;
  bool obsolete = false;
  PO_PLACE_TYPE place;  // its first line

  bool has_flag(const char* flag) const;
  bool is_fuzzy() const { return has_flag("fuzzy"); }
  // The header: the first live entry with an empty msgid and no msgctxt.
  bool is_header() const;
  // Not obsolete, not fuzzy, and every msgstr filled.
  bool is_translated() const;
};

struct PO_FILE_TYPE {
  std::vector<PO_ENTRY_TYPE> entries;
};

// Reading stops after this many faults; the last one says so.
constexpr size_t po_max_errors = 20;
// More entries than this are refused: a resource file holds at most 1,998
// texts, and a PO keeps obsolete entries besides its live ones.
constexpr size_t po_max_entries = 10000;
// A string longer than this is refused: the longest text, 65,535 bytes each
// written as the longest token, stays well below it.
constexpr size_t po_max_string = 1024 * 1024;
// A larger file is refused before it is read: the longest strings for every
// text, source and translation, fit in it.
constexpr int64_t po_max_file = 512LL * 1024 * 1024;

#endif
