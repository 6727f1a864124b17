/*
 * Turns the lines of a PO file into entries, with the faults met on the way. read_lines or
 * read_one_line sets the current line, and read_line sends it on as a comment or a keyword line.
 * stage holds how far the entry has come, from msgctxt to msgstr, and so decides which keyword may
 * follow. A whole entry is finished when a later line begins another. While scanning() holds,
 * strings are only measured, and entries and faults become events for the checker.
 */
#include "game/rsclib/rscpoparse.h"

#include <functional>
#include <utility>

#include "game/rsclib/rsctext.h"

// Adding present sets an absent msgctxt apart from an empty one. Different entries may still share
// a key, so finish_entry compares the texts too.
uint64_t po_entry_key(const PO_ENTRY_TYPE& entry) {
  return std::hash<std::string>{}(entry.msgctxt.text) * 31 +
         std::hash<std::string>{}(entry.msgid.text) + entry.msgctxt.present;
}

// Counts characters from 1, not bytes: after a two-byte letter at the line's start, offset 2 is
// column 2.
int32_t PO_PARSER_TYPE::column_of(size_t offset) const {
  int32_t column = 1;
  for (size_t i = line_start; i < offset && i < line_end; ++i) {
    if (!is_utf8_continuation(static_cast<unsigned char>(bytes[i]))) {
      ++column;
    }
  }
  return column;
}

// Once stopped, more faults are dropped. Outside a scan, reaching po_max_errors adds one last
// fault, which says that reading stopped.
void PO_PARSER_TYPE::fail(PO_PLACE_TYPE place, std::string message) {
  if (stopped) return;
  if (scanning()) {
    // The checker counts these with its own toward the limit: the scan's
    // alone reach it no sooner than all of them.
    PO_EVENT_TYPE event;
    event.fault = fault_at(place.line, place.column, std::move(message));
    events.push_back(std::move(event));
    stopped = events.size() - entries_ended >= po_max_errors;
    return;
  }
  errors.push_back(fault_at(place.line, place.column, std::move(message)));
  if (errors.size() >= po_max_errors) {
    errors.push_back(fault_at(
        place.line, place.column,
        format_text("%zu faults; reading stopped here", po_max_errors)));
    stopped = true;
  }
}

// A fault in a line spoils its whole entry: broken makes read_line skip the lines that follow, so
// that one mistake does not bring a fault for each of them.
void PO_PARSER_TYPE::fail_here(size_t offset, std::string message) {
  fail({line, column_of(offset)}, std::move(message));
  broken = true;
  open_string = nullptr;
}

// open_string points into entry, so it is cleared whenever entry is replaced.
void PO_PARSER_TYPE::reset_entry() {
  entry = PO_ENTRY_TYPE();
  has_lines = false;
  keyword_seen = false;
  stage = STAGE_NONE;
  broken = false;
  open_string = nullptr;
  escaped_high = false;
}

// Waits for the whole string, since escapes in two pieces may make one letter: "\303" then "\251"
// is valid, "\303" alone is a fault. Without a high escape the look is spared.
bool PO_PARSER_TYPE::check_string(const PO_STRING_TYPE& text) {
  if (!text.present || !escaped_high || is_valid_utf8(text.text)) {
    return true;
  }
  fail(text.keyword, "the string's escapes make invalid UTF-8");
  return false;
}

// Stores the entry if it is sound, and resets the state on every path, so a call with nothing open
// changes nothing that matters.
void PO_PARSER_TYPE::finish_entry() {
  if (broken || !has_lines) {
    reset_entry();
    return;
  }
  if (stage == STAGE_NONE) {
    // Comments that no keyword follows belong to nothing.
    reset_entry();
    return;
  }
  if (scanning()) {
    // Every entry with no fault in its lines is checked by the checker,
    // once decoded. More than the entries and faults it may take cannot
    // all be checked: the reading stops at one of them.
    PO_EVENT_TYPE event;
    event.is_entry = true;
    event.from = entry_from;
    // The extent runs up to the line that began the next entry; after the last line there is none,
    // so it runs to file_end.
    event.to = ended ? file_end : base + line_start;
    event.first_line = entry.place.line;
    events.push_back(std::move(event));
    stopped = ++entries_ended > po_max_entries + po_max_errors;
    reset_entry();
    return;
  }
  bool sound = true;
  if (!entry.msgid.present) {
    fail(entry.place, "an entry without msgid");
    sound = false;
  } else if (entry.msgstr.empty()) {
    fail(entry.msgid.keyword, "msgid without msgstr");
    sound = false;
  }
  for (const PO_STRING_TYPE* text :
       {&entry.previous_msgctxt, &entry.previous_msgid,
        &entry.previous_msgid_plural, &entry.msgctxt, &entry.msgid,
        &entry.msgid_plural}) {
    sound = check_string(*text) && sound;
  }
  for (const PO_STRING_TYPE& text : entry.msgstr) {
    sound = check_string(text) && sound;
  }
  if (sound && !entry.obsolete) {
    std::vector<size_t>& same_key =
        seen[known_key != nullptr ? *known_key : po_entry_key(entry)];
    for (size_t earlier : same_key) {
      const PO_ENTRY_TYPE& first = po.entries[earlier];
      if (first.msgctxt.present == entry.msgctxt.present &&
          first.msgctxt.text == entry.msgctxt.text &&
          first.msgid.text == entry.msgid.text) {
        fail(entry.msgid.keyword,
             format_text("a second entry with this msgctxt and msgid; the "
                         "first is at line %d",
                         first.msgid.keyword.line));
        sound = false;
        break;
      }
    }
    // The size before the push below is the index this entry will get.
    if (sound) same_key.push_back(po.entries.size());
  }
  if (sound) {
    if (po.entries.size() >= po_max_entries) {
      fail(entry.place, format_text("more than %zu entries", po_max_entries));
      stopped = true;
    } else {
      po.entries.push_back(std::move(entry));
    }
  }
  reset_entry();
}

// A comment or keyword line that begins a new entry once the current one has
// its msgstr.
void PO_PARSER_TYPE::start_entry_if_done(bool obsolete_line) {
  // A blank line alone does not end an unbroken entry; the next comment, msgctxt, msgid or #| line
  // does, here, once a msgstr was read.
  if (stage == STAGE_STR) finish_entry();
  if (!has_lines) {
    entry.place = {line, 1};
    entry.obsolete = obsolete_line;
    entry_from = base + line_start;
    has_lines = true;
  }
}

void PO_PARSER_TYPE::read_comment(size_t pos) {
  if (stage != STAGE_NONE && stage != STAGE_STR) {
    fail_here(pos, "a comment inside an entry, before its msgstr");
    return;
  }
  start_entry_if_done(false);
  open_string = nullptr;
  if (scanning()) return;  // the decoder reads what it says
  char kind = pos + 1 < line_end ? bytes[pos + 1] : '\0';
  auto rest_after = [&](size_t skip) {
    size_t from = pos + skip;
    if (from < line_end && bytes[from] == ' ') ++from;
    return std::string(bytes.substr(from, line_end - from));
  };
  if (kind == '.') {
    entry.extracted_comments.push_back(rest_after(2));
  } else if (kind == ':') {
    entry.references.push_back(rest_after(2));
  } else if (kind == ',') {
    // For "#, fuzzy, c-format" this is " fuzzy, c-format", which gives the flags "fuzzy" and
    // "c-format"; a piece of blanks alone is dropped.
    std::string flags(bytes.substr(pos + 2, line_end - pos - 2));
    size_t start = 0;
    while (start <= flags.size()) {
      size_t comma = flags.find(',', start);
      if (comma == std::string::npos) comma = flags.size();
      size_t first = start;
      size_t last = comma;
      while (first < last && po_is_blank(flags[first])) ++first;
      while (last > first && po_is_blank(flags[last - 1])) --last;
      if (last > first)
        entry.flags.push_back(flags.substr(first, last - first));
      start = comma + 1;
    }
  } else {
    entry.translator_comments.push_back(
        std::string(bytes.substr(pos + 1, line_end - pos - 1)));
  }
}

// Quoted strings from pos to the end of the line, appended to text.
bool PO_PARSER_TYPE::read_strings(size_t pos, PO_STRING_TYPE& text) {
  if (scanning() && facts_known) {
    // The line's facts give what its strings come to; the reader of the
    // facts gives the whole line where they fail, or could make the string
    // too long.
    size_t size = line_facts & po_facts_size;
    // open_size holds the size from the string's earlier lines, so the limit is on the joined
    // string, not on each line. If this test fails, the scan below finds the place and message of
    // the fault.
    if ((line_facts & po_facts_bad_strings) == 0 &&
        open_size + size <= po_max_string) {
      open_size += size;
      escaped_high = escaped_high || (line_facts & po_facts_high) != 0;
      return true;
    }
  } else if (text.pieces.empty()) {
    text.first_piece_line = line;
  }
  bool decode = !scanning();
  PO_LINE_FAULT_TYPE fault = po_scan_strings(
      bytes, pos, line_end, open_size, escaped_high,
      decode ? &text.text : nullptr, decode ? &text.pieces : nullptr, base);
  if (fault.at == std::string_view::npos) return true;
  fail_here(fault.at, std::move(fault.message));
  return false;
}

void PO_PARSER_TYPE::read_keyword_line(size_t pos, bool obsolete,
                                       bool previous) {
  PO_KEYWORD_TYPE keyword = po_find_keyword(bytes, pos, line_end);
  pos = keyword.at;
  if (pos >= line_end) {
    if (!previous) return;  // "#~" alone: an empty obsolete line
    fail_here(pos, "a keyword was expected after \"#|\"");
    return;
  }
  bool continuation = keyword.continuation;
  size_t word_end = keyword.strings;
  std::string word(bytes.substr(pos, continuation ? 0 : word_end - pos));
  // A #| line can begin an entry too, as it stands before the msgid it belongs to. The entry is
  // started before the check for mixed lines, so "#~ msgid" after a live msgstr opens a new entry
  // and is no mix.
  bool begins_entry =
      !continuation && (previous || word == "msgctxt" || word == "msgid");
  if (begins_entry) start_entry_if_done(obsolete);
  if (keyword_seen && entry.obsolete != obsolete) {
    fail_here(pos, "an entry that mixes obsolete (#~) and live lines");
    return;
  }
  if (continuation) {
    // A #| string is continued only by #| lines, and after a comment or a fault no string is open.
    if (open_string == nullptr || open_is_previous != previous) {
      fail_here(pos, "a string that follows no keyword");
      return;
    }
    read_strings(pos, *open_string);
    return;
  }
  PO_PLACE_TYPE place{line, column_of(pos)};
  PO_STRING_TYPE* target = nullptr;
  if (previous) {
    if (stage != STAGE_NONE) {
      fail_here(pos, "a previous-source (#|) line after the entry's msgid");
      return;
    }
    if (word == "msgctxt") target = &entry.previous_msgctxt;
    if (word == "msgid") target = &entry.previous_msgid;
    if (word == "msgid_plural") target = &entry.previous_msgid_plural;
    if (target == nullptr) {
      fail_here(pos, "unknown keyword '" + word + "' after \"#|\"");
      return;
    }
    if (target->present) {
      fail_here(pos, "a second #| " + word + " in one entry");
      return;
    }
  } else if (word == "msgctxt" || word == "msgid") {
    if (word == "msgctxt" && stage != STAGE_NONE) {
      fail_here(pos, stage == STAGE_CONTEXT ? "a second msgctxt in one entry"
                                            : "msgctxt after the msgid");
      return;
    }
    if (word == "msgid" && stage != STAGE_NONE && stage != STAGE_CONTEXT) {
      fail_here(pos, "a second msgid before any msgstr");
      return;
    }
    target = word == "msgctxt" ? &entry.msgctxt : &entry.msgid;
    stage = word == "msgctxt" ? STAGE_CONTEXT : STAGE_ID;
  } else if (word == "msgid_plural") {
    if (stage != STAGE_ID) {
      fail_here(pos, "msgid_plural that follows no msgid");
      return;
    }
    target = &entry.msgid_plural;
    stage = STAGE_PLURAL;
  } else if (word == "msgstr") {
    if (entry.msgid_plural.present) {
      fail_here(pos, "a plural entry takes msgstr[0], msgstr[1], ...");
      return;
    }
    if (stage != STAGE_ID) {
      fail_here(pos, stage == STAGE_STR ? "a second msgstr in one entry"
                                        : "msgstr that follows no msgid");
      return;
    }
    entry.msgstr.emplace_back();
    target = &entry.msgstr.back();
    stage = STAGE_STR;
  } else if (word.size() > 8 && word.compare(0, 7, "msgstr[") == 0 &&
             word.back() == ']') {
    // For "msgstr[1]", nine characters long, this takes one character from index 7: "1". It is
    // compared as text with the count of forms so far, so "msgstr[01]" is refused and the forms
    // must come in order from 0.
    std::string number = word.substr(7, word.size() - 8);
    std::string expected = std::to_string(entry.msgstr.size());
    bool in_order = entry.msgid_plural.present &&
                    (stage == STAGE_PLURAL || stage == STAGE_STR) &&
                    number == expected;
    if (!in_order) {
      fail_here(pos, entry.msgid_plural.present
                         ? "expected msgstr[" + expected + "] here"
                         : "msgstr[N] without msgid_plural");
      return;
    }
    // Growing msgstr may move its strings, so the old open_string must not be used; it is set
    // again below.
    entry.msgstr.emplace_back();
    target = &entry.msgstr.back();
    stage = STAGE_STR;
  } else {
    fail_here(pos, "unknown keyword '" + word + "'");
    return;
  }
  // A comment starts its entry as live, so the first keyword line settles the matter, as when "#~
  // msgid" follows "# note".
  if (!keyword_seen) {
    entry.obsolete = obsolete;
    keyword_seen = true;
  }
  target->present = true;
  target->keyword = place;
  open_string = target;
  open_is_previous = previous;
  open_size = 0;
  read_strings(word_end, *target);
}

void PO_PARSER_TYPE::read_line() {
  // Facts, when known, decide alone whether the bytes are looked at; without them the look is
  // spared only if bytes_sound holds.
  bool look =
      facts_known ? (line_facts & po_facts_bad_byte) != 0 : !bytes_sound;
  if (look) {
    PO_LINE_FAULT_TYPE fault = po_find_bad_byte(bytes, line_start, line_end);
    if (fault.at != std::string_view::npos) {
      fail_here(fault.at, std::move(fault.message));
      return;
    }
  }
  PO_LINE_SHAPE_TYPE shape = po_shape_of_line(bytes, line_start, line_end);
  size_t pos = shape.first;
  if (pos >= line_end) {
    // A blank line ends the skipping of a broken entry.
    if (broken) reset_entry();
    // Otherwise a blank line changes nothing, so a quoted string after it still continues the open
    // one.
    return;
  }
  bool comment = bytes[pos] == '#';
  if (broken) {
    // The rest of a broken entry is skipped up to the next comment or blank
    // line, where the next entry begins.
    if (!comment) return;
    reset_entry();
  }
  if (shape.comment) {
    read_comment(pos);
  } else {
    read_keyword_line(shape.after_marks, shape.obsolete, shape.previous);
  }
}

// A file may come in several calls, in order and cut at line ends: line, stage and the open entry
// carry over, and lines_base turns positions into file offsets. The entry open at the end is left
// for finish_entry.
void PO_PARSER_TYPE::read_lines(std::string_view lines, size_t lines_base) {
  bytes = lines;
  base = lines_base;
  for_each_po_line(bytes, base, [this](size_t start, size_t end, size_t) {
    if (stopped) return false;
    ++line;
    line_start = start;
    line_end = end;
    read_line();
    return true;
  });
}

// The text is one line without its line end. line is raised first, so it must hold the number of
// the line before; stopped is not looked at here.
void PO_PARSER_TYPE::read_one_line(std::string_view text, size_t line_base) {
  bytes = text;
  base = line_base;
  ++line;
  line_start = 0;
  line_end = text.size();
  read_line();
}
