#ifndef GAME_RSCSERVE_RSCAPI_H
#define GAME_RSCSERVE_RSCAPI_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "game/rsclib/rscedit.h"
#include "game/rsclib/rscfind.h"
#include "game/rsclib/rscreplace.h"

// The editor's JSON API on plain values: each call reads a request's query
// or body against the session and gives the status and the JSON to answer.
// The HTTP module routes each path to one of these under its lock; nothing
// here knows the wire. Every refusal's body is {"error": reason}.
//
// No request names a file: the session's resource file is the only one read
// or written, and it is written only through serve_save.

using SERVE_JSON_TYPE = nlohmann::json;
// A request's query: the first value of each parameter.
using SERVE_QUERY_TYPE = std::map<std::string, std::string>;

struct SERVE_ANSWER_TYPE {
  int32_t status = 200;
  SERVE_JSON_TYPE body;
};

// The text of a JSON answer: compact, with bytes that are no UTF-8 replaced
// by U+FFFD, as no text of the session is trusted to be UTF-8.
std::string serve_dump(const SERVE_JSON_TYPE& body);
// {"error": why}
SERVE_JSON_TYPE serve_refusal(const std::string& why);

// The checksum (checksum_hex of text_checksum) of the snapshot's text of the
// index, the base an edit of it names; empty for a text the file lacks.
std::string serve_base_of(const EDIT_SESSION_TYPE& session, int16_t text_index);

// GET /api/state: the file's name, size and generation, the counts of its
// entries and of the pending edits, whether the file changed on disk since
// it was read (EDIT_SESSION_TYPE::changed_on_disk), and the most entries a
// file may hold.
SERVE_JSON_TYPE serve_state_json(const EDIT_SESSION_TYPE& session);

// GET /api/texts: each entry's position, index, size and the start of its
// text from its first bytes (its first line that has text, with its
// pending edit), then the pending additions, as JSON.
std::string serve_texts_json(const EDIT_SESSION_TYPE& session);

// GET /api/pending: each pending edit with its kind and the diff of its
// lines against the text it was made on.
SERVE_JSON_TYPE serve_pending_json(const EDIT_SESSION_TYPE& session);

// GET /api/pending.po: the page's pending replacements as a PO file that
// `rsctool po import` applies later: each text's entry has the text the
// edit was made on as its msgid (so the import applies it only while the
// file still holds that text) and the new text as its translation.
// Additions and removals have no form there; skipped counts them.
std::string serve_pending_po(const EDIT_SESSION_TYPE& session, size_t& skipped);

// GET /api/find?q=...&icase=1&regex=1: the first match in each text (the
// pending text where there is one), at most 2,000 texts, and whether it
// stopped there; each match by its line and column, with the match and a
// little of its line before and after it; 400 for a pattern that does not
// compile. Matched as the find command matches
// (TEXT_SEARCH_TYPE::search_lines). superseded, when set, is asked now and
// then; once it says true the find stops and answers 409, as a newer find of
// the same page took its place.
struct SERVE_FIND_QUERY_TYPE {
  std::string pattern;
  FIND_OPTIONS_TYPE options;
};
SERVE_FIND_QUERY_TYPE serve_read_find_query(const SERVE_QUERY_TYPE& query);
SERVE_ANSWER_TYPE serve_find(const EDIT_SESSION_TYPE& session,
                             const SERVE_FIND_QUERY_TYPE& find,
                             const std::function<bool()>& superseded = nullptr);

// GET /api/text?position=P or ?index=N: the text in the editor's form, the
// file's own and its base (serve_base_of; null for a text the file lacks),
// whether it can be edited (and why not: a second entry, the end marker, a
// pending removal) and its pending edit, and for a stale edit the text it
// was made on (original_text; else null).
// A position must be one of the file's; an index a whole number that fits
// 16 bits; either at most 7 characters: else 400. 404 for an index that
// neither the file nor a pending addition holds.
struct SERVE_TEXT_QUERY_TYPE {
  int16_t text_index = 0;
  int64_t position = -1;  // in the file, or -1
};
bool serve_read_text_query(const EDIT_SESSION_TYPE& session,
                           const SERVE_QUERY_TYPE& query,
                           SERVE_TEXT_QUERY_TYPE& text, std::string& refused);
SERVE_ANSWER_TYPE serve_text(const EDIT_SESSION_TYPE& session,
                             const SERVE_QUERY_TYPE& query);

// POST /api/draft {"text": T}: the text as the editor holds it, read as
// Apply reads it (parse_editor_text) and kept nowhere: whether it is whole;
// each fault (at most serve_draft_faults, and whether there were more) with
// its line, column, words and place; the place and kind ("code", "unknown"
// or "fault") of each token and fault; the record's size and the most it
// may be; and the preview's lines (preview_lines) of the record as far as
// it could be read, each dropped code by its token. Places are from and to
// in UTF-16 units of the text, as the page's strings count them; a fault
// of the whole text has none. 400 for a body that is no {"text": string}.
constexpr size_t serve_draft_faults = 200;
SERVE_ANSWER_TYPE serve_draft(const std::string& body);

// POST /api/edit, /api/add, /api/remove, /api/revert, /api/keep with
// {"text_index": N} (and "text": the new text, for an edit or an addition),
// and "base": the base of the file's text the change was made on, as
// /api/text gave it (null for a text the file lacked). The page sends it
// with every change; a change without one is made on the session's text.
enum SERVE_CHANGE_KIND_TYPE : int16_t {
  SERVE_CHANGE_EDIT = 0,
  SERVE_CHANGE_ADD = 1,
  SERVE_CHANGE_REMOVE = 2,
  SERVE_CHANGE_REVERT = 3,
  SERVE_CHANGE_KEEP = 4,
};
struct SERVE_CHANGE_TYPE {
  SERVE_CHANGE_KIND_TYPE kind = SERVE_CHANGE_EDIT;
  int16_t text_index = 0;
  std::string text;                 // for an edit or an addition
  std::optional<std::string> base;  // empty: the file lacked the text
};
// Reads a change of the kind from its body: a JSON object whose text_index
// is a whole number that fits 16 bits, with a string text where the kind
// takes one. false with the reason (400) otherwise.
bool serve_read_change(SERVE_CHANGE_KIND_TYPE kind, const std::string& body,
                       SERVE_CHANGE_TYPE& change, std::string& refused);
// The change made on the session: 200 with the new state; 400 for a body
// serve_read_change refuses; 409 when its base is not the session's text
// (the page showed an older one); 422 with the fault's place when the
// session refuses it (or an addition names a text that exists, or an edit
// a text whose removal is pending); nothing changed unless 200.
SERVE_ANSWER_TYPE serve_change(EDIT_SESSION_TYPE& session,
                               SERVE_CHANGE_KIND_TYPE kind,
                               const std::string& body);

// POST /api/replace with {"find": F, "with": W, "texts": [N, ...],
// "generation": G} and, each true or false, "ignore_case", "regex",
// "whole_word" and "skip_refused": every match of F in the texts of the
// named text indexes replaced by W as `rsctool replace` replaces it
// (rscreplace.h), in the text the page shows (the pending one where there
// is one; every entry with the text index, and a pending addition; not a
// pending removal), and each changed text a pending edit, all or none.
// 400 for a body that is not that JSON, or a pattern or a replacement that
// does not compile; 409 when G is not the session's generation (the page
// lists an older reading of the file); 422, nothing changed, when a text is
// refused (its new text breaks a limit, it is not the first entry with its
// text index, or the session holds no text of the index) unless
// skip_refused is set; else 200 with the new state. Every answer but a 400
// and a 409 holds the counts (changed "texts", "occurrences" replaced,
// matches "left" as they are, which would swallow a code or cut a
// character), each changed text with its counts and the check's warnings,
// and each refused text with its fault; by text index.
// With "from": P (a whole number, 0 or more) it is the single Replace of
// one match: "texts" names one text index, and only the first match of its
// text (the first entry's, or its pending text) that begins at or after P
// is replaced, P a byte of the text as find decodes it (0: its start; else
// a "next" of an earlier answer). A changed answer then holds "next", where
// the following Replace goes on from in the new text, and "more", whether
// the text holds a match from there.
struct SERVE_REPLACE_TYPE {
  std::string find;
  std::string with;
  REPLACE_OPTIONS_TYPE options;
  bool skip_refused = false;
  std::vector<int16_t> texts;
  int64_t generation = 0;
  bool single = false;  // "from" was given
  size_t from = 0;
};
// Reads a replace from its body; false with the reason (400) otherwise.
bool serve_read_replace(const std::string& body, SERVE_REPLACE_TYPE& replace,
                        std::string& refused);
SERVE_ANSWER_TYPE serve_replace(EDIT_SESSION_TYPE& session,
                                const std::string& body);

// POST /api/save: the session's Save, with before_rebuild as in
// EDIT_SESSION_TYPE::save; its result by name (200 done or nothing, 409
// conflict with each edit the change on disk touched, 422 refused with each
// fault, 423 locked by another program, 500 failed), its message and the
// new state.
SERVE_ANSWER_TYPE serve_save(EDIT_SESSION_TYPE& session,
                             const std::function<void()>& before_rebuild);

// POST /api/reload: the file read again (200), sharing like where the file
// still holds its bytes (EDIT_SESSION_TYPE::load), or 500 with the reason
// and the session as it was.
SERVE_ANSWER_TYPE serve_reload(
    EDIT_SESSION_TYPE& session,
    std::shared_ptr<EDIT_SNAPSHOT_TYPE> like = nullptr);

#endif
