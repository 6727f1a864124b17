#include "game/rsclib/rscmanifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

}  // namespace
