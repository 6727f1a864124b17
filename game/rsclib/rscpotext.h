#ifndef GAME_RSCLIB_RSCPOTEXT_H
#define GAME_RSCLIB_RSCPOTEXT_H

#include <cstdint>
#include <string>
#include <vector>

#include "game/rsclib/rscfault.h"
#include "game/rsclib/rscpo.h"

// The texts of a resource file as PO entries, and the header of an export.
//
// A text of the resource file becomes one entry:
//   msgctxt  its text index ("8751"); the n-th entry (n >= 2) of the same
//            index gets "#n" ("8751#2")
//   msgid    the text in the lossless form (tokens for the codes, each line
//            break a "\n", bytes 0x80 and above as their code page 437
//            characters), without the lossless file's final line end
//   msgstr   the translation in the same form, or empty
//   #.       "position P, S bytes, L lines"
//   #,       c-format where the msgid is_printf_text (rscprintf.h)
//   #:       its msgctxt again, the location the exchange tools match by

// A header field's value ("Content-Type"), or empty.
std::string po_header_field(const PO_ENTRY_TYPE& header, const char* name);
// Whether a header's Content-Type names a charset the reader takes as
// UTF-8 (UTF-8 itself or ASCII); true for a header without one.
bool po_header_is_utf8(const PO_ENTRY_TYPE& header);

// What the header entry of an export says.
struct PO_HEADER_INFO_TYPE {
  std::string project;        // the resource file's name
  std::string date;           // "2026-12-22 10:05+0100"
  std::string language;       // "de"; empty in a template
  std::string generator;      // the program and its version
  bool template_file = true;  // no translation: the placeholders and fuzzy
};
PO_ENTRY_TYPE po_header_entry(const PO_HEADER_INFO_TYPE& info);

// The msgctxt of the n-th entry (from 1) with text_index.
std::string po_context(int16_t text_index, int32_t occurrence);
// The msgctxt of each of the text indexes, in order: the n-th of one index
// gets occurrence n.
std::vector<std::string> po_contexts(const std::vector<int16_t>& text_indexes);
// The reverse of po_context; false for a msgctxt it does not write.
bool parse_po_context(const std::string& context, int16_t& text_index,
                      int32_t& occurrence);

// The msgctxt that a "#:" reference of our export names: the reference
// itself, or as translate-toolkit writes it back ("8751%232" for "8751#2").
// False for a reference that names no text.
bool po_reference_context(const std::string& reference, std::string& context);

// The msgid (or msgstr) of a record.
std::string po_text_of_record(const std::string& record);
// The record of a msgid or msgstr; false with the first fault's line and
// column counted inside the text (line 0 for a fault of the whole text).
bool po_record_of_text(const std::string& text, std::string& record,
                       RSC_FAULT_TYPE& error);
// The same with every fault appended to faults, and origins, as
// lossless_import (rsctext.h) gives them: offsets in text.
bool po_record_of_text(const std::string& text, std::string& record,
                       std::vector<RSC_FAULT_TYPE>& faults, size_t most_faults,
                       std::vector<uint32_t>* origins);
// The byte offset in text of a line and column that po_record_of_text gave.
size_t po_text_offset(const std::string& text, int32_t line, int32_t column);

// The entry of a text: its source record and, when it has one, the record of
// its translation. A translation equal to the source stays untranslated; one
// that starts or ends with a line break where the source does not (or the
// other way round) is marked fuzzy, since the gettext tools refuse it as it
// stands. translation_source, when known, is the record the translation was
// made from (the same text in an older version of the game): a translation
// equal to it is no translation, and one made from another source than
// record is fuzzy, with that source as its previous msgid ("#| msgid"), as
// msgmerge --previous marks it.
PO_ENTRY_TYPE po_text_entry(int16_t text_index, int32_t occurrence,
                            int32_t position, const std::string& record,
                            const std::string* translation,
                            const std::string* translation_source = nullptr);

#endif
