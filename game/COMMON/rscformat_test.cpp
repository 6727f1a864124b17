/*
 * Checks the resource file's index rules and byte formats on small in-memory data, with no file
 * opened. The change tests build lists with store and removal, pass them through rsc_apply_changes
 * and compare the outcome with a short string made by describe, so an expected index reads as one
 * line. The remaining tests cover the index entry fields, the wrap of 16-bit text lengths, the
 * plain text codec and the backup name. The table-driven cases attach a reason or the input to
 * most checks, so a failure tells which row broke.
 */
#include "game/COMMON/rscformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/COMMON/merngen.h"

namespace {

// The new index as text indexes, each marked by where its text comes from:
// "o<old position>" or "c<change number>".
std::string describe(const std::vector<RSC_PLACED_TYPE>& placed) {
  std::string out;
  for (const RSC_PLACED_TYPE& entry : placed) {
    if (!out.empty()) out += ' ';
    out += std::to_string(entry.text_index);
    // An entry that stays has an old position of 0 or more and a change's record has -1, so the
    // sign alone picks the letter.
    out += entry.old_position >= 0 ? "o" + std::to_string(entry.old_position)
                                   : "c" + std::to_string(entry.change);
  }
  return out;
}

// The array also holds the literal's closing NUL, which is why store passes the length 2 and not
// sizeof record.
const char record[] = "r\xFE";

RSC_CHANGE_TYPE store(int16_t text_index) {
  return {text_index, record, 2};
}
// The null record is what makes this a removal; the length is not looked at then.
RSC_CHANGE_TYPE removal(int16_t text_index) {
  return {text_index, nullptr, 0};
}

}  // namespace

TEST(RscApplyChanges, PlacesReplacesAndRemovesByTheFileRules) {
  // Text index 2 stands twice so that the cases can tell the first match from a later one, and 9
  // plays the end marker.
  const std::vector<int16_t> index = {1, 2, 2, 3, 9};
  struct {
    const char* why;
    std::vector<RSC_CHANGE_TYPE> changes;
    const char* result;
    std::vector<bool> inserted;
  } cases[] = {
      {"an addition goes two places from the end",
       {store(7)},
       "1o0 2o1 2o2 7c0 3o3 9o4",
       {true}},
      {"a replacement takes the first entry of its index",
       {store(2)},
       "1o0 2c0 2o2 3o3 9o4",
       {false}},
      {"a removal takes the first entry of its index",
       {removal(2)},
       "1o0 2o2 3o3 9o4",
       {false}},
      {"the end marker can be replaced in place",
       {store(9)},
       "1o0 2o1 2o2 3o3 9c0",
       {false}},
      {"changes apply in order: removed, then added anew",
       {removal(1), store(1)},
       "2o1 2o2 1c1 3o3 9o4",
       {false, true}},
      {"after a removal the entries behind it are found where they went",
       {removal(1), store(3)},
       "2o1 2o2 3c1 9o4",
       {false, false}},
      {"after a removal the next entry of the same index is the first",
       {removal(2), store(2)},
       "1o0 2c1 3o3 9o4",
       {false, false}},
      {"a record replaced again keeps the later one",
       {store(7), store(7)},
       "1o0 2o1 2o2 7c1 3o3 9o4",
       {true, false}},
  };
  for (const auto& c : cases) {
    std::vector<RSC_PLACED_TYPE> placed;
    std::vector<bool> inserted;
    // A refusal leaves placed undefined, so the test stops here rather than compare it.
    ASSERT_EQ(MERN_OK, rsc_apply_changes(index, c.changes.data(),
                                         c.changes.size(), placed, &inserted))
        << c.why;
    EXPECT_EQ(c.result, describe(placed)) << c.why;
    EXPECT_EQ(c.inserted, inserted) << c.why;
  }
}

TEST(RscApplyChanges, Refusals) {
  std::vector<int16_t> full(rsc_max_file_entries);
  // Text indexes 0 to 1997 fill the index to its limit, which leaves -1 free to force an
  // insertion.
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<int16_t>(i);
  // The length claims 65536 bytes though record is far shorter; this works because the length is
  // judged and the bytes are not read.
  const RSC_CHANGE_TYPE too_long{5, record, rsc_max_record + 1};
  struct {
    const char* why;
    std::vector<int16_t> index;
    std::vector<RSC_CHANGE_TYPE> changes;
    int16_t code;
  } cases[] = {
      {"removing what is not there", {1, 9}, {removal(4)}, MERN_BAD_POSITION},
      {"removing twice",
       {1, 2, 9},
       {removal(2), removal(2)},
       MERN_BAD_POSITION},
      {"inserting into one entry", {9}, {store(4)}, MERN_BAD_POSITION},
      {"inserting into none", {}, {store(4)}, MERN_BAD_POSITION},
      {"a record no 16-bit length holds",
       {1, 5, 9},
       {too_long},
       MERN_INPUT_TOO_BIG},
      {"one entry past the most a file holds",
       full,
       {store(-1)},
       MERN_TOO_MANY_RECORDS},
  };
  for (const auto& c : cases) {
    std::vector<RSC_PLACED_TYPE> placed;
    EXPECT_EQ(c.code, rsc_apply_changes(c.index, c.changes.data(),
                                        c.changes.size(), placed))
        << c.why;
  }
  // The limit is judged on the result: passing it on the way is no fault.
  std::vector<RSC_PLACED_TYPE> placed;
  // The insertion brings the index to 1999 entries and the removal takes it back to 1998, which is
  // allowed.
  std::vector<RSC_CHANGE_TYPE> swap = {store(-1), removal(0)};
  EXPECT_EQ(MERN_OK, rsc_apply_changes(full, swap.data(), swap.size(), placed));
  EXPECT_EQ(full.size(), placed.size());
  // Both values sit on their limits: 65535 is the longest record taken, and two entries are the
  // fewest that an insertion needs.
  std::vector<RSC_CHANGE_TYPE> longest = {{5, record, rsc_max_record}};
  EXPECT_EQ(MERN_OK, rsc_apply_changes({1, 9}, longest.data(), 1, placed));
}

TEST(RscFormatFields, EntriesAreLittleEndianAndSigned) {
  // The first two bytes give 0x8000, which is -32768 as signed 16-bit; the other four give
  // 0xF2345678, whose top bit makes the offset negative.
  const uint8_t bytes[rsc_entry_bytes] = {0x00, 0x80, 0x78, 0x56, 0x34, 0xF2};
  RSC_ENTRY_TYPE entry = rsc_get_entry(bytes);
  EXPECT_EQ(-32768, entry.text_index);
  EXPECT_EQ(static_cast<int32_t>(0xF2345678u), entry.offset);
  uint8_t back[rsc_entry_bytes] = {};
  rsc_put_entry(back, entry);
  EXPECT_EQ(0, std::memcmp(bytes, back, sizeof bytes));
  // The 16-bit length of a text, as the low halves of two offsets give it.
  EXPECT_EQ(3, rsc_text_length(0x1FFFF, 0x20002));
  // Offsets 65536 apart have equal low halves, so such a text would read as empty; hence the limit
  // of 65535 on a record.
  EXPECT_EQ(0, rsc_text_length(0, 0x10000));
}

TEST(RscPlainCodec, EncodesAndDecodesAsTheToolDoes) {
  // The literals are split after \xFC because a hex escape would otherwise take the following b as
  // another digit.
  struct {
    std::string plain;
    std::string record;
  } cases[] = {
      {"", "\xFE"},
      {"a\nb",
       "a\xFC"
       "b\xFE"},
      {"a\rb",
       "a\xFC"
       "b\xFE"},
      {"\t", "     \xFE"},
      {"\xFC\xFF", "\xFC\xFF\xFE"},
  };
  for (const auto& c : cases) {
    size_t length = rsc_plain_encoded_length(c.plain.data(), c.plain.size());
    // The buffer below is sized by this length, so a wrong one must stop the test before the
    // encoder writes.
    ASSERT_EQ(c.record.size(), length) << c.plain;
    std::string out(length, '?');
    EXPECT_EQ(length,
              rsc_plain_encode(c.plain.data(), c.plain.size(), out.data()));
    EXPECT_EQ(c.record, out) << c.plain;
  }
  // The count starts at 30 + 1 and each TAB adds 4 more, which gives 151.
  EXPECT_EQ(4 * 30 + 30 + 1,
            rsc_plain_encoded_length(std::string(30, '\t').data(), 30));

  // The explicit length keeps the bytes behind the NUL in the string, so the decoder has something
  // there to leave out.
  std::string text("one\xFCtwo\xFD\xFE\xFFx\0rest", 15);
  std::string plain(text.size(), '?');
  plain.resize(rsc_plain_decode(text.data(), text.size(), plain.data()));
  EXPECT_EQ("one\ntwo\nx", plain);
  // Only size bytes are looked at, NUL or not.
  plain.resize(rsc_plain_decode("ab\xFC", 2, plain.data()));
  EXPECT_EQ("ab", plain);
}

TEST(RscBackupName, LastThreeCharactersBecomeBak) {
  EXPECT_EQ("arena2\\text.bak", rsc_backup_name("arena2\\text.rsc"));
  EXPECT_EQ("X.bak", rsc_backup_name("X.RSC"));
  // A name shorter than three characters is dropped whole, leaving only the new ending.
  EXPECT_EQ("bak", rsc_backup_name("ab"));
  EXPECT_EQ("copy arena2\\text.rsc arena2\\text.bak > nul",
            rsc_backup_command("arena2\\text.rsc"));
}
