/*
 * Answers the editor page's requests: each handler reads a query or JSON body, works on the edit
 * session, and returns an HTTP status with a JSON body. Reading a request is kept apart from
 * acting on it, so a malformed one is refused before the session is touched. Pending edits lie
 * over the file's entries, and the list, find, text and replace answers show the pending text in
 * place of the file's. Two guards catch a page that is out of date: a checksum of the file's text
 * for single changes, and the session's generation for replaces over the list.
 */
#include "game/rscserve/rscapi.h"

#include <algorithm>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscpowrite.h"
#include "game/rsclib/rscsum.h"
#include "game/rsclib/rsctext.h"
#include "game/rsclib/rscversion.h"
#include "platform/pwork.h"

namespace {

// list shows the start of each text from this many bytes, as rsctool list
// does, cut to this many characters.
constexpr size_t list_start_bytes = 48;
// Also limits what a find shows of the line after its match.
constexpr size_t list_start_chars = 40;
// A find answers for at most this many texts; the page says when it stops.
constexpr size_t max_find_texts = 2000;
// The list shows this many characters of a match's line before the match.
constexpr size_t find_context_chars = 12;
// A find asks this often (in texts) whether a newer one took its place, or
// the server stops: a look costs nanoseconds, while a slow pattern may take
// milliseconds over one text.
constexpr size_t find_check_every = 1;
// The longest number a query gives: "-32768", and a position of the most
// entries a file may hold, fit with room to spare.
constexpr size_t max_query_digits = 7;

SERVE_ANSWER_TYPE refused_with(int32_t status, const std::string& why) {
  return {status, serve_refusal(why)};
}

// A text index from a JSON body: a whole number that fits 16 bits.
bool take_text_index(const SERVE_JSON_TYPE& body, int16_t& text_index) {
  if (!body.is_object() || !body.contains("text_index")) return false;
  const SERVE_JSON_TYPE& value = body["text_index"];
  if (!value.is_number_integer()) return false;
  auto wide = value.get<int64_t>();
  // The range is checked on the wide value, before narrowing: 40000 is refused here, where a bare
  // cast would turn it into -25536, the index of another text.
  if (wide < INT16_MIN || wide > INT16_MAX) return false;
  text_index = static_cast<int16_t>(wide);
  return true;
}

// A whole number between low and high from the query's parameter.
bool take_query_index(const SERVE_QUERY_TYPE& query, const char* name,
                      int64_t low, int64_t high, int64_t& value) {
  auto found = query.find(name);
  if (found == query.end()) return false;
  const std::string& text = found->second;
  // The length limit counts the sign too, and keeps the sum below far from overflowing 64 bits.
  if (text.empty() || text.size() > max_query_digits) return false;
  int64_t sign = 1;
  size_t pos = 0;
  if (text[0] == '-') {
    sign = -1;
    pos = 1;
  }
  // A lone minus sign has no digits and is refused rather than read as 0.
  if (pos == text.size()) return false;
  int64_t number = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return false;
    number = number * 10 + (text[pos] - '0');
  }
  // The value is stored before its range is tested, so a caller must not use it after a false
  // return; serve_read_text_query overwrites its position in that case.
  value = sign * number;
  return value >= low && value <= high;
}

// A parameter's value, or empty.
std::string query_value(const SERVE_QUERY_TYPE& query, const char* name) {
  auto found = query.find(name);
  return found == query.end() ? "" : found->second;
}

// At most most_chars characters of text, from its start or its end.
std::string some_chars(const std::string& text, size_t most_chars,
                       bool from_end) {
  size_t chars = 0;
  if (from_end) {
    for (size_t pos = text.size(); pos > 0; --pos) {
      if ((static_cast<unsigned char>(text[pos - 1]) & 0xC0) == 0x80) continue;
      if (++chars > most_chars) return text.substr(pos);
    }
    return text;
  }
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. The cut falls on
  // the first byte of the character after the last one wanted, so no character is split.
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if ((static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) continue;
    if (++chars > most_chars) return text.substr(0, pos);
  }
  return text;
}

const char* edit_kind_name(EDIT_KIND_TYPE kind) {
  switch (kind) {
    case EDIT_ADD:
      return "add";
    case EDIT_REMOVE:
      return "remove";
    default:
      return "replace";
  }
}

SERVE_JSON_TYPE error_json(const RSC_FAULT_TYPE& error) {
  return {{"line", error.line},
          {"column", error.column},
          {"message", error.message}};
}

// The first line of a text's start that has text, for the list: a text
// that begins with a line break is shown by its first words.
std::string first_line(const std::string& start) {
  // Leading blank lines are dropped but the indent of the first line with words is kept: a decoded
  // start of two line breaks, two spaces and Hello has its first word at 4 and the last break
  // before it at 1, so the line starts at 2. A start with nothing but blanks and breaks keeps its
  // first line.
  std::string decoded = find_decode(start);
  size_t words = decoded.find_first_not_of(" \n");
  size_t line_start = words == std::string::npos
                          ? 0
                          : decoded.rfind('\n', words) + 1;  // npos + 1: 0
  decoded.erase(0, line_start);
  size_t end = decoded.find('\n');
  // A line break after the shown line counts as a cut as well, so the ellipsis also tells that
  // more lines follow.
  bool cut = end != std::string::npos;
  if (cut) decoded.resize(end);
  size_t chars = 0;
  for (size_t pos = 0; pos < decoded.size(); ++pos) {
    if ((static_cast<unsigned char>(decoded[pos]) & 0xC0) == 0x80) continue;
    if (++chars > list_start_chars) {
      decoded.resize(pos);
      cut = true;
      break;
    }
  }
  return cut ? decoded + "\xE2\x80\xA6" : decoded;  // an ellipsis
}

// Byte offsets of a UTF-8 text as UTF-16 units, asked in rising order: one
// walk of the text for all of them.
class UTF16_PLACES_TYPE {
 public:
  // Keeps a reference, so the text must outlive this object and stay unchanged while places are
  // asked.
  explicit UTF16_PLACES_TYPE(const std::string& text) : bytes(text) {}
  size_t at(size_t offset) {
    // The walk resumes where the last call stopped and never turns back; an offset lower than an
    // earlier one would get the earlier answer. For the bytes of a, é, an emoji and b (1, 2, 4 and
    // 1 long), offset 3 gives 2 units and offset 7 gives 4. An offset past the end gives the
    // length of the whole text.
    for (; walked < offset && walked < bytes.size(); ++walked) {
      auto byte = static_cast<unsigned char>(bytes[walked]);
      if ((byte & 0xC0) == 0x80) continue;     // inside a character
      units += (byte & 0xF8) == 0xF0 ? 2 : 1;  // past U+FFFF: a pair
    }
    return units;
  }

 private:
  const std::string& bytes;
  size_t walked = 0;
  size_t units = 0;
};

SERVE_JSON_TYPE preview_json(const std::string& record) {
  SERVE_JSON_TYPE lines = SERVE_JSON_TYPE::array();
  for (const PREVIEW_LINE_TYPE& line : preview_lines(record)) {
    SERVE_JSON_TYPE marks = SERVE_JSON_TYPE::array();
    for (const PREVIEW_MARK_TYPE& mark : line.marks) {
      // The mark's code goes through editor_text, followed by the byte 0xFE, so that the page
      // shows it in the spelling the editor uses. Each mark is sent as a pair of column and
      // spelling.
      std::string code(1, static_cast<char>(mark.code));
      marks.push_back(
          {mark.column, editor_text(code + static_cast<char>(0xFE))});
    }
    lines.push_back({{"text", line.text},
                     {"width", line.width},
                     {"centred", line.centred},
                     {"marks", std::move(marks)}});
  }
  return lines;
}

// Builds one row for each entry of the file, the end marker included, and then one for each
// pending addition the file does not hold. The generation sent along is what serve_replace later
// compares, so a page must send back the one its list came with.
SERVE_JSON_TYPE rows_json(const EDIT_SESSION_TYPE& session) {
  SERVE_JSON_TYPE rows = SERVE_JSON_TYPE::array();
  const std::vector<EDIT_ENTRY_TYPE>& entries = session.entries();
  for (size_t k = 0; k < entries.size(); ++k) {
    const EDIT_ENTRY_TYPE& entry = entries[k];
    SERVE_JSON_TYPE row = {
        {"position", k},
        {"text_index", entry.text_index},
        {"size", entry.size},
        {"end_marker", entry.end_marker},
        {"first", entry.first},
        {"start", entry.end_marker
                      ? ""
                      : first_line(session.record_start(k, list_start_bytes))}};
    // Pending edits are kept by text index, which several entries may share. Only the first of
    // them takes the edit; the others go on showing the file's text.
    const PENDING_EDIT_TYPE* edit = entry.first && !entry.end_marker
                                        ? session.pending_for(entry.text_index)
                                        : nullptr;
    if (edit != nullptr) {
      row["edit"] = edit_kind_name(edit->kind);
      row["stale"] = edit->stale;
      // A removal keeps the size and start of the file's text, so the row still shows what will
      // go.
      if (edit->kind != EDIT_REMOVE) {
        row["size"] = edit->record.size();
        row["start"] = first_line(edit->record.substr(0, list_start_bytes));
      }
    }
    rows.push_back(std::move(row));
  }
  for (const PENDING_EDIT_TYPE& edit : session.pending()) {
    // An addition whose index the file holds as well already had its edit shown in the loop above,
    // and a second row would list the text twice.
    if (edit.kind != EDIT_ADD || session.text_position(edit.text_index) >= 0) {
      continue;
    }
    rows.push_back(
        {{"position", -1},
         {"text_index", edit.text_index},
         {"size", edit.record.size()},
         {"end_marker", false},
         {"first", true},
         {"start", first_line(edit.record.substr(0, list_start_bytes))},
         {"edit", "add"},
         {"stale", edit.stale}});
  }
  return {{"generation", session.generation()}, {"rows", std::move(rows)}};
}

}  // namespace

std::string serve_dump(const SERVE_JSON_TYPE& body) {
  // Bytes that are not valid UTF-8 become replacement characters; with the default handler the
  // dump would throw and the whole answer would be lost.
  return body.dump(-1, ' ', false, SERVE_JSON_TYPE::error_handler_t::replace);
}

SERVE_JSON_TYPE serve_refusal(const std::string& why) {
  return {{"error", why}};
}

std::string serve_base_of(const EDIT_SESSION_TYPE& session,
                          int16_t text_index) {
  // The checksum is of the file's text, not of a pending edit, so editing the same text repeatedly
  // does not make its base outdated. A text the file lacks has the empty base, which is also what
  // serve_read_change makes of a null one.
  int32_t position = session.text_position(text_index);
  if (position < 0) return "";
  return checksum_hex(
      text_checksum(session.record_at(static_cast<size_t>(position))));
}

// The number of entries includes the end marker, so it is one more than the number of texts a find
// walks in the file.
SERVE_JSON_TYPE serve_state_json(const EDIT_SESSION_TYPE& session) {
  return {{"file", session.file_name()},
          {"generation", session.generation()},
          {"size", session.file_size()},
          {"entries", session.entries().size()},
          {"pending", session.pending().size()},
          {"changed_on_disk", session.changed_on_disk()},
          {"max_entries", rsc_max_file_entries}};
}

std::string serve_texts_json(const EDIT_SESSION_TYPE& session) {
  return serve_dump(rows_json(session));
}

SERVE_JSON_TYPE serve_pending_json(const EDIT_SESSION_TYPE& session) {
  SERVE_JSON_TYPE edits = SERVE_JSON_TYPE::array();
  for (const PENDING_EDIT_TYPE& edit : session.pending()) {
    // The diff starts from the text the edit was made on, not from the file as it is now, so a
    // stale edit still shows just its own changes. An addition has nothing before it and a removal
    // nothing after it.
    std::string before =
        edit.kind == EDIT_ADD ? "" : editor_text(edit.base_record);
    std::string after =
        edit.kind == EDIT_REMOVE ? "" : editor_text(edit.record);
    SERVE_JSON_TYPE diff = SERVE_JSON_TYPE::array();
    for (const DIFF_LINE_TYPE& line : diff_lines(before, after)) {
      diff.push_back({std::string(1, line.op), line.text});
    }
    edits.push_back({{"text_index", edit.text_index},
                     {"kind", edit_kind_name(edit.kind)},
                     {"stale", edit.stale},
                     {"diff", std::move(diff)}});
  }
  return {{"edits", std::move(edits)}};
}

std::string serve_pending_po(const EDIT_SESSION_TYPE& session,
                             size_t& skipped) {
  // A PO entry pairs an original with its translation, and only a replacement has both: the base
  // record becomes the msgid and the pending record the msgstr. Additions and removals are left
  // out and counted in skipped, so the caller can report them.
  PO_FILE_TYPE po;
  PO_HEADER_INFO_TYPE info;
  info.project = session.file_name();
  info.generator = rsctool_version_text;
  info.template_file = false;
  po.entries.push_back(po_header_entry(info));
  skipped = 0;
  for (const PENDING_EDIT_TYPE& edit : session.pending()) {
    if (edit.kind != EDIT_REPLACE) {
      ++skipped;
      continue;
    }
    PO_ENTRY_TYPE entry;
    entry.msgctxt.present = true;
    entry.msgctxt.text = po_context(edit.text_index, 1);
    entry.msgid.present = true;
    entry.msgid.text = po_text_of_record(edit.base_record);
    PO_STRING_TYPE translated;
    translated.present = true;
    translated.text = po_text_of_record(edit.record);
    entry.msgstr.push_back(std::move(translated));
    po.entries.push_back(std::move(entry));
  }
  return write_po(po);
}

SERVE_FIND_QUERY_TYPE serve_read_find_query(const SERVE_QUERY_TYPE& query) {
  SERVE_FIND_QUERY_TYPE find;
  find.options.ignore_case = query_value(query, "icase") == "1";
  find.options.regex = query_value(query, "regex") == "1";
  find.pattern = query_value(query, "q");
  return find;
}

SERVE_ANSWER_TYPE serve_find(const EDIT_SESSION_TYPE& session,
                             const SERVE_FIND_QUERY_TYPE& find,
                             const std::function<bool()>& superseded) {
  // Looks through the file's texts in order and then the pending additions, giving at most one
  // match for each text. A pattern that cannot be prepared is the request's fault and is answered
  // with 400 before any text is read.
  TEXT_SEARCH_TYPE search;
  std::string error;
  if (!search.prepare(find.pattern, find.options, error)) {
    return refused_with(400, error);
  }
  SERVE_JSON_TYPE found = SERVE_JSON_TYPE::array();
  bool cut = false;
  bool given_up = false;
  size_t looked = 0;
  auto look = [&](int64_t position, int16_t text_index,
                  const std::string& record) {
    if (cut || given_up) return;
    // The limit is noticed at the next text to be looked at, so cut means that texts were left
    // unsearched, not that another match is known. When the 2000th match lies in the very last
    // text, cut stays false.
    if (found.size() >= max_find_texts) {
      cut = true;
      return;
    }
    // Asked before the text is searched, the first one included; an empty function means that
    // nothing can take this find's place.
    if (looked++ % find_check_every == 0 && superseded != nullptr &&
        superseded()) {
      given_up = true;
      return;
    }
    // The first line with a match holds the text's first match, shown in
    // the list with a little of the line around it.
    search.search_lines(record, [&](const FIND_LINE_TYPE& line) {
      const FIND_MARK_TYPE& mark = line.marks.front();
      found.push_back(
          {{"position", position},
           {"text_index", text_index},
           {"line", line.line},
           {"column", mark.column},
           {"before", some_chars(line.text.substr(0, mark.begin),
                                 find_context_chars, true)},
           {"match", line.text.substr(mark.begin, mark.end - mark.begin)},
           {"after",
            some_chars(line.text.substr(mark.end), list_start_chars, false)}});
      // Returning false ends the walk of this text's lines, which keeps one match to a text and
      // lets the size of found count texts.
      return false;
    });
  };
  const std::vector<EDIT_ENTRY_TYPE>& entries = session.entries();
  // The last entry is the end marker and has no text. Adding to k instead of subtracting from the
  // size keeps an empty list from wrapping around to a huge bound.
  for (size_t k = 0; k + 1 < entries.size(); ++k) {
    const PENDING_EDIT_TYPE* edit =
        entries[k].first ? session.pending_for(entries[k].text_index) : nullptr;
    // A text about to be removed is not found, as the user already counts it as gone.
    if (edit != nullptr && edit->kind == EDIT_REMOVE) continue;
    look(static_cast<int64_t>(k), entries[k].text_index,
         edit != nullptr ? edit->record : session.record_at(k));
  }
  for (const PENDING_EDIT_TYPE& edit : session.pending()) {
    if (edit.kind == EDIT_ADD && session.text_position(edit.text_index) < 0) {
      look(-1, edit.text_index, edit.record);
    }
  }
  // Tested before the time limit, since a find that was replaced has no reader for its error.
  // Either way the matches found so far are dropped, so a partial list is never passed off as a
  // full one.
  if (given_up) {
    return refused_with(409, "a newer find of this page took its place");
  }
  if (search.out_of_time()) {
    return refused_with(422,
                        "the find was stopped: " + search.out_of_time_reason());
  }
  return {200, {{"matches", std::move(found)}, {"cut", cut}}};
}

bool serve_read_text_query(const EDIT_SESSION_TYPE& session,
                           const SERVE_QUERY_TYPE& query,
                           SERVE_TEXT_QUERY_TYPE& text, std::string& refused) {
  // A position wins over an index, because an index shared by several entries cannot name the
  // later ones. A position that is absent or out of range falls back to the index, and the request
  // is refused when neither can be read.
  int64_t wanted = 0;
  int64_t position = -1;
  const std::vector<EDIT_ENTRY_TYPE>& entries = session.entries();
  if (take_query_index(query, "position", 0,
                       static_cast<int64_t>(entries.size()) - 1, position)) {
    wanted = entries[static_cast<size_t>(position)].text_index;
  } else if (take_query_index(query, "index", INT16_MIN, INT16_MAX, wanted)) {
    // Negative when the file lacks the text. That is no error here, as the text may be a pending
    // addition; serve_text decides.
    position = session.text_position(static_cast<int16_t>(wanted));
  } else {
    refused = "name a text by index or position";
    return false;
  }
  text.text_index = static_cast<int16_t>(wanted);
  text.position = position;
  return true;
}

SERVE_ANSWER_TYPE serve_text(const EDIT_SESSION_TYPE& session,
                             const SERVE_QUERY_TYPE& query) {
  SERVE_TEXT_QUERY_TYPE wanted;
  std::string refused;
  if (!serve_read_text_query(session, query, wanted, refused)) {
    return refused_with(400, refused);
  }
  int16_t text_index = wanted.text_index;
  int64_t position = wanted.position;
  const std::vector<EDIT_ENTRY_TYPE>& entries = session.entries();
  // Looked up by index, so for a second entry with the same index this is the first entry's edit.
  // The cases below therefore test for the end marker and for second entries before they look at
  // the edit.
  const PENDING_EDIT_TYPE* edit = session.pending_for(text_index);
  SERVE_JSON_TYPE body = {{"text_index", text_index}, {"position", position}};
  bool in_file = position >= 0;
  const EDIT_ENTRY_TYPE* entry =
      in_file ? &entries[static_cast<size_t>(position)] : nullptr;
  if (entry != nullptr && entry->end_marker) {
    body["editable"] = false;
    body["reason"] = "the end marker has no text";
    body["editor_text"] = "";
  } else if (entry != nullptr && !entry->first) {
    body["editable"] = false;
    body["reason"] =
        "a second entry with this text index: only the first can be changed";
    body["editor_text"] =
        editor_text(session.record_at(static_cast<size_t>(position)));
  } else if (in_file && edit != nullptr && edit->kind == EDIT_REMOVE) {
    body["editable"] = false;
    body["reason"] = "removed when you save; revert the removal to edit it";
    body["editor_text"] =
        editor_text(session.record_at(static_cast<size_t>(position)));
  } else if (in_file || edit != nullptr) {
    // Reached for a first entry, edited or not, and for an addition the file lacks; the page gets
    // the text with its pending edit applied.
    std::string record;
    session.current_record(text_index, record);
    body["editable"] = true;
    body["editor_text"] = editor_text(record);
  } else {
    return refused_with(404,
                        format_text("the file holds no text %d", text_index));
  }
  // The text as the file holds it, sent beside the edited one so the page can compare them; null
  // for an addition, which has none.
  body["file_text"] = in_file ? SERVE_JSON_TYPE(editor_text(session.record_at(
                                    static_cast<size_t>(position))))
                              : SERVE_JSON_TYPE(nullptr);
  // The base is what the page sends back with its change. For a text outside the file it is null,
  // which serve_read_change reads as empty and serve_base_of answers as empty, so the two agree
  // until the file gains such a text.
  bool changeable = entry != nullptr && entry->first && !entry->end_marker;
  body["base"] = changeable
                     ? SERVE_JSON_TYPE(serve_base_of(session, text_index))
                     : SERVE_JSON_TYPE(nullptr);
  body["edit"] = edit != nullptr ? SERVE_JSON_TYPE(edit_kind_name(edit->kind))
                                 : SERVE_JSON_TYPE(nullptr);
  body["stale"] = edit != nullptr && edit->stale;
  // A stale edit is judged against the text it was made on.
  body["original_text"] = edit != nullptr && edit->stale
                              ? SERVE_JSON_TYPE(editor_text(edit->base_record))
                              : SERVE_JSON_TYPE(nullptr);
  return {200, std::move(body)};
}

SERVE_ANSWER_TYPE serve_draft(const std::string& body) {
  // Parsing without exceptions gives a discarded value for malformed JSON, which the next test
  // turns into a refusal.
  SERVE_JSON_TYPE json = SERVE_JSON_TYPE::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("text") ||
      !json["text"].is_string()) {
    return refused_with(400, "send {\"text\": the text} as JSON");
  }
  const std::string text = json["text"].get<std::string>();
  LOSSLESS_DRAFT_TYPE draft;
  // The editor's form lacks the lossless file's last line end.
  bool whole = lossless_read_draft(text + "\n", CHARSET_CP437,
                                   serve_draft_faults, draft);
  // Walks the text as the page sent it, without the line end added for the reader; a piece that
  // reaches into that line end is clamped to the end of the text.
  UTF16_PLACES_TYPE places(text);
  // Indexed by the piece's kind, so the names must stay in the order of that enumeration's values.
  static const char* const kinds[] = {"code", "unknown", "fault"};
  SERVE_JSON_TYPE spans = SERVE_JSON_TYPE::array();
  std::vector<SERVE_JSON_TYPE> fault_places(draft.faults.size());
  // The pieces must come in rising order without overlap, since places only walks forward; for the
  // same reason from is asked before to.
  for (const LOSSLESS_PIECE_TYPE& piece : draft.pieces) {
    size_t from = places.at(piece.begin);
    size_t to = places.at(piece.end);
    spans.push_back({{"kind", kinds[piece.kind]}, {"from", from}, {"to", to}});
    // A negative number means the piece has no fault; otherwise it is the fault's place in
    // draft.faults, and the piece's span becomes the fault's span.
    if (piece.fault >= 0) {
      fault_places[static_cast<size_t>(piece.fault)] = {from, to};
    }
  }
  SERVE_JSON_TYPE faults = SERVE_JSON_TYPE::array();
  for (size_t k = 0; k < draft.faults.size(); ++k) {
    SERVE_JSON_TYPE fault = error_json(draft.faults[k]);
    // A fault that no piece points to keeps its line and column but gets null for both ends, so
    // the page has nothing to underline.
    bool placed = !fault_places[k].is_null();
    fault["from"] = placed ? fault_places[k][0] : SERVE_JSON_TYPE(nullptr);
    fault["to"] = placed ? fault_places[k][1] : SERVE_JSON_TYPE(nullptr);
    faults.push_back(std::move(fault));
  }
  // A faulty draft is still answered with 200: the faults are the result the page asked for, and
  // the preview shows what could be read.
  return {200,
          {{"whole", whole},
           {"faults", std::move(faults)},
           {"cut", draft.cut},
           {"spans", std::move(spans)},
           {"size", draft.record.size()},
           {"max_size", rsc_max_record},
           {"lines", preview_json(draft.record)}}};
}

bool serve_read_change(SERVE_CHANGE_KIND_TYPE kind, const std::string& body,
                       SERVE_CHANGE_TYPE& change, std::string& refused) {
  SERVE_JSON_TYPE json = SERVE_JSON_TYPE::parse(body, nullptr, false);
  int16_t text_index = 0;
  // take_text_index also refuses a body that is not an object, so the lookups by name below can
  // rely on having one.
  if (json.is_discarded() || !take_text_index(json, text_index)) {
    refused = "send {\"text_index\": N, ...} as JSON";
    return false;
  }
  bool with_text = kind == SERVE_CHANGE_EDIT || kind == SERVE_CHANGE_ADD;
  if (with_text && (!json.contains("text") || !json["text"].is_string())) {
    refused = "send the text as a string";
    return false;
  }
  change.kind = kind;
  change.text_index = text_index;
  change.text = with_text ? json["text"].get<std::string>() : "";
  // The base has three states. Left out, it stays unset and serve_change makes no check; null
  // becomes the empty base, claiming that the file holds no such text; a string is the checksum
  // the page was given.
  change.base.reset();
  if (json.contains("base")) {
    if (json["base"].is_null()) {
      change.base = "";
    } else if (json["base"].is_string()) {
      change.base = json["base"].get<std::string>();
    } else {
      refused = "send the base as a string or null";
      return false;
    }
  }
  return true;
}

SERVE_ANSWER_TYPE serve_change(EDIT_SESSION_TYPE& session,
                               SERVE_CHANGE_KIND_TYPE kind,
                               const std::string& body) {
  SERVE_CHANGE_TYPE change;
  std::string refused;
  if (!serve_read_change(kind, body, change, refused)) {
    return refused_with(400, refused);
  }
  int16_t text_index = change.text_index;
  // Compared before anything is changed. If a page opened an addition with a null base and a
  // reload then brought in a file that holds this text, the empty base no longer equals the
  // checksum and the change gets 409 instead of covering the new text.
  if (change.base.has_value() &&
      *change.base != serve_base_of(session, text_index)) {
    return {409,
            {{"error",
              format_text("text %d is no longer the text this change was made "
                          "on; open it again",
                          text_index)},
             {"text_index", text_index}}};
  }
  RSC_FAULT_TYPE error;
  bool done = false;
  switch (change.kind) {
    case SERVE_CHANGE_ADD:
      // An addition must not land on a text that exists in the file or as a pending edit, a
      // pending removal included. Past this test, adding and editing are the same call, hence the
      // fall through.
      if (session.text_position(text_index) >= 0 ||
          session.pending_for(text_index) != nullptr) {
        error.message =
            format_text("text %d exists; open it to change it", text_index);
        break;
      }
      [[fallthrough]];
    case SERVE_CHANGE_EDIT:
      // The kind is tested again because an addition falls through to here; for it the case above
      // has already ruled out a pending edit.
      if (const PENDING_EDIT_TYPE* edit = session.pending_for(text_index);
          change.kind == SERVE_CHANGE_EDIT && edit != nullptr &&
          edit->kind == EDIT_REMOVE) {
        // Never a removal turned into a replacement unasked.
        error.message = format_text(
            "text %d is removed when you save; revert the removal to edit it",
            text_index);
        break;
      }
      done = session.set_text(text_index, change.text, error);
      break;
    case SERVE_CHANGE_REMOVE:
      done = session.remove_text(text_index, error);
      break;
    // Reverting and keeping report just success or failure, so their messages are set here; the
    // other changes fill in the fault themselves.
    case SERVE_CHANGE_REVERT:
      done = session.revert(text_index);
      if (!done) error.message = "nothing to revert";
      break;
    case SERVE_CHANGE_KEEP:
      done = session.keep(text_index);
      if (!done) error.message = "nothing to keep";
      break;
  }
  if (!done) {
    // The error here is an object with line, column and message, so the page can point into the
    // text, while the 400 and 409 answers above carry a plain string. A page must be ready for
    // both.
    return {422, {{"error", error_json(error)}, {"text_index", text_index}}};
  }
  return {200, {{"ok", true}, {"state", serve_state_json(session)}}};
}

bool serve_read_replace(const std::string& body, SERVE_REPLACE_TYPE& replace,
                        std::string& refused) {
  SERVE_JSON_TYPE json = SERVE_JSON_TYPE::parse(body, nullptr, false);
  // Set ahead so that the plain false returns below carry this message; the more specific refusals
  // overwrite it, and success clears it.
  refused =
      "send {\"find\": F, \"with\": W, \"texts\": [N, ...], "
      "\"generation\": G} as JSON";
  if (json.is_discarded() || !json.is_object()) return false;
  auto is_string = [&json](const char* name) {
    return json.contains(name) && json[name].is_string();
  };
  if (!is_string("find") || !is_string("with") || !json.contains("texts") ||
      !json["texts"].is_array() || !json.contains("generation") ||
      !json["generation"].is_number_integer()) {
    return false;
  }
  replace = SERVE_REPLACE_TYPE();
  replace.find = json["find"].get<std::string>();
  replace.with = json["with"].get<std::string>();
  replace.generation = json["generation"].get<int64_t>();
  for (const SERVE_JSON_TYPE& value : json["texts"]) {
    int16_t text_index = 0;
    // The bare number is wrapped in an object to pass through the same type and range check as a
    // single change's index. One bad index refuses the whole request.
    if (!take_text_index({{"text_index", value}}, text_index)) return false;
    replace.texts.push_back(text_index);
  }
  const struct {
    const char* name;
    bool* flag;
  } flags[] = {{"ignore_case", &replace.options.ignore_case},
               {"regex", &replace.options.regex},
               {"whole_word", &replace.options.whole_word},
               {"skip_refused", &replace.skip_refused}};
  // These flags are optional: one left out keeps the default of the fresh SERVE_REPLACE_TYPE, and
  // one that is present must be a real boolean, so 1 or "true" is refused.
  for (const auto& flag : flags) {
    if (!json.contains(flag.name)) continue;
    if (!json[flag.name].is_boolean()) {
      refused = format_text("send %s as true or false", flag.name);
      return false;
    }
    *flag.flag = json[flag.name].get<bool>();
  }
  // The presence of from is what makes this a single Replace. It is a place within one text, so it
  // has no meaning with several texts or none.
  if (json.contains("from")) {
    if (!json["from"].is_number_unsigned() || replace.texts.size() != 1) {
      refused =
          "send from as a whole number of 0 or more, with one text index in "
          "texts";
      return false;
    }
    replace.single = true;
    replace.from = json["from"].get<size_t>();
  }
  refused.clear();
  return true;
}

namespace {

// The replace's plan over the named texts as the page shows them, in the
// list's order: the file's entries, then the pending additions; a named
// text index the session holds no text of is refused. The texts are
// replaced and checked in parts at once, each part writing only its own
// texts' slots; a part that runs out of memory fails the request as the
// server's own thread would.
// A single Replace takes one match of the first entry's text, the one the
// page edits.
void plan_session_replace(const EDIT_SESSION_TYPE& session,
                          const TEXT_REPLACE_TYPE& replace,
                          const TEXT_CHECK_TYPE& check,
                          const SERVE_REPLACE_TYPE& wanted,
                          REPLACE_PLAN_TYPE& plan) {
  const std::vector<int16_t>& texts = wanted.texts;
  REPLACE_RANGE_TYPE range;
  // One match from the given place on; otherwise the range keeps its default.
  if (wanted.single) range = {wanted.from, 1};
  struct SOURCE_TYPE {
    int32_t position;  // in the file, or -1
    int16_t text_index;
    // Points into the session's pending edits, so the session must not change until the parts have
    // finished.
    const std::string* pending;  // the pending text, or null
    bool first;
  };
  // A set, so a text index named twice is still planned once. The copy in unheld loses each index
  // that turns up, and what remains at the end is refused.
  std::set<int16_t> named(texts.begin(), texts.end());
  std::set<int16_t> unheld = named;
  std::vector<SOURCE_TYPE> sources;
  const std::vector<EDIT_ENTRY_TYPE>& entries = session.entries();
  for (size_t k = 0; k + 1 < entries.size(); ++k) {
    int16_t text_index = entries[k].text_index;
    if (named.count(text_index) == 0) continue;
    // Struck off before the test for a removal: a text pending removal is held by the session, so
    // it is passed over quietly and not reported as missing.
    unheld.erase(text_index);
    if (wanted.single && !entries[k].first) continue;
    // A later entry with the same index is planned on the file's own text, since the pending edit
    // belongs to the first; source.first tells plan_replace_text which kind it has.
    const PENDING_EDIT_TYPE* edit =
        entries[k].first ? session.pending_for(text_index) : nullptr;
    if (edit != nullptr && edit->kind == EDIT_REMOVE) continue;
    sources.push_back({static_cast<int32_t>(k), text_index,
                       edit != nullptr ? &edit->record : nullptr,
                       entries[k].first});
  }
  for (const PENDING_EDIT_TYPE& edit : session.pending()) {
    if (edit.kind == EDIT_ADD && named.count(edit.text_index) != 0 &&
        session.text_position(edit.text_index) < 0) {
      unheld.erase(edit.text_index);
      sources.push_back({-1, edit.text_index, &edit.record, true});
    }
  }
  size_t count = sources.size();
  std::vector<REPLACE_TEXT_TYPE> slots(count);
  // A vector of char and not of bool: the latter packs its flags into shared bytes, and parts
  // writing neighbouring flags at once would race.
  std::vector<char> touched(count, 0);
  // Up to four parts for each thread evens out slow and quick texts, with no more parts than
  // texts. At least one part remains, so the divisions below never divide by 0.
  size_t parts = std::max<size_t>(1, std::min(count, pwork_threads() * 4));
  auto job = [&](size_t part) {
    // Each part ends where the next begins, so every text is done exactly once: 10 texts in 4
    // parts are split at 0, 2, 5, 7 and 10.
    for (size_t k = part * count / parts; k < (part + 1) * count / parts; ++k) {
      const SOURCE_TYPE& source = sources[k];
      REPLACE_TEXT_TYPE& text = slots[k];
      text.position = source.position;
      text.text_index = source.text_index;
      std::string own;
      if (source.pending == nullptr) {
        own = session.record_at(static_cast<size_t>(source.position));
      }
      touched[k] = plan_replace_text(
          replace, check, source.pending != nullptr ? *source.pending : own,
          source.first, text, range);
      text.before.clear();  // the edit keeps its own base
    }
    return true;
  };
  if (!pwork_run(parts, job)) throw std::bad_alloc();
  // Merged by one thread after all parts are done, so the plan keeps the list's order and its
  // totals need no lock, whichever part finished first.
  for (size_t k = 0; k < count; ++k) {
    if (touched[k] != 0) plan_add_text(plan, std::move(slots[k]));
  }
  for (int16_t text_index : unheld) {
    REPLACE_TEXT_TYPE text;
    text.position = -1;
    text.text_index = text_index;
    text.refused = true;
    text.refusal =
        fault_at(0, 0, format_text("the file holds no text %d", text_index));
    plan_add_text(plan, std::move(text));
  }
}

SERVE_JSON_TYPE replace_plan_json(const REPLACE_PLAN_TYPE& plan) {
  SERVE_JSON_TYPE changed = SERVE_JSON_TYPE::array();
  SERVE_JSON_TYPE refused = SERVE_JSON_TYPE::array();
  for (const REPLACE_TEXT_TYPE& text : plan.texts) {
    // A refused text is listed with its fault and not among the changed ones. A text without a
    // match is in neither list.
    if (text.refused) {
      SERVE_JSON_TYPE fault = error_json(text.refusal);
      fault["text_index"] = text.text_index;
      refused.push_back(std::move(fault));
      continue;
    }
    if (text.replaced == 0) continue;
    SERVE_JSON_TYPE warnings = SERVE_JSON_TYPE::array();
    for (const CHECK_PROBLEM_TYPE& problem : text.warnings) {
      warnings.push_back(
          {{"line", problem.line}, {"message", problem.message}});
    }
    changed.push_back({{"text_index", text.text_index},
                       {"replaced", text.replaced},
                       {"left", text.left},
                       {"warnings", std::move(warnings)}});
  }
  return {{"texts", plan.changed_texts},
          {"occurrences", plan.occurrences},
          {"left", plan.left},
          {"changed", std::move(changed)},
          {"refused", std::move(refused)}};
}

}  // namespace

SERVE_ANSWER_TYPE serve_replace(EDIT_SESSION_TYPE& session,
                                const std::string& body) {
  // The request passes its checks from cheap to costly, and the session is changed in one call
  // near the end. Each earlier return leaves the session's texts as they were.
  SERVE_REPLACE_TYPE wanted;
  std::string refused;
  if (!serve_read_replace(body, wanted, refused)) {
    return refused_with(400, refused);
  }
  TEXT_REPLACE_TYPE replace;
  RSC_FAULT_TYPE fault;
  if (!replace.prepare(wanted.find, wanted.with, wanted.options, fault)) {
    return refused_with(400, fault.message);
  }
  // The text indexes were picked from a list the page loaded earlier. After another reading of the
  // file the same numbers may stand for other texts, so the page must fetch the list again.
  if (wanted.generation != session.generation()) {
    return refused_with(409,
                        "the list is of an older reading of the file; "
                        "replace again in the list as it is now");
  }
  TEXT_CHECK_TYPE check;
  // Answered with 500 and not 400, since the check does not depend on what the request sent.
  if (!prepare_replace_check(check, fault)) {
    return refused_with(500, fault.message);
  }
  REPLACE_PLAN_TYPE plan;
  plan_session_replace(session, replace, check, wanted, plan);
  // Tested as soon as the plan is made: after a timeout some texts may have been searched only in
  // part, so neither the plan's counts nor its texts can be used.
  if (replace.out_of_time()) {
    return refused_with(
        422, "the replace was stopped: " + replace.out_of_time_reason() +
                 "; nothing was replaced");
  }
  SERVE_JSON_TYPE answer = replace_plan_json(plan);
  for (const REPLACE_TEXT_TYPE& text : plan.texts) {
    if (!wanted.single || text.refused || text.replaced == 0) continue;
    // Tries one more replacement in the new text, from where the last one ended, just to learn
    // whether another match follows; its result is thrown away. This must come before the records
    // are gathered, as that moves text.after out of the plan.
    TEXT_REPLACED_TYPE probe;
    replace.replace(text.after, probe, rsc_max_record, {text.resume, 1});
    answer["next"] = text.resume;
    answer["more"] = probe.replaced > 0;
  }
  // All or nothing unless the page asked to skip refused texts. The answer still carries the plan,
  // so the page can list each refusal and offer to go on without those texts.
  if (plan.refused_texts > 0 && !wanted.skip_refused) {
    answer["error"] =
        format_text("%zu %s refused; nothing was replaced", plan.refused_texts,
                    plan.refused_texts == 1 ? "text is" : "texts are");
    return {422, std::move(answer)};
  }
  std::vector<std::pair<int16_t, std::string>> records;
  for (REPLACE_TEXT_TYPE& text : plan.texts) {
    // Texts without a match are left out, so they gain no pending edit that changes nothing.
    if (!text.refused && text.replaced > 0) {
      records.emplace_back(text.text_index, std::move(text.after));
    }
  }
  // Handed over together, so that a fault leaves no text replaced; the answer then reports the
  // plan's counts along with the error.
  if (!session.set_records(std::move(records), fault)) {
    answer["error"] = fault.message + "; nothing was replaced";
    return {422, std::move(answer)};
  }
  answer["ok"] = true;
  answer["state"] = serve_state_json(session);
  return {200, std::move(answer)};
}

SERVE_ANSWER_TYPE serve_save(EDIT_SESSION_TYPE& session,
                             const std::function<void()>& before_rebuild) {
  std::string message;
  std::vector<std::pair<int16_t, RSC_FAULT_TYPE>> refused;
  SAVE_RESULT_TYPE result = session.save(message, refused, before_rebuild);
  // Indexed by the save's result, so the rows must follow the order of that enumeration, and a new
  // result needs a row here. Having nothing to save is a success.
  static const struct {
    const char* name;
    int32_t status;
  } outcomes[] = {{"done", 200},    {"nothing", 200}, {"conflict", 409},
                  {"refused", 422}, {"failed", 500},  {"locked", 423}};
  SERVE_JSON_TYPE faults = SERVE_JSON_TYPE::array();
  for (const auto& [text_index, error] : refused) {
    SERVE_JSON_TYPE fault = error_json(error);
    fault["text_index"] = text_index;
    faults.push_back(std::move(fault));
  }
  // The state goes out with every outcome, failures included, so the page can bring its counts up
  // to date without asking again.
  return {outcomes[result].status,
          {{"result", outcomes[result].name},
           {"message", message},
           {"refused", std::move(faults)},
           {"state", serve_state_json(session)}}};
}

SERVE_ANSWER_TYPE serve_reload(EDIT_SESSION_TYPE& session,
                               std::shared_ptr<EDIT_SNAPSHOT_TYPE> like) {
  std::string error;
  // The snapshot is handed on to the session and this function's pointer is given up. A failed
  // load also answers with the state, showing the page what the session holds after it.
  if (!session.load(error, std::move(like))) {
    return {500, {{"error", error}, {"state", serve_state_json(session)}}};
  }
  return {200, {{"ok", true}, {"state", serve_state_json(session)}}};
}
