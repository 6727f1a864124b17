/*
 * Checks the search-and-replace over resource texts at three levels: one record in memory, a plan
 * over a whole resource file, and a commit of that plan on a later open. The record tests prepare
 * a TEXT_REPLACE_TYPE with a phrase and a replacement, run it on stored bytes and compare the new
 * record and its counts. The plan tests put a resource file on a fake disk, open it, plan the
 * replace and look at the planned texts, totals and faults. The last test goes on from a plan to
 * replace_changes and rebuild, and compares the bytes of the finished file.
 */
#include "game/rsclib/rscreplace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rsclib/rscescape.h"
#include "platform/pwork.h"
#include "testsupport/testsupport.h"

namespace {

// The record and the expected text are bytes as stored, with code page 437 letters and one-byte
// codes, while find and with are UTF-8 as a user would type them. The letter \x81 in a record is
// therefore \xC3\xBC in a phrase.
struct CASE_TYPE {
  const char* label;
  std::string record;
  const char* find;
  const char* with;
  REPLACE_OPTIONS_TYPE options;
  std::string expected;
  size_t replaced;
  size_t left;
};

// These are filled by position: ignore_case, regex, whole_word. A field added or moved in
// REPLACE_OPTIONS_TYPE changes what each of them turns on.
constexpr REPLACE_OPTIONS_TYPE plain{};
constexpr REPLACE_OPTIONS_TYPE any_case{true, false, false};
constexpr REPLACE_OPTIONS_TYPE regex{false, true, false};
constexpr REPLACE_OPTIONS_TYPE words{false, false, true};

TEST(TextReplace, ReplacesAsFindMatchesAndKeepsTheCodes) {
  // One match over many lines that the expression names one by one.
  std::string many_lines;
  // Builds 20000 pairs of a letter and a line break, 40000 bytes before the end code. The
  // expression (?:x\n)+ takes them as a single match and does name the break, yet the case expects
  // the record back unchanged with one match left, because the question of whether a break is
  // named would have to be asked for too many codes.
  for (int line = 0; line < 20000; ++line) many_lines += "x\xFC";
  many_lines += "\xFE";
  // Some literals are split in two because a hex escape takes every hex digit that follows it:
  // \xFF directly before Bob would take the B as well. The record with a NUL is given its length,
  // 12 bytes, since a string built from a plain literal would stop at the NUL. Two counts worth
  // tracing: \s+ meets a line break, one space and a run of two, so two are replaced and one is
  // left; in "ba a a" the candidate at byte 1 begins inside a word, and the match at byte 3, which
  // overlaps it, must still be found.
  const CASE_TYPE cases[] = {
      {"one line", "Lord Kavas rules\xFE", "Lord Kavas", "King Kavas", plain,
       "King Kavas rules\xFE", 1, 0},
      {"across a line break", "Lord\xFCKavas\xFE", "Lord Kavas", "King Kavas",
       plain, "King\xFCKavas\xFE", 1, 0},
      {"the text's blanks around the break kept", "Lord \xFC Kavas\xFE",
       "Lord Kavas", "King Kavas", plain, "King \xFC Kavas\xFE", 1, 0},
      {"across a centred break", "Lord\xFDKavas\xFE", "Lord Kavas",
       "King Kavas", plain, "King\xFDKavas\xFE", 1, 0},
      {"a TAB among the blanks is kept", "Lord \t Kavas\xFE", "Lord Kavas",
       "King Kavas", plain, "King \t Kavas\xFE", 1, 0},
      {"plain spaces become the replacement's", "Lord   Kavas\xFE",
       "Lord Kavas", "King Kavas", plain, "King Kavas\xFE", 1, 0},
      {"a break with nowhere to go is left", "Lord\xFCKavas and Lord Kavas\xFE",
       "Lord Kavas", "Bob", plain, "Lord\xFCKavas and Bob\xFE", 1, 1},
      {"codes just outside the match stay", "\xFD\xFFKavas\xFF\xFE", "Kavas",
       "Bob", plain,
       "\xFD\xFF"
       "Bob\xFF\xFE",
       1, 0},
      {"a hidden code inside a word is never swallowed", "Ka\xFFvas\xFE",
       "Kavas", "Bob", plain, "Ka\xFFvas\xFE", 0, 1},
      {"code page 437 letters both ways", "gr\x81n\xFE", "gr\xC3\xBCn",
       "gr\xC3\xB6n", plain, "gr\x94n\xFE", 1, 0},
      {"case folding", "The SEAL and the seal\xFE", "seal", "Ring", any_case,
       "The Ring and the Ring\xFE", 2, 0},
      {"case folding of code page 437",
       "\x90"
       "cole\xFE",
       "\xC3\xA9"
       "cole",
       "ecole", any_case, "ecole\xFE", 1, 0},
      {"groups", "Seal of Fire\xFE", "(\\w+) of (\\w+)", "\\2's \\1", regex,
       "Fire's Seal\xFE", 1, 0},
      {"a group carries the codes it holds", "Lord\xFD Kavas\xFE",
       "Lord(\\s+)Kavas", "King\\1Kavas", regex, "King\xFD Kavas\xFE", 1, 0},
      {"a hidden code outside the groups is left", "Lord\xFDKavas\xFE",
       "Lord\\s+Kavas", "King", regex, "Lord\xFDKavas\xFE", 0, 1},
      {"a regular expression names the line break", "Lord\xFCKavas\xFE",
       "Lord\\nKavas", "King Kavas", regex, "King Kavas\xFE", 1, 0},
      {"\\s joins no lines", "Lord\xFCKavas is  here\xFE", "\\s+", "_", regex,
       "Lord\xFCKavas_is_here\xFE", 2, 1},
      {"a class that takes a space names no line break",
       "a\xFC"
       "b\xFE",
       "a[^x]b", "c", regex,
       "a\xFC"
       "b\xFE",
       0, 1},
      {"nor a TAB", "a\tb a\tb\xFE", "a.b", "c", regex, "a\tb a\tb\xFE", 0, 2},
      {"\\t names a TAB", "a\tb\xFE", "a\\tb", "c", regex, "c\xFE", 1, 0},
      {"nor a control code",
       "a\x1B"
       "b\xFE",
       "(?s)a.b", "c", regex,
       "a\x1B"
       "b\xFE",
       0, 1},
      {"\\x1b names it",
       "a\x1B"
       "b\xFE",
       "a\\x1bb", "c", regex, "c\xFE", 1, 0},
      {"named with the text around it as context", "Lord\xFCKavas.\xFE",
       "\\bLord\\nKavas\\b", "King", regex, "King.\xFE", 1, 0},
      {"a group carries what the expression does not name", "Lord\xFCKavas\xFE",
       "Lord(\\s)Kavas", "King\\1Kavas", regex, "King\xFCKavas\xFE", 1, 0},
      {"a match that needs too many questions is left", many_lines, "(?:x\\n)+",
       "y", regex, many_lines, 0, 1},
      {"\\0 and \\\\", "ab\xFE", "b", "[\\0\\\\]", regex, "a[b\\]\xFE", 1, 0},
      {"whole words", "Kavasian Kavas Kavas2\xFE", "Kavas", "Bob", words,
       "Kavasian Bob Kavas2\xFE", 1, 0},
      {"whole words of code page 437", "\x81Kavas Kavas\xFE", "Kavas", "Bob",
       words, "\x81Kavas Bob\xFE", 1, 0},
      {"whole words beside code page 437 signs",
       "\xAEKavas\xAF \xB3Kavas \xE1Kavas\xFE", "Kavas", "Bob", words,
       "\xAE"
       "Bob\xAF \xB3"
       "Bob \xE1Kavas\xFE",
       2, 0},
      {"a whole word overlapping a candidate that is none", "ba a a\xFE", "a a",
       "X", words, "ba X\xFE", 1, 0},
      {"no overlap", "aaaaa\xFE", "aa", "b", plain, "bba\xFE", 2, 0},
      {"tokens in the replacement", "Hello World\xFE", "Hello World",
       "Hello{centre}World{tab}{{x}", plain, "Hello\xFDWorld\t{x}\xFE", 1, 0},
      {"a line end in the replacement is a line break", "a b\xFE", "a b",
       "a\nb", plain,
       "a\xFC"
       "b\xFE",
       1, 0},
      {"a brace in the text", "{Kavas}\xFE", "{Kavas}", "x", plain, "x\xFE", 1,
       0},
      {"the text ends at a NUL, as find reads it",
       std::string("Kavas\0Kavas\xFE", 12), "Kavas", "Bob", plain,
       std::string("Bob\0Kavas\xFE", 10), 1, 0},
      {"no match", "nothing\xFE", "Kavas", "Bob", plain, "nothing\xFE", 0, 0},
      {"a record without its end code", "Kavas", "Kavas", "Bob", plain, "Bob",
       1, 0},
  };
  for (const CASE_TYPE& c : cases) {
    TEXT_REPLACE_TYPE replace;
    RSC_FAULT_TYPE fault;
    // A failed prepare ends the whole test, since a replace without a compiled phrase has nothing
    // to check; the comparisons below only record a failure, so the remaining cases still run.
    ASSERT_TRUE(replace.prepare(c.find, c.with, c.options, fault))
        << c.label << ": " << fault.message;
    TEXT_REPLACED_TYPE out;
    replace.replace(c.record, out);
    EXPECT_EQ(shown_text(c.expected), shown_text(out.record)) << c.label;
    EXPECT_EQ(c.replaced, out.replaced) << c.label;
    EXPECT_EQ(c.left, out.left) << c.label;
  }
}

// One match at a time, each from where the last one's replacement ends in
// the new text, so that a replacement that holds the phrase is not
// replaced again.
TEST(TextReplace, ReplacesOneMatchFromAPlaceAndSaysWhereToGoOn) {
  // Both from and resume count bytes of decoded text, not of the record. The first case ends its
  // replacement at 10, the second starts there, passes the comma and space and ends at 12 + 10 =
  // 22, and the third starts at 22 and finds nothing, which leaves resume at 0. In the case with
  // codes, \x81 decodes to two bytes, \xFD to one line break and \xFF to nothing, so Bob ends at 2
  // + 1 + 0 + 3 = 6.
  struct {
    const char* label;
    std::string record;
    const char* find;
    const char* with;
    REPLACE_OPTIONS_TYPE options;
    size_t from;
    std::string expected;
    size_t replaced;
    size_t resume;
  } cases[] = {
      {"the first", "Kavas, Kavas\xFE", "Kavas", "Lord Kavas", plain, 0,
       "Lord Kavas, Kavas\xFE", 1, 10},
      {"the next after the replacement", "Lord Kavas, Kavas\xFE", "Kavas",
       "Lord Kavas", plain, 10, "Lord Kavas, Lord Kavas\xFE", 1, 22},
      {"none left", "Lord Kavas, Lord Kavas\xFE", "Kavas", "Lord Kavas", plain,
       22, "Lord Kavas, Lord Kavas\xFE", 0, 0},
      {"past codes and code page 437 letters", "\x81\xFD\xFFKavas Kavas\xFE",
       "Kavas", "Bob", plain, 2,
       "\x81\xFD\xFF"
       "Bob Kavas\xFE",
       1, 6},
      {"a match that begins at the place", "Kavas Kavas\xFE", "Kavas", "Bob",
       plain, 6, "Kavas Bob\xFE", 1, 9},
      {"a word that begins before the place is no whole word",
       "Kavas Kavas\xFE", "Kavas", "Bob", words, 1, "Kavas Bob\xFE", 1, 9},
      {"the text before the place is the context of ^", "Kavas Kavas\xFE",
       "^Kavas", "Bob", regex, 1, "Kavas Kavas\xFE", 0, 0},
  };
  for (const auto& c : cases) {
    TEXT_REPLACE_TYPE replace;
    RSC_FAULT_TYPE fault;
    ASSERT_TRUE(replace.prepare(c.find, c.with, c.options, fault))
        << c.label << ": " << fault.message;
    TEXT_REPLACED_TYPE out;
    // The bound of one match is what makes resume meaningful; it is set only for a bounded range
    // and a record within the limit, and SIZE_MAX keeps every record within it.
    replace.replace(c.record, out, SIZE_MAX, {c.from, 1});
    EXPECT_EQ(shown_text(c.expected), shown_text(out.record)) << c.label;
    EXPECT_EQ(c.replaced, out.replaced) << c.label;
    EXPECT_EQ(c.resume, out.resume) << c.label;
  }
}

TEST(TextReplace, RefusesWhatCannotBeUsed) {
  // The message is a fragment looked for anywhere in the fault, because a fault in the replacement
  // carries a prefix and the wording around the fragment may vary. A phrase of blanks alone counts
  // as empty.
  struct {
    const char* label;
    const char* find;
    const char* with;
    REPLACE_OPTIONS_TYPE options;
    const char* message;
  } cases[] = {
      {"empty phrase", "  ", "x", plain, "the phrase is empty"},
      {"an empty match", "x*", "y", regex, "matches an empty text"},
      {"unknown token", "a", "{bogus}", plain, "unknown token {bogus}"},
      {"no code page 437 character", "a", "\xE4\xB8\xAD", plain,
       "the game's character set has no such letter"},
      {"no end", "a", "b{noend}", plain, "{noend}"},
      {"a lone brace at the end", "a", "b{", plain, "begins no token"},
      {"a group the expression lacks", "(a)", "\\2", regex, "\\2 names no"},
      {"a backslash that names nothing", "a", "\\q", regex, "names a group"},
      {"a regular expression that does not parse", "(", "x", regex,
       "does not parse"},
  };
  for (const auto& c : cases) {
    TEXT_REPLACE_TYPE replace;
    RSC_FAULT_TYPE fault;
    EXPECT_FALSE(replace.prepare(c.find, c.with, c.options, fault)) << c.label;
    EXPECT_NE(std::string::npos, fault.message.find(c.message))
        << c.label << ": " << fault.message;
  }
}

// A replacement that multiplies a text is measured, not built: what the
// replace holds stays within the limit however long the text would grow.
TEST(TextReplace, ATextPastTheLimitIsMeasuredNotKept) {
  TEXT_REPLACE_TYPE replace;
  RSC_FAULT_TYPE fault;
  ASSERT_TRUE(replace.prepare("e", std::string(1000, 'x'), plain, fault));
  const std::string record = std::string(40000, 'e') + "\xFE";
  TEXT_REPLACED_TYPE out;
  replace.replace(record, out, 65535);
  // Each of the 40000 letters becomes 1000 bytes and the end code adds one, so the full length is
  // 40000001 although no such record is built.
  EXPECT_EQ(40000u * 1000u + 1u, out.size);
  EXPECT_EQ(40000u, out.replaced);
  // Capacity is checked rather than size, since an emptied string can still hold its memory. Twice
  // the limit leaves room for a string that grows by doubling.
  EXPECT_LE(out.record.capacity(), 2u * 65535u);
  // The same out is used again on purpose: what the measured run left in it must not leak into a
  // record that fits, here 1000 + 1 + 1000 + 1 = 2002 bytes.
  replace.replace("e e\xFE", out, 65535);
  EXPECT_EQ(std::string(1000, 'x') + " " + std::string(1000, 'x') + "\xFE",
            out.record);
  EXPECT_EQ(out.record.size(), out.size);
}

class ReplacePlan : public ::testing::Test {
 protected:
  // Opens the file without the exclusive lock, as planning only reads. The resource and the fault
  // end with the call, so the fault's words are copied to error for the caller's assertions.
  bool plan(const char* find, const char* with, REPLACE_PLAN_TYPE& out,
            const std::vector<int16_t>& only = {}) {
    RSC_FAULT_TYPE fault;
    EXPECT_TRUE(replace.prepare(find, with, plain, fault)) << fault.message;
    RESOURCE_TYPE resource;
    if (!resource.open(path, false, fault)) return false;
    bool planned = plan_replace(resource, path, replace, only, out, fault);
    error = fault.message;
    return planned;
  }

  const char* path = "arena2\\text.rsc";
  // The disk must stay declared before swap, which takes its address; members are destroyed in
  // reverse order, so the disk also outlives it.
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
  TEXT_REPLACE_TYPE replace;
  std::string error;
};

TEST_F(ReplacePlan, CountsRefusesAndWarns) {
  // Index 1 appears twice, at positions 0 and 3, to give the plan an entry that a rebuild would
  // not change. In text 2 only the last of the 40000 K's begins the phrase, so it counts one
  // match.
  disk.put_file("arena2/text.rsc",
                make_rsc_bytes({{1, "Kavas has %d gold\xFE"},
                                {2, std::string(40000, 'K') + "avas\xFE"},
                                {3, "no one\xFE"},
                                {1, "Kavas again\xFE"},
                                {4, "Ka\xFFvas\xFE"},
                                {9, ""}}));
  REPLACE_PLAN_TYPE out;
  ASSERT_TRUE(plan("Kavas", "Bob", out)) << error;
  // Four of the entries hold a match: positions 0, 1, 3 and 4. The first two are changed, the
  // third is refused as a repeated index, and the last is listed though its only match is left
  // because of the hidden code.
  ASSERT_EQ(4u, out.texts.size());
  EXPECT_EQ(1, out.texts[0].text_index);
  EXPECT_EQ("Bob has %d gold\xFE", out.texts[0].after);
  EXPECT_TRUE(out.texts[0].warnings.empty());
  EXPECT_EQ(2, out.texts[1].text_index);
  EXPECT_EQ(3, out.texts[2].position);
  EXPECT_TRUE(out.texts[2].refused) << "not the first entry of 1";
  EXPECT_EQ(4, out.texts[3].text_index);
  EXPECT_EQ(1u, out.texts[3].left);
  EXPECT_EQ(2u, out.changed_texts);
  EXPECT_EQ(2u, out.occurrences);
  EXPECT_EQ(1u, out.refused_texts);
  EXPECT_EQ(1u, out.left);

  REPLACE_PLAN_TYPE longer;
  // Every K triples: 40000 * 3 = 120000, plus "avas" and the end code, makes the 120005 bytes the
  // refusal must name, even though the long record itself is dropped.
  ASSERT_TRUE(plan("K", "KKK", longer, {2}));
  ASSERT_EQ(1u, longer.texts.size());
  EXPECT_TRUE(longer.texts[0].refused);
  EXPECT_NE(std::string::npos,
            longer.texts[0].refusal.message.find("120005 bytes long"))
      << longer.texts[0].refusal.message;
  EXPECT_TRUE(longer.texts[0].after.empty()) << "a refused text is not kept";

  REPLACE_PLAN_TYPE format;
  // Losing %d is a warning, not a refusal: the text would still be written, but whatever formats
  // it may depend on the placeholder.
  ASSERT_TRUE(plan("%d", "many", format, {1}));
  ASSERT_EQ(1u, format.texts.size());
  EXPECT_FALSE(format.texts[0].warnings.empty());

  REPLACE_PLAN_TYPE missing;
  // Index 1 exists and 7 does not; one unknown index fails the whole plan.
  EXPECT_FALSE(plan("Kavas", "Bob", missing, {1, 7}));
  EXPECT_NE(std::string::npos, error.find("no text index 7")) << error;
}

// Texts read many to a read, past the size of one read: each text is its
// own, the last of one read and the first of the next, and with --only's
// gaps between the texts read. One thread takes the texts in four parts,
// each more than one read.
TEST_F(ReplacePlan, ReadsEachTextWholeWhenReadTogether) {
  // The destructor puts the setting back to 0 even when an ASSERT returns from the test early, so
  // later tests do not inherit the single thread.
  struct ONE_THREAD_TYPE {
    ONE_THREAD_TYPE() { set_pwork_threads(1); }
    ~ONE_THREAD_TYPE() { set_pwork_threads(0); }
  } one_thread;
  std::vector<RSC_ENTRY_BYTES_TYPE> texts;
  // The number stands at both ends of each text, so bytes cut off or taken from a neighbour show
  // up in the comparison. The index equals the place in the vector, which the lookup by text_index
  // below relies on.
  for (int16_t i = 0; i < 40; ++i) {
    std::string number = std::to_string(i);
    texts.push_back({i, "Kavas " + number + std::string(30000, '.') + number +
                            " Kavas\xFE"});
  }
  texts.push_back({100, ""});
  disk.put_file("arena2/text.rsc", make_rsc_bytes(texts));
  // The empty list means all texts; the other mixes neighbours (5 and 6) with gaps, so that texts
  // lying between the wanted ones must not slip in.
  for (const std::vector<int16_t>& only :
       {std::vector<int16_t>{}, std::vector<int16_t>{3, 5, 6, 29, 39}}) {
    REPLACE_PLAN_TYPE out;
    ASSERT_TRUE(plan("Kavas", "Bob", out, only)) << error;
    ASSERT_EQ(only.empty() ? 40u : only.size(), out.texts.size());
    for (const REPLACE_TEXT_TYPE& text : out.texts) {
      std::string number = std::to_string(text.text_index);
      EXPECT_EQ(texts[static_cast<size_t>(text.text_index)].text, text.before);
      EXPECT_EQ("Bob " + number + std::string(30000, '.') + number + " Bob\xFE",
                text.after)
          << number;
    }
    EXPECT_EQ(out.texts.size() * 2, out.occurrences);
  }
}

// Planned on one open, committed on a later one: a text another run
// changed in between is kept, the others change.
TEST_F(ReplacePlan, ATextChangedSinceThePlanIsKept) {
  disk.put_file("arena2/text.rsc", make_rsc_bytes({{1, "Kavas\xFE"},
                                                   {2, "Kavas too\xFE"},
                                                   {3, "Kavas, gone later\xFE"},
                                                   {9, ""}}));
  REPLACE_PLAN_TYPE out;
  ASSERT_TRUE(plan("Kavas", "Bob", out));
  // Puts a different file in place of the planned one: text 1 is as before, text 2 is edited and
  // text 3 is gone.
  disk.put_file(
      "arena2/text.rsc",
      make_rsc_bytes({{1, "Kavas\xFE"}, {2, "Kavas, edited\xFE"}, {9, ""}}));
  RESOURCE_TYPE resource;
  RSC_FAULT_TYPE fault;
  // This open is exclusive because replace_changes compares the texts under the lock that then
  // covers the rebuild; without it, a text could change between the comparison and the write.
  ASSERT_TRUE(resource.open(path, true, fault)) << fault.message;
  REPLACE_COMMIT_TYPE commit;
  // The changes point into out, so the plan has to stay alive and unaltered until the rebuild is
  // done.
  ASSERT_TRUE(replace_changes(resource, path, out, commit, fault));
  ASSERT_EQ(1u, commit.changes.size());
  EXPECT_EQ(1, commit.changes[0].text_index);
  // An edited text and a removed one are reported alike, and neither counts as a fault.
  EXPECT_EQ((std::vector<int16_t>{2, 3}), commit.kept);
  // With no question to ask, rebuild takes the answer about a backup as no, so it would fail
  // rather than go on if that question came up.
  ASSERT_TRUE(resource.rebuild(path, commit.changes, nullptr, fault))
      << fault.message;
  // Comparing the whole file shows that the other run's edit survived and that the removed text
  // was not brought back.
  EXPECT_EQ(make_rsc_bytes({{1, "Bob\xFE"}, {2, "Kavas, edited\xFE"}, {9, ""}}),
            disk.bytes("arena2/text.rsc"));
}

}  // namespace
