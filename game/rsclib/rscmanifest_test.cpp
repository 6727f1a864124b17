/*
 * Checks the names of exported text files and the reading and writing of manifests. The name tests
 * cover both directions: the names made must sort by signed index, and only names in exactly that
 * form may be recognised. The manifest tests send one through write_manifest and parse_manifest
 * and compare the result, then feed faulty texts and check the line, column and message reported.
 */
#include "game/rsclib/rscmanifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(ExportFileName, SortsInSignedIndexOrder) {
  // Listed in rising order, and the loop adds occurrences 1, 2 and 10 in turn, so names is already
  // in the order a sorted listing must have.
  std::vector<int16_t> indexes = {-32768, -32767, -100, -2,   -1,   0,
                                  1,      9,      10,   8751, 32767};
  std::vector<std::string> names;
  for (int16_t text_index : indexes) {
    names.push_back(export_file_name(text_index, 1));
    names.push_back(export_file_name(text_index, 2));
    names.push_back(export_file_name(text_index, 10));
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // is_sorted lets equal neighbours pass, so this shows separately that no two names are the same;
  // in a sorted list equal names would be adjacent.
  EXPECT_EQ(names.end(), std::adjacent_find(names.begin(), names.end()));
  EXPECT_EQ("08751.txt", export_file_name(8751, 1));
  EXPECT_EQ("08751_0002.txt", export_file_name(8751, 2));
  EXPECT_EQ(",32767=-1.txt", export_file_name(-1, 1));
  EXPECT_EQ(",00000=-32768.txt", export_file_name(-32768, 1));
}

// A manifest names only the files an export writes: every name of every
// index and occurrence, and nothing that merely looks like one.
TEST(ExportFileName, IsKnownAgainOnlyInItsOwnForm) {
  // The counter is wider than int16_t because a 16-bit one could never exceed INT16_MAX and end
  // the loop.
  for (int32_t text_index = INT16_MIN; text_index <= INT16_MAX; ++text_index) {
    auto index = static_cast<int16_t>(text_index);
    // 9999 and 10000 lie on either side of the suffix's four-digit padding.
    for (int32_t occurrence : {1, 2, 10, 9999, 10000, 16383}) {
      std::string name = export_file_name(index, occurrence);
      // An assertion that stops at the first failure; otherwise a broken rule could report up to
      // 65536 x 6 = 393,216 names.
      ASSERT_TRUE(is_export_file_name(name)) << name;
    }
  }
  // Each name breaks one part of the form: "8751.txt" lacks padding, "08751_0001.txt" numbers a
  // first entry, the halves of ",32767=-2.txt" disagree, and "40000.txt" is beyond the largest
  // index.
  for (const char* name :
       {"manifest.txt", "a.txt", "8751.txt", "008751.txt", "08751.TXT",
        "08751.txt.bak", "08751_0001.txt", "08751_2.txt", "08751_.txt", "08751",
        ",32767=-2.txt", ",32767=1.txt", ",32767.txt", "40000.txt", "-0001.txt",
        "08751.txt ", "", "_0002.txt"}) {
    EXPECT_FALSE(is_export_file_name(name)) << name;
  }
  // The explicit length 10 keeps the zero byte after the nine characters, which a plain C string
  // would drop.
  EXPECT_FALSE(is_export_file_name(std::string("08751.txt\0", 10)));
}

TEST(Manifest, ReadsBackWhatItWrites) {
  MANIFEST_TYPE manifest;
  manifest.lossless = true;
  manifest.charset = CHARSET_CP437;
  // The checksums include 0 and all ones: a checksum of 0 must come back as present, and the
  // middle text, which has none, as absent.
  manifest.texts = {{8751, "08751.txt", 0, true, 0, ~uint64_t{0}},
                    {-1, ",32767=-1.txt", 0},
                    {8751, "08751_0002.txt", 0, true, 0x0123456789abcdef, 7}};
  manifest.end_marker = -32768;
  manifest.has_exported = true;
  // The repeated 8751 and the 3 that no text uses must both survive, since the list is not matched
  // against the texts.
  manifest.exported = {8751, -1, 8751, 3};
  MANIFEST_TYPE back;
  RSC_FAULT_TYPE error;
  ASSERT_TRUE(parse_manifest(write_manifest(manifest), back, error))
      << error.message;
  EXPECT_TRUE(back.lossless);
  EXPECT_EQ(CHARSET_CP437, back.charset);
  // Must stop the test on a mismatch, as the lines below index into texts.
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
  // Reads into the same back, so finding 00005.txt at the front also shows that the earlier texts
  // were cleared. The input mixes CR LF ends, an empty line, a comment and extra blanks.
  ASSERT_TRUE(parse_manifest(
      "rsctool manifest 1\r\nform plain\r\ncharset raw\r\n\r\n# note\r\n"
      "  5   00005.txt  \r\nend 6\r\n",
      back, error))
      << error.message;
  EXPECT_FALSE(back.lossless);
  EXPECT_EQ("00005.txt", back.texts[0].file_name);
  EXPECT_EQ(6, back.end_marker);
}

TEST(Manifest, RefusesWithLineAndColumn) {
  const std::string head = "rsctool manifest 1\nform lossless\ncharset raw\n";
  // Columns count bytes from 1. In the checksum cases the index takes column 1, the name 3 to 11
  // and the first checksum 13 to 28, so the bad second one is at 30. says is only a piece of the
  // expected message.
  struct {
    std::string text;
    int32_t line;
    int32_t column;
    const char* says;
  } cases[] = {
      {"", 1, 1, "empty"},
      {"rsctool manifest 2\n", 1, 1, "not a manifest"},
      {head, 4, 1, "end marker's line"},
      {head + "1 00001.txt\n", 5, 1, "end marker's line"},
      {head + "1 00001.txt\nend 2\n3 00003.txt\n", 6, 1, "nothing may follow"},
      {head + "32768 00001.txt\nend 2\n", 4, 1, "no text index"},
      {head + "1 00001.txt\nend x\n", 5, 5, "no text index"},
      {head + "0x10 00001.txt\nend 2\n", 4, 1, "no text index"},
      {head + "1 ../a.txt\nend 2\n", 4, 3, "inside the directory"},
      {head + "1 00001.txt b\nend 2\n", 4, 1, "two fields"},
      {head + "1 00001.txt 0123456789abcdef 0123456789ABCDEF\nend 2\n", 4, 30,
       "no checksum"},
      {head + "1 00001.txt 0123456789abcdef 12\nend 2\n", 4, 30, "no checksum"},
      {head + "1 00001.txt\nend 2 0123456789abcdef 0123456789abcdef\n", 5, 1,
       "two fields"},
      {head + "exported 1 x\n1 00001.txt\nend 2\n", 4, 12, "no text index"},
      {head + "exported 1\nexported 1\n1 00001.txt\nend 2\n", 5, 1,
       "comes once"},
      {head + "1 00001.txt\nexported 1\nend 2\n", 5, 1, "before the texts"},
      {"rsctool manifest 1\nform binary\n", 2, 6, "lossless"},
      {"rsctool manifest 1\ncharset latin1\n", 2, 9, "cp437"},
      {"rsctool manifest 1\n1 00001.txt\n", 2, 1, "must come first"},
      {head + "1 00001.txt\nform plain\nend 2\n", 5, 1, "before the texts"},
      {head + "1 manifest.txt\nend 2\n", 4, 3, "the manifest itself"},
      {head + "1  MANIFEST.TXT\nend 2\n", 4, 4, "not a text's file"},
      {head + "1 a.txt\nend 2\n", 4, 3, "not a text's file"},
      {head + "1 00001.txt\n2 00001_0001.txt\nend 2\n", 5, 3,
       "not a text's file"},
      {head + "1 0000" + std::string(1, '\0') + "1.txt\nend 2\n", 4, 3,
       "not a text's file"},
  };
  for (const auto& c : cases) {
    MANIFEST_TYPE manifest;
    // A fresh error for each case keeps a position left by an earlier one from passing as this
    // one's.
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

}  // namespace
