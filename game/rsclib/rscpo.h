#ifndef GAME_RSCLIB_RSCPO_H
#define GAME_RSCLIB_RSCPO_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/rsclib/rscmerge.h"
#include "game/rsclib/rscsum.h"
#include "game/rsclib/rsctext.h"

// Translation files in the gettext PO format, read and written on buffers.
//
// The reader takes what the translators' tools write: strings split over
// many lines, C escapes, every kind of comment, flags, previous msgids
// ("#|"), obsolete entries ("#~"), msgctxt and plural forms. It refuses, with
// the line and column of each fault, anything that is not valid UTF-8, a NUL,
// a string or a file far beyond any text's size, and more entries than any
// resource file could use.
//
// The writer puts each string on one line, or splits it after each "\n"
// behind an empty first line, as the gettext tools do.
//
// A text of the resource file becomes one entry:
//   msgctxt  its text index ("8751"); the n-th entry (n >= 2) of the same
//            index gets "#n" ("8751#2")
//   msgid    the text in the lossless form (tokens for the codes, each line
//            break a "\n", bytes 0x80 and above as their code page 437
//            characters), without the lossless file's final line end
//   msgstr   the translation in the same form, or empty
//   #.       "position P, S bytes, L lines"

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

// Parses a PO file's bytes. True with every entry in file order; false with
// the faults in file order (at most po_max_errors), each with its place, and
// the entries that did parse. A UTF-8 byte order mark at the start is
// skipped; LF and CR LF line ends are read alike.
bool parse_po(std::string_view bytes, PO_FILE_TYPE& po,
              std::vector<RSC_FAULT_TYPE>& errors);

// The same, the file cut into at most parts parts that threads read at
// once wherever that gives the same result; parse_po chooses the count from
// the file's size and the host's processors (pwork_parts).
bool parse_po_parts(std::string_view bytes, size_t parts, PO_FILE_TYPE& po,
                    std::vector<RSC_FAULT_TYPE>& errors);

// The bytes from..to of a file, handed to take in pieces in order; false
// when they cannot all be read. Called by several threads at once, each for
// a range of its own.
using PO_SOURCE_TYPE =
    std::function<bool(int64_t from, int64_t to,
                       const std::function<void(std::string_view)>& take)>;

// A file of size bytes read from source in at most parts parts at once,
// each from a line that begins an entry, through no more memory than the
// source's pieces. True with po exactly as one reader going straight
// through makes it. False where that cannot be known so (a fault anywhere,
// a part that ends inside an entry, the key of an entry in two parts, too
// many entries, a failed read): the file is then to be read straight
// through, which also finds and places its faults.
bool parse_po_in_parts(int64_t size, size_t parts, const PO_SOURCE_TYPE& source,
                       PO_FILE_TYPE& po);

// The same on a file given piece by piece, cut anywhere, so that a large
// file is read through one small buffer: only a line that spans two pieces
// is copied.
class PO_READER_TYPE {
 public:
  PO_READER_TYPE(PO_FILE_TYPE& po, std::vector<RSC_FAULT_TYPE>& errors);
  ~PO_READER_TYPE();
  PO_READER_TYPE(const PO_READER_TYPE&) = delete;
  PO_READER_TYPE& operator=(const PO_READER_TYPE&) = delete;
  // The next bytes of the file.
  void add(std::string_view more);
  // The end of the file; parse_po's result.
  bool finish();

 private:
  struct PARSER_BOX_TYPE;
  std::unique_ptr<PARSER_BOX_TYPE> box;
};

// The place in the file of the byte at offset in a string that was read
// from bytes; the string's keyword for an offset it cannot place.
PO_PLACE_TYPE po_place_of(std::string_view bytes, const PO_STRING_TYPE& text,
                          size_t offset);

// One entry as PO text, followed by an empty line.
std::string write_po_entry(const PO_ENTRY_TYPE& entry);
// Every entry, in order.
std::string write_po(const PO_FILE_TYPE& po);

// A header field's value ("Content-Type"), or empty.
std::string po_header_field(const PO_ENTRY_TYPE& header, const char* name);
// Whether a header's Content-Type names a charset the reader takes as
// UTF-8 (UTF-8 itself or ASCII); true for a header without one.
bool po_header_is_utf8(const PO_ENTRY_TYPE& header);

// ---- Texts as entries --------------------------------------------------

// What the header entry of an export says.
struct PO_HEADER_INFO_TYPE {
  std::string project;        // the resource file's name
  std::string date;           // "2026-12-22 10:05+0000"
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

// The msgid (or msgstr) of a record.
std::string po_text_of_record(const std::string& record);
// The record of a msgid or msgstr; false with the first fault's line and
// column counted inside the text (line 0 for a fault of the whole text).
bool po_record_of_text(const std::string& text, std::string& record,
                       RSC_FAULT_TYPE& error);
// The byte offset in text of a line and column that po_record_of_text gave.
size_t po_text_offset(const std::string& text, int32_t line, int32_t column);

// The entry of a text: its source record and, when it has one, the record of
// its translation. A translation equal to the source stays untranslated; one
// that starts or ends with a line break where the source does not (or the
// other way round) is marked fuzzy, since the gettext tools refuse it as it
// stands.
PO_ENTRY_TYPE po_text_entry(int16_t text_index, int32_t occurrence,
                            int32_t position, const std::string& record,
                            const std::string* translation);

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

// The import record: msgctxt and checksum by line, after a first line
// "rsctool imported 1".
using PO_RECORD_TYPE = std::map<std::string, uint64_t>;
std::string write_po_record(const PO_RECORD_TYPE& record);
// False with the first fault's line for a file that is no record.
bool parse_po_record(const std::string& bytes, PO_RECORD_TYPE& record,
                     RSC_FAULT_TYPE& error);

#endif
