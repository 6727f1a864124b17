#ifndef GAME_RSCLIB_RSCPOPARSE_H
#define GAME_RSCLIB_RSCPOPARSE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/rsclib/rscfault.h"
#include "game/rsclib/rscpo.h"
#include "game/rsclib/rscpoline.h"

// The line parser of PO files, which the reading path (rscporead.h) runs in
// its steps; nothing else needs it.

enum PO_STAGE_TYPE {
  STAGE_NONE,
  STAGE_CONTEXT,
  STAGE_ID,
  STAGE_PLURAL,
  STAGE_STR
};

// One step of the parser's output, in the order the reading meets them: a
// fault, or an entry that ended and is to be checked (its lines from..to
// of the file, the first of them line first_line).
struct PO_EVENT_TYPE {
  bool is_entry = false;
  RSC_FAULT_TYPE fault;
  size_t from = 0;
  size_t to = 0;
  int32_t first_line = 0;
};

// The reader of lines in file order. It runs in one of three roles:
//   the scan    given the facts of every line, it finds where each entry
//               begins and ends, and every fault in a line, without
//               decoding a string: events, in order
//   the decoder given one entry's lines alone, it decodes them into entry
//   the checker given each decoded entry in turn (finish_entry) and the
//               scan's faults (fail), it makes po and the faults
struct PO_PARSER_TYPE {
  PO_PARSER_TYPE(PO_FILE_TYPE& into, std::vector<RSC_FAULT_TYPE>& faults)
      : po(into), errors(faults) {}

  // The whole lines being read, and where they begin in the file.
  std::string_view bytes;
  size_t base = 0;
  PO_FILE_TYPE& po;
  std::vector<RSC_FAULT_TYPE>& errors;

  // The scan's: the facts of the line (when known), its events, and the
  // file's size, where the last entry ends.
  bool scan = false;
  bool facts_known = false;
  PO_LINE_FACTS_TYPE line_facts = 0;
  std::vector<PO_EVENT_TYPE> events;
  size_t file_end = 0;
  bool ended = false;  // every line read: the entry ends at file_end
  size_t entries_ended = 0;
  size_t entry_from = 0;
  // The checker's: the key of the entry it is given, found beforehand.
  const uint64_t* known_key = nullptr;

  PO_ENTRY_TYPE entry;
  bool has_lines = false;  // the entry has any line yet
  PO_STAGE_TYPE stage = STAGE_NONE;
  bool keyword_seen = false;  // it has a keyword line (and its obsolete state)
  bool broken = false;        // a fault in the entry: skipped to the next one
  PO_STRING_TYPE* open_string = nullptr;
  bool open_is_previous = false;
  size_t open_size = 0;  // the bytes of the open string so far
  // The live entries by a checksum of msgctxt and msgid, to find a second
  // one with both the same.
  std::unordered_map<uint64_t, std::vector<size_t>> seen;
  // An escape in the entry made a byte above 0x7F: only then can its
  // strings, joined, be invalid UTF-8 (every line was checked as read).
  bool escaped_high = false;
  bool stopped = false;

  // The line being read.
  int32_t line = 0;
  size_t line_start = 0;
  size_t line_end = 0;

  // The decoder's: lines the scan found sound, whose bytes need no look.
  bool bytes_sound = false;

  bool scanning() const { return scan; }
  int32_t column_of(size_t offset) const;
  void fail(PO_PLACE_TYPE place, std::string message);
  void fail_here(size_t offset, std::string message);
  void reset_entry();
  bool check_string(const PO_STRING_TYPE& text);

  void finish_entry();
  void read_line();
  void start_entry_if_done(bool obsolete_line);
  void read_comment(size_t pos);
  void read_keyword_line(size_t pos, bool obsolete, bool previous);
  bool read_strings(size_t pos, PO_STRING_TYPE& text);
  // Lines that end with a line end, but for the file's last.
  void read_lines(std::string_view lines, size_t lines_base);
  // The next line, without its line end, at line_base in the file.
  void read_one_line(std::string_view text, size_t line_base);
};

// The checksum of an entry's msgctxt and msgid by which the checker finds a
// second entry with both.
uint64_t po_entry_key(const PO_ENTRY_TYPE& entry);

// Hands a reader of lines (the parser, or a taker of facts) the whole lines
// of a file given piece by piece, cut anywhere: only a line that spans two
// pieces is copied.
template <typename LINES_TYPE>
struct PO_LINE_FEEDER_TYPE {
  LINES_TYPE& lines;
  size_t read;          // the file's offset of the next piece
  std::string pending;  // the start of a line whose end is still to come

  void add(std::string_view more) {
    size_t at = read;
    read += more.size();
    if (lines.stopped) return;
    if (!pending.empty()) {
      size_t newline = more.find('\n');
      if (newline == std::string_view::npos) {
        pending.append(more);
        return;
      }
      pending.append(more.substr(0, newline + 1));
      lines.read_lines(pending, at - (pending.size() - newline - 1));
      pending.clear();
      more.remove_prefix(newline + 1);
      at += newline + 1;
    }
    size_t last = more.rfind('\n');
    size_t whole = last == std::string_view::npos ? 0 : last + 1;
    if (whole > 0) lines.read_lines(more.substr(0, whole), at);
    pending.assign(more.substr(whole));
  }
  // The file's last line, which no line end may end.
  void finish() {
    if (!pending.empty() && !lines.stopped) {
      lines.read_lines(pending, read - pending.size());
    }
    pending.clear();
  }
};

#endif
