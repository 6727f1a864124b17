#include "game/rsclib/rscplan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/rscbuild.h"
#include "testsupport/testsupport.h"

namespace {

TEST(ExportFileName, SortsInSignedIndexOrder) {
  std::vector<int16_t> indexes = {-32768, -32767, -100, -2,   -1,   0,
                                  1,      9,      10,   8751, 32767};
  std::vector<std::string> names;
  for (int16_t text_index : indexes) {
    names.push_back(export_file_name(text_index, 1));
    names.push_back(export_file_name(text_index, 2));
    names.push_back(export_file_name(text_index, 10));
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(names.end(), std::adjacent_find(names.begin(), names.end()));
  EXPECT_EQ("08751.txt", export_file_name(8751, 1));
  EXPECT_EQ("08751_0002.txt", export_file_name(8751, 2));
  EXPECT_EQ(",32767=-1.txt", export_file_name(-1, 1));
  EXPECT_EQ(",00000=-32768.txt", export_file_name(-32768, 1));
}

TEST(Manifest, ReadsBackWhatItWrites) {
  MANIFEST_TYPE manifest;
  manifest.lossless = true;
  manifest.charset = CHARSET_CP437;
  manifest.texts = {{8751, "08751.txt", 0, true, 0, ~uint64_t{0}},
                    {-1, ",32767=-1.txt", 0},
                    {8751, "08751_0002.txt", 0, true, 0x0123456789abcdef, 7}};
  manifest.end_marker = -32768;
  manifest.has_exported = true;
  manifest.exported = {8751, -1, 8751, 3};
  MANIFEST_TYPE back;
  RSC_FAULT_TYPE error;
  ASSERT_TRUE(parse_manifest(write_manifest(manifest), back, error))
      << error.message;
  EXPECT_TRUE(back.lossless);
  EXPECT_EQ(CHARSET_CP437, back.charset);
  ASSERT_EQ(3u, back.texts.size());
  EXPECT_EQ(-1, back.texts[1].text_index);
  EXPECT_EQ(",32767=-1.txt", back.texts[1].file_name);
  EXPECT_EQ(-32768, back.end_marker);
  EXPECT_TRUE(back.has_exported);
  EXPECT_EQ(manifest.exported, back.exported);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(manifest.texts[i].has_checksums, back.texts[i].has_checksums);
    EXPECT_EQ(manifest.texts[i].exported_checksum,
              back.texts[i].exported_checksum);
    EXPECT_EQ(manifest.texts[i].file_checksum, back.texts[i].file_checksum);
  }
  ASSERT_TRUE(parse_manifest(
      "rsctool manifest 1\r\nform plain\r\ncharset raw\r\n\r\n# note\r\n"
      "  5   a.txt  \r\nend 6\r\n",
      back, error))
      << error.message;
  EXPECT_FALSE(back.lossless);
  EXPECT_EQ("a.txt", back.texts[0].file_name);
  EXPECT_EQ(6, back.end_marker);
}

TEST(Manifest, RefusesWithLineAndColumn) {
  const std::string head = "rsctool manifest 1\nform lossless\ncharset raw\n";
  struct {
    std::string text;
    int32_t line;
    int32_t column;
    const char* says;
  } cases[] = {
      {"", 1, 1, "empty"},
      {"rsctool manifest 2\n", 1, 1, "not a manifest"},
      {head, 4, 1, "end marker's line"},
      {head + "1 a.txt\n", 5, 1, "end marker's line"},
      {head + "1 a.txt\nend 2\n3 b.txt\n", 6, 1, "nothing may follow"},
      {head + "32768 a.txt\nend 2\n", 4, 1, "no text index"},
      {head + "1 a.txt\nend x\n", 5, 5, "no text index"},
      {head + "0x10 a.txt\nend 2\n", 4, 1, "no text index"},
      {head + "1 ../a.txt\nend 2\n", 4, 3, "inside the directory"},
      {head + "1 a.txt b\nend 2\n", 4, 1, "two fields"},
      {head + "1 a.txt 0123456789abcdef 0123456789ABCDEF\nend 2\n", 4, 26,
       "no checksum"},
      {head + "1 a.txt 0123456789abcdef 12\nend 2\n", 4, 26, "no checksum"},
      {head + "1 a.txt\nend 2 0123456789abcdef 0123456789abcdef\n", 5, 1,
       "two fields"},
      {head + "exported 1 x\n1 a.txt\nend 2\n", 4, 12, "no text index"},
      {head + "exported 1\nexported 1\n1 a.txt\nend 2\n", 5, 1, "comes once"},
      {head + "1 a.txt\nexported 1\nend 2\n", 5, 1, "before the texts"},
      {"rsctool manifest 1\nform binary\n", 2, 6, "lossless"},
      {"rsctool manifest 1\ncharset latin1\n", 2, 9, "cp437"},
      {"rsctool manifest 1\n1 a.txt\n", 2, 1, "must come first"},
      {head + "1 a.txt\nform plain\nend 2\n", 5, 1, "before the texts"},
  };
  for (const auto& c : cases) {
    MANIFEST_TYPE manifest;
    RSC_FAULT_TYPE error;
    EXPECT_FALSE(parse_manifest(c.text, manifest, error)) << c.text;
    EXPECT_EQ(c.line, error.line) << c.text;
    EXPECT_EQ(c.column, error.column) << c.text;
    EXPECT_NE(std::string::npos, error.message.find(c.says))
        << c.text << ": " << error.message;
  }
}

// The plan as the import makes it, applied by the real rebuild: the result
// must be the wanted file byte for byte.
struct PLAN_CASE_TYPE {
  const char* label;
  std::vector<RSC_ENTRY_BYTES_TYPE> current;
  std::vector<RSC_ENTRY_BYTES_TYPE> wanted;
  bool reachable;
};

std::vector<int16_t> indexes_of(const std::vector<RSC_ENTRY_BYTES_TYPE>& list) {
  std::vector<int16_t> indexes;
  for (const auto& entry : list) indexes.push_back(entry.text_index);
  return indexes;
}

void check_plan(const PLAN_CASE_TYPE& c) {
  SCOPED_TRACE(c.label);
  std::vector<int16_t> current = indexes_of(c.current);
  std::vector<int32_t> pairs = pair_entries(current, indexes_of(c.wanted));
  std::vector<WANTED_ENTRY_TYPE> wanted;
  for (size_t j = 0; j < c.wanted.size(); ++j) {
    bool changed =
        pairs[j] < 0 ||
        c.current[static_cast<size_t>(pairs[j])].text != c.wanted[j].text;
    wanted.push_back({c.wanted[j].text_index, pairs[j], changed});
  }
  std::vector<PLAN_STEP_TYPE> steps;
  PLAN_RESULT_TYPE result;
  bool planned = plan_steps(current, wanted, false, steps, result) ||
                 plan_steps(current, wanted, true, steps, result);
  ASSERT_EQ(c.reachable, planned)
      << "outcome " << result.outcome << " code " << result.rebuild_code;
  if (!planned) return;
  std::vector<RSC_CHANGE_TYPE> changes;
  for (const PLAN_STEP_TYPE& step : steps) {
    RSC_CHANGE_TYPE change;
    change.text_index = step.text_index;
    if (step.wanted >= 0) {
      const std::string& text = c.wanted[static_cast<size_t>(step.wanted)].text;
      change.record = text.data();
      change.length = static_cast<uint32_t>(text.size());
    }
    changes.push_back(change);
  }
  FAKE_DISK_TYPE disk("text.rsc", make_rsc_bytes(c.current));
  OPS_SWAP_TYPE swap(&disk);
  RSC_TYPE rsc;
  ASSERT_TRUE(rsc.read_header("text.rsc"));
  RSC_REBUILD_OPTIONS_TYPE options;
  options.backup = false;
  ASSERT_TRUE(rsc_rebuild(rsc, "text.rsc", changes.data(),
                          static_cast<int16_t>(changes.size()), options))
      << "code " << mern_err_code;
  EXPECT_EQ(make_rsc_bytes(c.wanted), disk.bytes("text.rsc"));
}

TEST(ImportPlan, GivesTheWantedFileThroughTheRebuild) {
  const std::vector<RSC_ENTRY_BYTES_TYPE> base = {{1, "one\xFE"},
                                                  {2, "two\xFE"},
                                                  {3, "three\xFE"},
                                                  {4, "four\xFE"},
                                                  {9, ""}};
  const PLAN_CASE_TYPE cases[] = {
      {"the same", base, base, true},
      {"texts replaced, the end marker's among them",
       base,
       {{1, "ONE\xFE"}, {2, "two\xFE"}, {3, ""}, {4, "4\xFE"}, {9, ""}},
       true},
      {"first and middle removed",
       base,
       {{2, "two\xFE"}, {4, "four\xFE"}, {9, ""}},
       true},
      {"added where the rebuild puts it",
       base,
       {{1, "one\xFE"},
        {2, "two\xFE"},
        {3, "three\xFE"},
        {5, "new\xFE"},
        {4, "four\xFE"},
        {9, ""}},
       true},
      {"added at the start",
       base,
       {{0, "zero\xFE"},
        {1, "one\xFE"},
        {2, "two\xFE"},
        {3, "three\xFE"},
        {4, "four\xFE"},
        {9, ""}},
       true},
      {"added before the end marker",
       base,
       {{1, "one\xFE"},
        {2, "two\xFE"},
        {3, "three\xFE"},
        {4, "four\xFE"},
        {5, "new\xFE"},
        {9, ""}},
       true},
      {"reordered",
       base,
       {{4, "four\xFE"},
        {3, "three\xFE"},
        {1, "one\xFE"},
        {2, "two\xFE"},
        {9, ""}},
       true},
      {"a new end marker",
       base,
       {{1, "one\xFE"},
        {2, "two\xFE"},
        {3, "three\xFE"},
        {4, "four\xFE"},
        {7, ""}},
       true},
      {"the end marker becomes a text",
       base,
       {{1, "one\xFE"}, {9, "nine\xFE"}, {4, "four\xFE"}, {8, ""}},
       true},
      {"nothing shared",
       base,
       {{11, "a\xFE"}, {12, "b\xFE"}, {13, "c\xFE"}, {14, ""}},
       true},
      {"only an end marker left", base, {{9, ""}}, true},
      {"only a new end marker", base, {{7, ""}}, true},
      {"a file of two entries grows",
       {{1, "one\xFE"}, {9, ""}},
       {{5, "five\xFE"}, {1, "one\xFE"}, {9, ""}},
       true},
      {"a duplicate's first text changes",
       {{1, "a\xFE"}, {2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       {{1, "A\xFE"}, {2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       true},
      {"a duplicate's first entry removed",
       {{1, "a\xFE"}, {2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       {{2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       true},
      {"a duplicate's second text cannot change alone",
       {{1, "a\xFE"}, {2, "b\xFE"}, {1, "c\xFE"}, {9, ""}},
       {{1, "a\xFE"}, {2, "b\xFE"}, {1, "C\xFE"}, {9, ""}},
       false},
      {"a duplicate cannot be made",
       base,
       {{1, "one\xFE"}, {1, "again\xFE"}, {9, ""}},
       false},
  };
  for (const PLAN_CASE_TYPE& c : cases) check_plan(c);
}

}  // namespace
