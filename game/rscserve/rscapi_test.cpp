/*
 * Drives the JSON API's functions directly, without HTTP, and checks their status, their JSON and
 * what they leave in the edit session. The fixture tests put a small resource file on a fake disk,
 * load it into a session, make pending edits through serve_change and then ask for a list, text,
 * find, replace or reload. The tests that read request bodies and queries, and the draft test,
 * need neither disk nor session. Expected answers are mostly whole JSON texts, so a new or renamed
 * key in an answer must be added to them too.
 */
#include "game/rscserve/rscapi.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsclib/rscsum.h"
#include "platform/psystem.h"
#include "testsupport/testsupport.h"

namespace {

// The fake disk is given the file under this spelling, with a forward slash, while the session is
// opened by rsc_name with a backslash. Both must lead to the same file, and the state's "file"
// shows the session's spelling.
const char* const rsc_path = "arena2/text.rsc";
const char* const rsc_name = "arena2\\text.rsc";
// The save test puts a directory at this path so that Save cannot keep its backup there.
const char* const backup_path = "arena2/text.bak";

// Text 1 twice: the second entry can be shown, never changed.
const std::vector<RSC_ENTRY_BYTES_TYPE> texts = {
    {1, "one\xFE"},
    {2,
     "two\xFC"
     "lines\xFE"},
    {3, "A text whose first line is longer than the list shows\xFE"},
    {1, "again\xFE"},
    {9, ""},
};

// Gives each test its own disk and a session that has loaded the entries above once. The session
// is therefore at generation 1 with nothing pending when a test body starts, and the expected JSON
// and the replace bodies rely on that number.
class ServeApi : public ::testing::Test {
 protected:
  // The file has to be on the disk before the session loads it. A failed load is a fatal failure
  // here, so googletest skips the test body instead of running it on an empty session.
  void SetUp() override {
    disk.put_file(rsc_path, make_rsc_bytes(texts));
    std::string error;
    ASSERT_TRUE(session.load(error)) << error;
  }
  // Runs before the fixture's members are destroyed, so the log is closed while the fake disk is
  // still there.
  void TearDown() override { close_log_file(); }

  // Makes a change the test needs, failing the test when it is refused.
  void change(SERVE_CHANGE_KIND_TYPE kind, const std::string& body) {
    // A fatal assertion leaves only this helper, not the test that called it. The test goes on
    // after a refused change, so the message carries the body and the answer to show which step
    // failed first.
    SERVE_ANSWER_TYPE answer = serve_change(session, kind, body);
    ASSERT_EQ(200, answer.status) << body << ": " << serve_dump(answer.body);
  }

  // The order of these members matters. The swap is given the address of the disk, so the disk is
  // built before it and, as members are destroyed in reverse, outlives it; the session goes first
  // of the three.
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
  EDIT_SESSION_TYPE session{rsc_name};
};

// Each row is one body, read without any session, so a row settles only the JSON's form and not
// whether the text exists. A body that does not parse at all gets the same reason as one without
// an index, which is why the row with a byte that is no UTF-8 expects no_index although its index
// is fine. 10.0 is refused because the parser reads it as a floating-point number, and of two
// equal keys the later one counts.
TEST(ServeReadChange, TakesAWholeSixteenBitIndexAndAStringText) {
  const char* no_index = "send {\"text_index\": N, ...} as JSON";
  const char* no_text = "send the text as a string";
  struct {
    const char* label;
    SERVE_CHANGE_KIND_TYPE kind;
    std::string body;
    const char* refused;  // empty: read
    // In a refused row this index and the text below are fillers; the loop compares them only when
    // the body was read.
    int16_t text_index;
    const char* text;
  } cases[] = {
      {"an edit", SERVE_CHANGE_EDIT, R"({"text_index": 10, "text": "x"})", "",
       10, "x"},
      {"an addition", SERVE_CHANGE_ADD, R"({"text": "", "text_index": -5})", "",
       -5, ""},
      {"the lowest index", SERVE_CHANGE_EDIT,
       R"({"text_index": -32768, "text": "x"})", "", -32768, "x"},
      {"the highest index", SERVE_CHANGE_EDIT,
       R"({"text_index": 32767, "text": "x"})", "", 32767, "x"},
      {"a removal needs no text", SERVE_CHANGE_REMOVE, R"({"text_index": 4})",
       "", 4, ""},
      {"a removal ignores a text", SERVE_CHANGE_REMOVE,
       R"({"text_index": 4, "text": 5})", "", 4, ""},
      {"a revert", SERVE_CHANGE_REVERT, R"({"text_index": 4})", "", 4, ""},
      {"a keep", SERVE_CHANGE_KEEP, R"({"text_index": 4})", "", 4, ""},
      {"the last of two indexes", SERVE_CHANGE_REVERT,
       R"({"text_index": 1, "text_index": 2})", "", 2, ""},
      {"an escaped text", SERVE_CHANGE_EDIT,
       R"({"text_index": 1, "text": "gr\u00fcn\n{end}"})", "", 1,
       "gr\xC3\xBCn\n{end}"},
      {"past 16 bits", SERVE_CHANGE_EDIT,
       R"({"text_index": 32768, "text": "x"})", no_index, 0, ""},
      {"below 16 bits", SERVE_CHANGE_EDIT,
       R"({"text_index": -32769, "text": "x"})", no_index, 0, ""},
      {"a fraction", SERVE_CHANGE_EDIT, R"({"text_index": 1.5, "text": "x"})",
       no_index, 0, ""},
      {"a whole number written as a fraction", SERVE_CHANGE_EDIT,
       R"({"text_index": 10.0, "text": "x"})", no_index, 0, ""},
      {"an index as a string", SERVE_CHANGE_REVERT, R"({"text_index": "10"})",
       no_index, 0, ""},
      {"an index of true", SERVE_CHANGE_REVERT, R"({"text_index": true})",
       no_index, 0, ""},
      {"an index of null", SERVE_CHANGE_REVERT, R"({"text_index": null})",
       no_index, 0, ""},
      {"no index", SERVE_CHANGE_EDIT, R"({"text": "x"})", no_index, 0, ""},
      {"an empty object", SERVE_CHANGE_REMOVE, "{}", no_index, 0, ""},
      {"an array", SERVE_CHANGE_REMOVE, R"([{"text_index": 1}])", no_index, 0,
       ""},
      {"a number", SERVE_CHANGE_REMOVE, "10", no_index, 0, ""},
      {"half an object", SERVE_CHANGE_REMOVE, "{", no_index, 0, ""},
      {"no JSON", SERVE_CHANGE_REMOVE, "not json", no_index, 0, ""},
      {"no body", SERVE_CHANGE_REMOVE, "", no_index, 0, ""},
      {"more after the object", SERVE_CHANGE_REMOVE, R"({"text_index": 1} x)",
       no_index, 0, ""},
      {"a byte that is no UTF-8", SERVE_CHANGE_EDIT,
       "{\"text_index\": 1, \"text\": \"\xFF\"}", no_index, 0, ""},
      {"an edit without its text", SERVE_CHANGE_EDIT, R"({"text_index": 1})",
       no_text, 0, ""},
      {"an addition without its text", SERVE_CHANGE_ADD, R"({"text_index": 1})",
       no_text, 0, ""},
      {"a text as a number", SERVE_CHANGE_EDIT,
       R"({"text_index": 1, "text": 5})", no_text, 0, ""},
      {"a text of null", SERVE_CHANGE_EDIT,
       R"({"text_index": 1, "text": null})", no_text, 0, ""},
      {"a text as lines", SERVE_CHANGE_EDIT,
       R"({"text_index": 1, "text": ["a", "b"]})", no_text, 0, ""},
  };
  // The change is declared inside the loop, so each row starts from the defaults and cannot pass
  // on values left by the row before.
  for (const auto& c : cases) {
    SERVE_CHANGE_TYPE change;
    std::string refused;
    bool read = serve_read_change(c.kind, c.body, change, refused);
    // An empty reason stands for a body that must be read, so one column gives both the expected
    // result and the expected words.
    EXPECT_EQ(c.refused[0] == '\0', read) << c.label;
    EXPECT_EQ(c.refused, refused) << c.label;
    if (read) {
      EXPECT_EQ(c.kind, change.kind) << c.label;
      EXPECT_EQ(c.text_index, change.text_index) << c.label;
      EXPECT_EQ(c.text, change.text) << c.label;
    }
  }
}

// The changes are made in the order 2, 1, 50, yet the rows come in the file's order with the
// addition last, at position -1.
TEST_F(ServeApi, ListsEveryEntryAndThePendingAdditions) {
  change(SERVE_CHANGE_EDIT, R"({"text_index": 2, "text": "new"})");
  change(SERVE_CHANGE_REMOVE, R"({"text_index": 1})");
  change(SERVE_CHANGE_ADD, R"({"text_index": 50, "text": "added\nline"})");
  // The sizes count the record's end byte: the pending "new" is 3 + 1 = 4, and "added\nline" is 10
  // + 1 = 11. The start of text 3 is cut after 40 characters and gets an ellipsis; "added" gets
  // one because a second line follows. A row without a pending edit has neither "edit" nor
  // "stale". The removal marks position 0 only: the second entry with index 1, at position 3,
  // stays unmarked.
  EXPECT_EQ(
      R"({"generation":1,"rows":[)"
      R"({"edit":"remove","end_marker":false,"first":true,"position":0,)"
      R"("size":4,"stale":false,"start":"one","text_index":1},)"
      R"({"edit":"replace","end_marker":false,"first":true,"position":1,)"
      R"("size":4,"stale":false,"start":"new","text_index":2},)"
      R"({"end_marker":false,"first":true,"position":2,"size":54,)"
      R"("start":"A text whose first line is longer than t)"
      "\xE2\x80\xA6"  // an ellipsis
      R"(",)"
      R"("text_index":3},)"
      R"({"end_marker":false,"first":false,"position":3,"size":6,)"
      R"("start":"again","text_index":1},)"
      R"({"end_marker":true,"first":true,"position":4,"size":0,"start":"",)"
      R"("text_index":9},)"
      R"({"edit":"add","end_marker":false,"first":true,"position":-1,)"
      R"("size":11,"stale":false,"start":"added)"
      "\xE2\x80\xA6"
      R"(","text_index":50}]})",
      serve_texts_json(session));
}

TEST_F(ServeApi, ListsATextThatBeginsWithALineBreakByItsFirstWords) {
  // The first line is empty and the second holds one blank, so the third is the first with words.
  // The ellipsis stands for the "x" line that follows it.
  change(SERVE_CHANGE_EDIT,
         R"({"text_index": 2, "text": "\n \nFirst words\nx"})");
  SERVE_JSON_TYPE rows = SERVE_JSON_TYPE::parse(serve_texts_json(session));
  EXPECT_EQ("First words\xE2\x80\xA6", rows["rows"][1]["start"]);
  // Replaces the pending edit made above. With no words in any line the start is the ellipsis
  // alone, so the row is not left blank.
  change(SERVE_CHANGE_EDIT, R"({"text_index": 2, "text": "\n\n"})");
  rows = SERVE_JSON_TYPE::parse(serve_texts_json(session));
  EXPECT_EQ("\xE2\x80\xA6", rows["rows"][1]["start"]) << "no words at all";
}

// Asks for entries by each kind of name and compares whole answers. Valid positions are 0 to 4, so
// position 5 is past the file; it is refused alone but falls back to the index when one is given.
// "00000001" would be the number 1, but its eight characters exceed the limit of seven.
TEST_F(ServeApi, AnswersATextByPositionOrIndex) {
  change(SERVE_CHANGE_ADD, R"({"text_index": 50, "text": "added"})");
  const char* unnamed = "name a text by index or position";
  struct {
    const char* label;
    SERVE_QUERY_TYPE query;
    int32_t status;
    // A null body has two meanings, told apart by the status: a 400 must give the common refusal,
    // and a 200 must be text 3 at position 2.
    const char* body;
  } cases[] = {
      {"by position",
       {{"position", "0"}},
       200,
       R"({"edit":null,"editable":true,"editor_text":"one",)"
       R"("file_text":"one","original_text":null,"position":0,"stale":false,)"
       R"("text_index":1})"},
      {"by index",
       {{"index", "2"}},
       200,
       R"({"edit":null,"editable":true,"editor_text":"two\nlines",)"
       R"("file_text":"two\nlines","original_text":null,"position":1,)"
       R"("stale":false,)"
       R"("text_index":2})"},
      {"the second entry of an index",
       {{"position", "3"}},
       200,
       R"({"edit":null,"editable":false,"editor_text":"again",)"
       R"("file_text":"again","original_text":null,"position":3,)"
       R"("reason":"a second entry with this text index: only the first )"
       R"(can be changed","stale":false,"text_index":1})"},
      {"the end marker",
       {{"position", "4"}},
       200,
       R"({"edit":null,"editable":false,"editor_text":"",)"
       R"("file_text":"{noend}","original_text":null,)"
       R"("position":4,"reason":"the end marker has no text",)"
       R"("stale":false,"text_index":9})"},
      {"a pending addition",
       {{"index", "50"}},
       200,
       R"({"edit":"add","editable":true,"editor_text":"added",)"
       R"("file_text":null,"original_text":null,"position":-1,"stale":false,)"
       R"("text_index":50})"},
      {"a position past the file falls back to the index",
       {{"position", "5"}, {"index", "3"}},
       200,
       nullptr},
      {"an index the file lacks",
       {{"index", "-32768"}},
       404,
       R"({"error":"the file holds no text -32768"})"},
      {"no name", {}, 400, nullptr},
      {"a position past the file", {{"position", "5"}}, 400, nullptr},
      {"a negative position", {{"position", "-1"}}, 400, nullptr},
      {"an index past 16 bits", {{"index", "32768"}}, 400, nullptr},
      {"an index of eight characters", {{"index", "00000001"}}, 400, nullptr},
      {"an index that is no number", {{"index", "abc"}}, 400, nullptr},
      {"a sign alone", {{"index", "-"}}, 400, nullptr},
      {"a plus sign", {{"index", "+1"}}, 400, nullptr},
      {"a space", {{"index", " 1"}}, 400, nullptr},
      {"empty", {{"index", ""}}, 400, nullptr},
  };
  // The base an edit names: the checksum of the file's text where it can
  // be changed, else null.
  const std::map<std::string, SERVE_JSON_TYPE> bases = {
      {"by position", checksum_hex(text_checksum("one\xFE"))},
      {"by index", checksum_hex(text_checksum("two\xFC"
                                              "lines\xFE"))},
      {"the second entry of an index", nullptr},
      {"the end marker", nullptr},
      {"a pending addition", nullptr}};
  // The base is compared apart from the rest and then erased, so the bodies in the table need not
  // spell out checksums. A new row with status 200 and a body also needs an entry in bases under
  // the same label, or at() throws.
  for (const auto& c : cases) {
    SERVE_ANSWER_TYPE answer = serve_text(session, c.query);
    EXPECT_EQ(c.status, answer.status) << c.label;
    if (c.body != nullptr && c.status == 200) {
      EXPECT_EQ(bases.at(c.label), answer.body["base"]) << c.label;
      answer.body.erase("base");
    }
    if (c.body != nullptr) {
      EXPECT_EQ(c.body, serve_dump(answer.body)) << c.label;
    } else if (c.status == 400) {
      // Each bad or missing name gets the same words, whichever parameter was wrong.
      EXPECT_EQ(serve_refusal(unnamed), answer.body) << c.label;
    } else {
      // Only the row that falls back from a position to an index comes here. Index 3 is the third
      // entry, hence position 2.
      EXPECT_EQ(3, answer.body["text_index"]) << c.label;
      EXPECT_EQ(2, answer.body["position"]) << c.label;
    }
  }
}

TEST_F(ServeApi, AChangeTheSessionRefusesSaysWhere) {
  struct {
    const char* label;
    SERVE_CHANGE_KIND_TYPE kind;
    const char* body;
    int32_t status;
    const char* answer;  // without the state of a change that is made
  } cases[] = {
      {"an edit", SERVE_CHANGE_EDIT, R"({"text_index": 2, "text": "x"})", 200,
       nullptr},
      {"an addition", SERVE_CHANGE_ADD, R"({"text_index": 7, "text": "x"})",
       200, nullptr},
      {"an addition of a text the file holds", SERVE_CHANGE_ADD,
       R"({"text_index": 2, "text": "x"})", 422,
       R"({"error":{"column":0,"line":0,)"
       R"("message":"text 2 exists; open it to change it"},"text_index":2})"},
      {"a text that does not parse", SERVE_CHANGE_EDIT,
       R"({"text_index": 2, "text": "a {bogus} b"})", 422,
       R"({"error":{"column":3,"line":1,"message":"unknown token {bogus}"},)"
       R"("text_index":2})"},
      {"a revert of nothing", SERVE_CHANGE_REVERT, R"({"text_index": 2})", 422,
       R"({"error":{"column":0,"line":0,"message":"nothing to revert"},)"
       R"("text_index":2})"},
      {"a keep of nothing", SERVE_CHANGE_KEEP, R"({"text_index": 2})", 422,
       R"({"error":{"column":0,"line":0,"message":"nothing to keep"},)"
       R"("text_index":2})"},
      {"a body that is not the JSON asked for", SERVE_CHANGE_REMOVE, "[]", 400,
       R"({"error":"send {\"text_index\": N, ...} as JSON"})"},
  };
  for (const auto& c : cases) {
    // Each row gets its own session, loaded from the fixture's disk. A change stays in the session
    // until a save, so the file is the same for each row and no row sees the pending edit of
    // another.
    EDIT_SESSION_TYPE fresh(rsc_name);
    std::string error;
    ASSERT_TRUE(fresh.load(error)) << error;
    SERVE_ANSWER_TYPE answer = serve_change(fresh, c.kind, c.body);
    EXPECT_EQ(c.status, answer.status) << c.label;
    if (c.answer != nullptr) {
      EXPECT_EQ(c.answer, serve_dump(answer.body)) << c.label;
      // A refused change must leave no trace, so the check is that nothing is pending, not only
      // that the status is right.
      EXPECT_TRUE(fresh.pending().empty()) << c.label;
    } else {
      EXPECT_EQ(true, answer.body["ok"]) << c.label;
      // The state is compared with the one taken after the call, so an answer that was built
      // before the change was made would fail on its pending count.
      EXPECT_EQ(serve_state_json(fresh), answer.body["state"]) << c.label;
      EXPECT_EQ(1u, fresh.pending().size()) << c.label;
    }
  }
}

// A removal waits for Save or a revert: the text is not editable
// meanwhile, and an edit never turns it into a replacement.
TEST_F(ServeApi, ARemovedTextIsNotEditableUntilTheRemovalIsReverted) {
  // The removal leaves the file's text in the editor, shown but locked, so the answer still holds
  // "two\nlines" with editable false.
  change(SERVE_CHANGE_REMOVE, R"({"text_index": 2})");
  SERVE_ANSWER_TYPE answer = serve_text(session, {{"index", "2"}});
  EXPECT_EQ(false, answer.body["editable"]);
  EXPECT_EQ("two\nlines", answer.body["editor_text"]);
  answer = serve_change(session, SERVE_CHANGE_EDIT,
                        R"({"text_index": 2, "text": "mine"})");
  EXPECT_EQ(422, answer.status);
  EXPECT_EQ("text 2 is removed when you save; revert the removal to edit it",
            answer.body["error"]["message"]);
  // A fatal check, because the next line reads element 0. The kind must still be a removal: the
  // refused edit neither replaced it nor was added beside it.
  ASSERT_EQ(1u, session.pending().size());
  EXPECT_EQ(EDIT_REMOVE, session.pending()[0].kind);
  // The revert has to come first; the same edit was refused a few lines above while the removal
  // was pending.
  change(SERVE_CHANGE_REVERT, R"({"text_index": 2})");
  change(SERVE_CHANGE_EDIT, R"({"text_index": 2, "text": "mine"})");
  EXPECT_EQ(true, serve_text(session, {{"index", "2"}}).body["editable"]);
}

TEST_F(ServeApi, StateAndPendingEditsAreJsonOfTheSession) {
  change(SERVE_CHANGE_EDIT, R"({"text_index": 2, "text": "two\nlives"})");
  change(SERVE_CHANGE_REMOVE, R"({"text_index": 3})");
  change(SERVE_CHANGE_ADD, R"({"text_index": 50, "text": "added"})");
  // The entries and the size describe the file as it was read, so they stay 5 and the size of the
  // original bytes although a removal and an addition are pending. The limit comes from its
  // constant, so that changing the constant does not break this text.
  EXPECT_EQ(R"({"changed_on_disk":false,"entries":5,"file":"arena2\\text.rsc",)"
            R"("generation":1,)"
            R"("max_entries":)" +
                std::to_string(rsc_max_file_entries) +
                R"(,"pending":3,"size":)" +
                std::to_string(make_rsc_bytes(texts).size()) + "}",
            serve_dump(serve_state_json(session)));
  // Each diff line is a pair of a sign and its text: a blank for a kept line, a minus for one of
  // the old text, a plus for one of the new. A removal is therefore made of minus lines alone and
  // an addition of plus lines alone.
  EXPECT_EQ(R"({"edits":[)"
            R"({"diff":[[" ","two"],["-","lines"],["+","lives"]],)"
            R"("kind":"replace","stale":false,"text_index":2},)"
            R"({"diff":[["-","A text whose first line is longer than the list )"
            R"(shows"]],"kind":"remove","stale":false,"text_index":3},)"
            R"({"diff":[["+","added"]],"kind":"add","stale":false,)"
            R"("text_index":50}]})",
            serve_dump(serve_pending_json(session)));
}

TEST_F(ServeApi, FindsInThePendingTextsAndNotInRemovedOnes) {
  change(SERVE_CHANGE_EDIT, R"({"text_index": 2, "text": "no match"})");
  change(SERVE_CHANGE_REMOVE, R"({"text_index": 3})");
  change(SERVE_CHANGE_ADD, R"({"text_index": 50, "text": "x\nOne more"})");
  // The pattern is in capitals and icase is set, but each match is given in the text's own
  // letters, "one" and "One". In the addition the match starts the second line, so its line is 2
  // and its column 1, both counted from 1.
  SERVE_ANSWER_TYPE answer = serve_find(
      session, serve_read_find_query({{"q", "ONE"}, {"icase", "1"}}));
  EXPECT_EQ(200, answer.status);
  EXPECT_EQ(R"({"cut":false,"matches":[)"
            R"({"after":"","before":"","column":1,"line":1,"match":"one",)"
            R"("position":0,"text_index":1},)"
            R"({"after":" more","before":"","column":1,"line":2,)"
            R"("match":"One","position":-1,"text_index":50}]})",
            serve_dump(answer.body));
  // The row shows the match with a little of its line around it.
  change(SERVE_CHANGE_EDIT,
         R"({"text_index": 2, "text": "ä long way before the match ends"})");
  // The new edit took the place of "no match" in text 2, so a single match is left. Of the 22
  // characters before it only the last 12 are given, " before the "; the rest of the line, "
  // ends", is short enough to be given whole.
  answer = serve_find(session, serve_read_find_query({{"q", "match"}}));
  ASSERT_EQ(1u, answer.body["matches"].size());
  EXPECT_EQ(" before the ", answer.body["matches"][0]["before"]);
  EXPECT_EQ(" ends", answer.body["matches"][0]["after"]);

  // The lone bracket is an error only as a regular expression, so the regex option is what makes
  // this a 400.
  answer =
      serve_find(session, serve_read_find_query({{"q", "("}, {"regex", "1"}}));
  EXPECT_EQ(400, answer.status);
  EXPECT_TRUE(answer.body["error"].is_string());
}

// The callback says true at its first call, and the count of 1 shows that the find does not ask
// again after that. The answer has no "matches" at all, so a partial list cannot be taken for a
// full one. The second find, with a callback that says false, runs to its end on the same session.
TEST_F(ServeApi, AFindStopsOnceANewerOneTookItsPlace) {
  SERVE_FIND_QUERY_TYPE find = serve_read_find_query({{"q", "one"}});
  int asked = 0;
  SERVE_ANSWER_TYPE answer = serve_find(session, find, [&asked] {
    ++asked;
    return true;
  });
  EXPECT_EQ(409, answer.status);
  EXPECT_EQ(1, asked);
  EXPECT_FALSE(answer.body.contains("matches"));
  answer = serve_find(session, find, [] { return false; });
  EXPECT_EQ(200, answer.status);
  EXPECT_EQ(1u, answer.body["matches"].size());
}

// A find or replace whose matching runs past its time answers 422 and
// changes nothing. Each reading of the clock here moves it on 0.4 s.
TEST_F(ServeApi, AFindOrReplacePastItsTimeIsRefused) {
  // The step is in microseconds. It is set back in the destructor, so the clock runs normally for
  // later tests even when this one ends early through an exception or a fatal check.
  struct CLOCK_STEP_TYPE {
    CLOCK_STEP_TYPE() { set_psys_elapsed_step(400000); }
    ~CLOCK_STEP_TYPE() { set_psys_elapsed_step(0); }
  } slow;
  SERVE_ANSWER_TYPE found = serve_find(
      session, serve_read_find_query({{"q", "[a-z]"}, {"regex", "1"}}));
  EXPECT_EQ(422, found.status);
  // A find result of 0 means that the message begins with these words; what follows them is left
  // open.
  EXPECT_EQ(0u, std::string(found.body["error"]).find("the find was stopped: "))
      << serve_dump(found.body);
  SERVE_ANSWER_TYPE replaced =
      serve_replace(session, R"({"find": "e", "with": "E", "texts": [1, 2, 3],)"
                             R"( "generation": 1})");
  EXPECT_EQ(422, replaced.status);
  EXPECT_EQ(
      0u, std::string(replaced.body["error"]).find("the replace was stopped: "))
      << serve_dump(replaced.body);
  // The replace names three texts, and being stopped on the way must not leave the ones already
  // worked through as pending edits.
  EXPECT_TRUE(session.pending().empty());
}

// Every change names the base it was made on; one made on another text than
// the session's own is refused, and nothing is pending.
TEST_F(ServeApi, AChangeMadeOnAnotherTextThanTheSessionsIsRefused) {
  // Taken before the file changes, this is the base a page would still hold. The reload below
  // makes it an old one.
  const std::string shown = serve_text(session, {{"index", "2"}}).body["base"];
  std::vector<RSC_ENTRY_BYTES_TYPE> theirs = texts;
  theirs[1].text = "theirs\xFE";
  disk.put_file(rsc_path, make_rsc_bytes(theirs));
  std::string error;
  ASSERT_TRUE(session.load(error)) << error;
  const std::string now = serve_text(session, {{"index", "2"}}).body["base"];
  // The refusals below mean something only if the two bases differ, so the test stops here if they
  // do not.
  ASSERT_NE(shown, now);
  struct {
    const char* label;
    SERVE_CHANGE_KIND_TYPE kind;
    std::string body;
    int32_t status;
  } cases[] = {
      {"an edit on the text shown before", SERVE_CHANGE_EDIT,
       R"({"text_index": 2, "text": "x", "base": ")" + shown + R"("})", 409},
      {"a removal on it", SERVE_CHANGE_REMOVE,
       R"({"text_index": 2, "base": ")" + shown + R"("})", 409},
      {"an edit of a text the page saw missing", SERVE_CHANGE_EDIT,
       R"({"text_index": 2, "text": "x", "base": null})", 409},
      {"an addition of a text the page saw", SERVE_CHANGE_ADD,
       R"({"text_index": 70, "text": "x", "base": ")" + shown + R"("})", 409},
      {"a base that is no string", SERVE_CHANGE_EDIT,
       R"({"text_index": 2, "text": "x", "base": 5})", 400},
      {"an edit on the text as it is now", SERVE_CHANGE_EDIT,
       R"({"text_index": 2, "text": "x", "base": ")" + now + R"("})", 200},
      {"an addition the page saw missing", SERVE_CHANGE_ADD,
       R"({"text_index": 70, "text": "x", "base": null})", 200},
  };
  // The rows share one session and its pending edits add up, so each row is measured against the
  // count before it: one more for a 200, the same otherwise. The bases cover both directions: null
  // for a text the file holds and a checksum for a text it lacks are each a 409. A base of the
  // wrong JSON type is a fault of the body and so a 400.
  for (const auto& c : cases) {
    size_t before = session.pending().size();
    SERVE_ANSWER_TYPE answer = serve_change(session, c.kind, c.body);
    EXPECT_EQ(c.status, answer.status) << c.label;
    if (c.status == 409) {
      EXPECT_EQ(answer.body["text_index"], c.kind == SERVE_CHANGE_ADD ? 70 : 2)
          << c.label;
    }
    EXPECT_EQ(before + (c.status == 200 ? 1u : 0u), session.pending().size())
        << c.label;
  }
}

// An option is on only when its value is exactly "1". Values such as "true" and "01" leave it off
// without an error, and a missing q gives an empty pattern.
TEST(ServeReadFindQuery, TakesItsOptionsOnlyAsOne) {
  struct {
    const char* label;
    SERVE_QUERY_TYPE query;
    const char* pattern;
    bool ignore_case;
    bool regex;
  } cases[] = {
      {"none", {}, "", false, false},
      {"both",
       {{"q", "a.b"}, {"icase", "1"}, {"regex", "1"}},
       "a.b",
       true,
       true},
      {"spelt otherwise",
       {{"q", "x"}, {"icase", "true"}, {"regex", "01"}},
       "x",
       false,
       false},
      {"zero", {{"q", "x"}, {"icase", "0"}}, "x", false, false},
  };
  for (const auto& c : cases) {
    SERVE_FIND_QUERY_TYPE find = serve_read_find_query(c.query);
    EXPECT_EQ(c.pattern, find.pattern) << c.label;
    EXPECT_EQ(c.ignore_case, find.options.ignore_case) << c.label;
    EXPECT_EQ(c.regex, find.options.regex) << c.label;
  }
}

// Reading checks types and ranges only, so an empty list of texts is accepted here. There are
// three reasons: the general one for a missing or mistyped required value, one that names the
// option which is not true or false, and one for a wrong "from". A "from" goes with exactly one
// text index, since it is a place inside one text.
TEST(ServeReadReplace, TakesTheTextsAndOptionsAsTheirJsonTypes) {
  const char* unread =
      R"(send {"find": F, "with": W, "texts": [N, ...], "generation": G} )"
      "as JSON";
  const char* single =
      "send from as a whole number of 0 or more, with one text index in "
      "texts";
  struct {
    const char* label;
    std::string body;
    const char* refused;  // empty: read
  } cases[] = {
      {"all of it",
       R"({"find": "a", "with": "b", "texts": [1, -2], "generation": 3,)"
       R"( "ignore_case": true, "regex": false, "whole_word": true,)"
       R"( "skip_refused": true})",
       ""},
      {"no texts", R"({"find": "a", "with": "", "texts": [], "generation": 1})",
       ""},
      {"no find", R"({"with": "b", "texts": [1], "generation": 1})", unread},
      {"a with that is no string",
       R"({"find": "a", "with": 5, "texts": [1], "generation": 1})", unread},
      {"texts as one number",
       R"({"find": "a", "with": "b", "texts": 1, "generation": 1})", unread},
      {"a text index past 16 bits",
       R"({"find": "a", "with": "b", "texts": [32768], "generation": 1})",
       unread},
      {"a text index as a string",
       R"({"find": "a", "with": "b", "texts": ["1"], "generation": 1})",
       unread},
      {"no generation", R"({"find": "a", "with": "b", "texts": [1]})", unread},
      {"no JSON", "find=a", unread},
      {"an option that is no truth value",
       R"({"find": "a", "with": "b", "texts": [1], "generation": 1,)"
       R"( "regex": 1})",
       "send regex as true or false"},
      {"one match of one text",
       R"({"find": "a", "with": "b", "texts": [1], "generation": 1,)"
       R"( "from": 7})",
       ""},
      {"one match of two texts",
       R"({"find": "a", "with": "b", "texts": [1, 2], "generation": 1,)"
       R"( "from": 0})",
       single},
      {"a place before the start",
       R"({"find": "a", "with": "b", "texts": [1], "generation": 1,)"
       R"( "from": -1})",
       single},
      {"a place as a string",
       R"({"find": "a", "with": "b", "texts": [1], "generation": 1,)"
       R"( "from": "0"})",
       single},
  };
  for (const auto& c : cases) {
    SERVE_REPLACE_TYPE replace;
    std::string refused;
    bool read = serve_read_replace(c.body, replace, refused);
    EXPECT_EQ(c.refused[0] == '\0', read) << c.label;
    EXPECT_EQ(c.refused, refused) << c.label;
  }
  SERVE_REPLACE_TYPE replace;
  std::string refused;
  // Rows are picked by their number here and below: row 0 sets the options and row 10 is "one
  // match of one text". Adding or moving a row above the tenth means changing the index 10.
  ASSERT_TRUE(serve_read_replace(cases[0].body, replace, refused));
  EXPECT_EQ("a", replace.find);
  EXPECT_EQ("b", replace.with);
  EXPECT_EQ((std::vector<int16_t>{1, -2}), replace.texts);
  EXPECT_EQ(3, replace.generation);
  EXPECT_TRUE(replace.options.ignore_case);
  EXPECT_FALSE(replace.options.regex);
  EXPECT_TRUE(replace.options.whole_word);
  EXPECT_TRUE(replace.skip_refused);
  EXPECT_FALSE(replace.single);
  // Reads into the same object as before, whose single was false, so this shows that a given
  // "from" turns it on.
  ASSERT_TRUE(serve_read_replace(cases[10].body, replace, refused));
  EXPECT_TRUE(replace.single);
  EXPECT_EQ(7u, replace.from);
}

// The single Replace: one match at a time, each a pending edit, from where
// the last replacement ended, so that a replacement holding the phrase is
// not taken again; then none is left.
TEST_F(ServeApi, ASingleReplaceTakesOneMatchAndSaysWhereTheNextIs) {
  change(SERVE_CHANGE_EDIT, R"({"text_index": 3, "text": "one more one"})");
  // The replacement holds the phrase twice, so starting again at 0 would match inside it. The
  // generation stays 1 throughout: pending edits do not change it, only a reading of the file
  // does.
  auto single = [&](size_t from) {
    return serve_replace(session,
                         R"({"find": "one", "with": "one, one", "texts": [3],)"
                         R"( "generation": 1, "from": )" +
                             std::to_string(from) + "}");
  };
  SERVE_ANSWER_TYPE answer = single(0);
  ASSERT_EQ(200, answer.status) << serve_dump(answer.body);
  EXPECT_EQ(1, answer.body["occurrences"]);
  // The first "one" at 0 became "one, one", 8 bytes long, so the next search starts at 8, behind
  // both copies.
  EXPECT_EQ(8, answer.body["next"]);
  EXPECT_EQ(true, answer.body["more"]);
  std::string record;
  ASSERT_TRUE(session.current_record(3, record));
  EXPECT_EQ("one, one more one\xFE", record);
  answer = single(8);
  ASSERT_EQ(200, answer.status) << serve_dump(answer.body);
  // From 8 the text goes on with " more one", so the match is at 14. Its replacement is 8 bytes
  // long and ends at 22, which is also the end of the text, so there is no more to find.
  EXPECT_EQ(22, answer.body["next"]);
  EXPECT_EQ(false, answer.body["more"]);
  ASSERT_TRUE(session.current_record(3, record));
  EXPECT_EQ("one, one more one, one\xFE", record);
  // Starting at the very end is allowed: the answer is a 200 with no text changed, and "next" is
  // left out because nothing was replaced.
  answer = single(22);
  ASSERT_EQ(200, answer.status) << serve_dump(answer.body);
  EXPECT_EQ(0, answer.body["texts"]);
  EXPECT_FALSE(answer.body.contains("next"));
  // The edit by hand and both replacements are still one pending edit, and its base is the file's
  // own text rather than any step between.
  EXPECT_EQ(1u, session.pending().size());
  EXPECT_EQ(texts[2].text, session.pending_for(3)->base_record);

  // The page edits the first entry of a text index; the second's text is
  // neither replaced nor refused.
  answer =
      serve_replace(session, R"({"find": "again", "with": "a", "texts": [1],)"
                             R"( "generation": 1, "from": 0})");
  // "again" stands in the second entry with index 1 only, and the single Replace looks at the
  // first. A replace of all matches refuses the same request, as
  // AReplaceThatIsRefusedChangesNothing shows.
  ASSERT_EQ(200, answer.status) << serve_dump(answer.body);
  EXPECT_EQ(0, answer.body["texts"]);
  EXPECT_TRUE(answer.body["refused"].empty());
}

// The replace of the command, on the texts the page shows: each changed
// text one pending edit against the file's text, as an edit by hand.
TEST_F(ServeApi, ReplacesInTheNamedTextsAsPendingEdits) {
  change(SERVE_CHANGE_EDIT, R"({"text_index": 3, "text": "one more one"})");
  change(SERVE_CHANGE_ADD, R"({"text_index": 50, "text": "One {end}"})");
  // The phrase is in small letters and ignore_case is on, so "One" in the addition counts as well.
  // With 1, 2 and 1 matches in the three texts the occurrences add up to 4.
  SERVE_ANSWER_TYPE answer = serve_replace(
      session, R"({"find": "one", "with": "\u00d6NE", "texts": [1, 3, 50],)"
               R"( "ignore_case": true, "generation": 1})");
  ASSERT_EQ(200, answer.status) << serve_dump(answer.body);
  EXPECT_EQ(serve_state_json(session), answer.body["state"]);
  // The state was compared above; without it the rest of the answer can be compared as one fixed
  // text.
  answer.body.erase("state");
  EXPECT_EQ(R"({"changed":[)"
            R"({"left":0,"replaced":1,"text_index":1,"warnings":[]},)"
            R"({"left":0,"replaced":2,"text_index":3,"warnings":[]},)"
            R"({"left":0,"replaced":1,"text_index":50,"warnings":[]}],)"
            R"("left":0,"occurrences":4,"ok":true,"refused":[],"texts":3})",
            serve_dump(answer.body));
  std::string record;
  ASSERT_TRUE(session.current_record(1, record));
  EXPECT_EQ("\x99NE\xFE", record);  // in code page 437
  ASSERT_TRUE(session.current_record(3, record));
  EXPECT_EQ("\x99NE more \x99NE\xFE", record);
  ASSERT_TRUE(session.current_record(50, record));
  // The {end} token in the middle of the text became a byte 0xFE of its own, and the record's
  // closing 0xFE follows, hence two in a row.
  EXPECT_EQ("\x99NE \xFE\xFE", record);
  ASSERT_EQ(3u, session.pending().size());
  EXPECT_EQ("one\xFE", session.pending_for(1)->base_record);
  EXPECT_EQ(texts[2].text, session.pending_for(3)->base_record);
  // The text added by hand stays an addition after the replace; it does not turn into a
  // replacement of a text the file lacks.
  EXPECT_EQ(EDIT_ADD, session.pending_for(50)->kind);
  // The text of the second entry of 1 is no text of the first.
  EXPECT_EQ("again\xFE", session.record_at(3));

  // A phrase's blanks keep the text's own line break; a code inside a
  // match leaves it; a changed placeholder is told.
  change(SERVE_CHANGE_EDIT,
         R"({"text_index": 3, "text": "has %d gold{centre}\nand gold"})");
  answer = serve_replace(session, R"({"find": "two lines", "with": "2 rows",)"
                                  R"( "texts": [2], "generation": 1})");
  ASSERT_EQ(200, answer.status) << serve_dump(answer.body);
  ASSERT_TRUE(session.current_record(2, record));
  // The blank in "two lines" matched the line break 0xFC, and the blank in "2 rows" took that
  // break over, so the text keeps its two lines.
  EXPECT_EQ("2\xFCrows\xFE", record);
  answer =
      serve_replace(session, R"({"find": "%d gold and", "with": "gold and",)"
                             R"( "texts": [3], "generation": 1})");
  EXPECT_EQ(200, answer.status);
  EXPECT_EQ(0, answer.body["texts"]);
  // The {centre} code stands between "gold" and "and", inside the match. Replacing would lose it,
  // so the match is counted as left and the text stays as it was.
  EXPECT_EQ(1, answer.body["left"]);
  answer = serve_replace(session, R"({"find": "%d ", "with": "",)"
                                  R"( "texts": [3], "generation": 1})");
  ASSERT_EQ(200, answer.status) << serve_dump(answer.body);
  ASSERT_EQ(1u, answer.body["changed"].size());
  // Dropping "%d" is a warning and not a refusal: the answer is a 200 and the edit is made.
  EXPECT_FALSE(answer.body["changed"][0]["warnings"].empty());
  ASSERT_TRUE(session.current_record(3, record));
  // The literal is split because the "a" of "and" is a hexadecimal digit and would otherwise be
  // read as part of the escape \xFD.
  EXPECT_EQ(
      "has gold\xFD"
      "and gold\xFE",
      record);
}

// A refused text changes nothing unless the others are asked for; a
// pattern that does not compile, and a list of an older reading, change
// nothing either.
TEST_F(ServeApi, AReplaceThatIsRefusedChangesNothing) {
  // This pending edit stays through all the rows, which is why each of them expects at least 1.
  // Turning each of the 40,000 letters into two gives 80,000, more than a record may hold, while
  // the text itself is accepted.
  change(SERVE_CHANGE_EDIT,
         R"({"text_index": 2, "text": ")" + std::string(40000, 'x') + R"("})");
  struct {
    const char* label;
    std::string body;
    int32_t status;
    std::vector<int16_t> refused;
    size_t pending;  // after the answer
  } cases[] = {
      {"a text made too long",
       R"({"find": "x", "with": "xx", "texts": [1, 2], "generation": 1})",
       422,
       {2},
       1},
      {"the second entry of a text index",
       R"({"find": "again", "with": "a", "texts": [1], "generation": 1})",
       422,
       {1},
       1},
      {"a text index the file lacks",
       R"({"find": "one", "with": "1", "texts": [1, 77], "generation": 1})",
       422,
       {77},
       1},
      {"the others, when asked",
       R"({"find": "one", "with": "1", "texts": [1, 77], "generation": 1,)"
       R"( "skip_refused": true})",
       200,
       {77},
       2},
      {"a pattern that does not compile",
       R"({"find": "(", "with": "", "texts": [1], "generation": 1,)"
       R"( "regex": true})",
       400,
       {},
       1},
      {"an unknown token in the replacement",
       R"({"find": "one", "with": "{bogus}", "texts": [1], "generation": 1})",
       400,
       {},
       1},
      {"a list of an older reading",
       R"({"find": "one", "with": "1", "texts": [1], "generation": 0})",
       409,
       {},
       1},
  };
  for (const auto& c : cases) {
    // Only the row with skip_refused changes text 1. Reverting it first brings the pending edits
    // back to the one of text 2, so the rows do not depend on their order.
    session.revert(1);  // what an earlier case replaced
    SERVE_ANSWER_TYPE answer = serve_replace(session, c.body);
    EXPECT_EQ(c.status, answer.status) << c.label;
    EXPECT_EQ(c.pending, session.pending().size()) << c.label;
    if (c.status == 400 || c.status == 409) {
      EXPECT_TRUE(answer.body["error"].is_string()) << c.label;
      // For these two statuses the body is the error alone: the replace was turned down before any
      // text was tried, so there are no counts to tell.
      EXPECT_EQ(1u, answer.body.size()) << c.label;
      continue;
    }
    // The refused indexes are collected and compared as a list, so both their number and their
    // order count.
    std::vector<int16_t> refused;
    for (const SERVE_JSON_TYPE& fault : answer.body["refused"]) {
      refused.push_back(fault["text_index"].get<int16_t>());
      EXPECT_TRUE(fault["message"].is_string()) << c.label;
    }
    EXPECT_EQ(c.refused, refused) << c.label;
    // An error is present only when the whole replace was turned down. With skip_refused the
    // answer is a 200 that still lists the refused texts.
    EXPECT_EQ(c.status == 422, answer.body.contains("error")) << c.label;
  }
  // The text that would have become too long holds its earlier pending record, unshortened and not
  // partly replaced.
  EXPECT_EQ(std::string(40000, 'x') + "\xFE", session.pending_for(2)->record);
}

TEST(ServeSave, AnswersItsResultByName) {
  // Each case on a fresh disk: what happens between the edit and the Save.
  struct {
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing; they
    // get the row's own disk and session as arguments.
    void (*meanwhile)(FAKE_DISK_TYPE& disk, EDIT_SESSION_TYPE& session);
    int32_t status;
    const char* result;
    size_t refused;
    // Shows how far Save came: 0 when it stopped at the lock, at a conflict, at a refusal or with
    // nothing to do, and 1 once it went on to rebuild the file.
    int rebuilds;  // calls of before_rebuild
  } cases[] = {
      {"another program holds the lock",
       [](FAKE_DISK_TYPE& disk, EDIT_SESSION_TYPE& session) {
         disk.busy_locks(1000);
         // The short limit keeps the test from waiting long for a lock that stays busy.
         session.set_save_wait_limit_ms(30);
       },
       423, "locked", 0, 0},
      {"another text changed on disk",
       [](FAKE_DISK_TYPE& disk, EDIT_SESSION_TYPE&) {
         std::vector<RSC_ENTRY_BYTES_TYPE> theirs = texts;
         // Text 1 changes while the edit is of text 2. That is still a conflict, but no edit is
         // touched by it, so the refused list is empty.
         theirs[0].text = "theirs\xFE";
         disk.put_file(rsc_path, make_rsc_bytes(theirs));
       },
       409, "conflict", 0, 0},
      {"nothing pending",
       [](FAKE_DISK_TYPE&, EDIT_SESSION_TYPE& session) { session.revert(2); },
       200, "nothing", 0, 0},
      {"an edit", [](FAKE_DISK_TYPE&, EDIT_SESSION_TYPE&) {}, 200, "done", 0,
       1},
      {"the edited text changed on disk",
       [](FAKE_DISK_TYPE& disk, EDIT_SESSION_TYPE&) {
         // Here the edited text itself differs on disk and the session has not read the file
         // again, so the conflict names that edit.
         disk.put_file(rsc_path, make_rsc_bytes({{2, "theirs\xFE"}, {9, ""}}));
       },
       409, "conflict", 1, 0},
      {"an edit of a text changed since",
       [](FAKE_DISK_TYPE& disk, EDIT_SESSION_TYPE& session) {
         disk.put_file(rsc_path, make_rsc_bytes({{2, "theirs\xFE"}, {9, ""}}));
         std::string error;
         // Loading the changed file first removes the conflict, but the edit of text 2 was made on
         // the older text. It is now refused with a 422 instead of a 409.
         EXPECT_TRUE(session.load(error)) << error;
       },
       422, "refused", 1, 0},
      {"no backup can be kept",
       [](FAKE_DISK_TYPE& disk, EDIT_SESSION_TYPE&) {
         // A directory stands where the backup file belongs. Save fails only at that step, so
         // before_rebuild has already been called once.
         disk.put_dir(backup_path);
       },
       500, "failed", 0, 1},
  };
  for (const auto& c : cases) {
    // As in the fixture, the order is disk, swap, session, so that the disk outlives the two
    // others. Both are new for each row because a finished Save changes the file.
    FAKE_DISK_TYPE disk(rsc_path, make_rsc_bytes(texts));
    OPS_SWAP_TYPE swap(&disk);
    EDIT_SESSION_TYPE session(rsc_name);
    std::string error;
    ASSERT_TRUE(session.load(error)) << error;
    ASSERT_EQ(200, serve_change(session, SERVE_CHANGE_EDIT,
                                R"({"text_index": 2, "text": "x"})")
                       .status);
    // Comes after the edit and before Save, so each row can change the disk or the session behind
    // a pending edit.
    c.meanwhile(disk, session);
    int rebuilds = 0;
    SERVE_ANSWER_TYPE answer = serve_save(session, [&rebuilds] { ++rebuilds; });
    // There is no fixture here to do this, and it has to come before the swap and the disk end
    // with this pass of the loop.
    close_log_file();
    EXPECT_EQ(c.status, answer.status) << c.label;
    EXPECT_EQ(c.result, answer.body["result"]) << c.label;
    EXPECT_TRUE(answer.body["message"].is_string()) << c.label;
    EXPECT_EQ(serve_state_json(session), answer.body["state"]) << c.label;
    EXPECT_EQ(c.rebuilds, rebuilds) << c.label;
    // Fatal, because the checks below read the first refused entry.
    ASSERT_EQ(c.refused, answer.body["refused"].size()) << c.label;
    if (c.status == 423) {
      EXPECT_EQ(save_locked_message, answer.body["message"]);
    }
    if (c.refused > 0) {
      EXPECT_EQ(2, answer.body["refused"][0]["text_index"]) << c.label;
      EXPECT_TRUE(answer.body["refused"][0]["message"].is_string()) << c.label;
    }
  }
}

TEST_F(ServeApi, AReloadThatCannotReadTheFileKeepsTheSession) {
  SERVE_ANSWER_TYPE answer = serve_reload(session);
  EXPECT_EQ(200, answer.status);
  // SetUp's load was generation 1, and each successful reading counts one up.
  EXPECT_EQ(2, answer.body["state"]["generation"]);
  disk.remove(rsc_path);
  answer = serve_reload(session);
  EXPECT_EQ(500, answer.status);
  EXPECT_TRUE(answer.body["error"].is_string());
  // The failed reading neither counts up the generation nor empties the session: the 5 entries of
  // the last good reading are still there.
  EXPECT_EQ(2, answer.body["state"]["generation"]);
  EXPECT_EQ(5, answer.body["state"]["entries"]);
}

}  // namespace

namespace {

// The page marks a draft by places in its own strings' units, and lays out
// the preview from the server's lines: nothing of the grammar is its own.
TEST(ServeDraft, PlacesEachSpanInThePagesUnitsAndLaysOutTheRecord) {
  // "ä" is one unit, the emoji two: the span after them starts at 3.
  const std::string text =
      "\xC3\xA4\xF0\x9F\x98\x80{bogus}\n{centre}\nx{variant}{nul}after";
  // The request is built with serve_dump rather than by hand, so the line breaks and braces of the
  // text arrive escaped as a page would send them.
  SERVE_ANSWER_TYPE answer = serve_draft(serve_dump({{"text", text}}));
  ASSERT_EQ(200, answer.status);
  const SERVE_JSON_TYPE& body = answer.body;
  // The places are counted from 0, with the end not included: {bogus} is 7 units long and so goes
  // from 3 to 10, the line break is 10, and {centre} begins at 11. Parsing and dumping the
  // expected JSON again puts its keys in the order of the answer's, so they can be written here in
  // any order.
  EXPECT_FALSE(body["whole"]);
  EXPECT_EQ(serve_dump(SERVE_JSON_TYPE::parse(
                R"([{"kind":"fault","from":1,"to":3},
                    {"kind":"unknown","from":3,"to":10},
                    {"kind":"code","from":11,"to":19},
                    {"kind":"code","from":21,"to":30},
                    {"kind":"code","from":30,"to":35}])")),
            serve_dump(body["spans"]));
  ASSERT_EQ(2u, body["faults"].size());
  EXPECT_EQ(1, body["faults"][1]["line"]);
  // The column counts from 1 and in characters: "ä" is 1, the emoji 2 and the brace 3. The span's
  // start is also 3, but only because it counts from 0 and the emoji takes two units.
  EXPECT_EQ(3, body["faults"][1]["column"]);  // in characters
  EXPECT_EQ("unknown token {bogus}", body["faults"][1]["message"]);
  EXPECT_EQ(3, body["faults"][1]["from"]);
  // The preview stops at the NUL, and marks the variant code in its place.
  EXPECT_EQ(serve_dump(SERVE_JSON_TYPE::parse(
                R"([{"text":"\u00e4","width":1,"centred":false,"marks":[]},
                    {"text":"","width":0,"centred":true,"marks":[]},
                    {"text":"x","width":1,"centred":false,
                     "marks":[[1,"{variant}"]]}])")),
            serve_dump(body["lines"]));

  // With its end byte the record comes to 65,536 bytes, one more than the letters, and that is too
  // long. The fault concerns the whole text, so it has no place and "from" is null.
  answer = serve_draft(serve_dump({{"text", std::string(65535, 'a')}}));
  ASSERT_EQ(1u, answer.body["faults"].size());
  EXPECT_TRUE(answer.body["faults"][0]["from"].is_null());
  EXPECT_EQ(65536u, answer.body["size"]);
  EXPECT_EQ(400, serve_draft("{\"text\": 5}").status);
  EXPECT_EQ(400, serve_draft("not json").status);
  EXPECT_TRUE(serve_draft("{\"text\": \"ok{tab}\"}").body["whole"]);
}

}  // namespace
