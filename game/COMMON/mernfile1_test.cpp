/*
 * Checks the text resource half of the header: reading an index, finding an entry, decoding its
 * text and encoding plain text as a record. Files are built byte by byte on a fake disk, so
 * offsets, limits and damaged input can be set exactly. A test stores a file, calls read_header to
 * load the index, then extracts by that index, which stays in memory when the file beneath it is
 * replaced. Failures are judged by the return value together with the global mern_err_code, and
 * several tests also count open handles to catch a stream left open on an error path.
 */
#include "game/COMMON/mernfile1.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "testsupport/testsupport.h"

namespace {

// The same file under two spellings: the class is given the backslash form, while the fake disk
// stores it with a forward slash.
const char* const rsc_name = "arena2\\text.rsc";
const char* const rsc_path = "arena2/text.rsc";

class RscTest : public ::testing::Test {
 protected:
  // The error code is a global that outlives a test, so a failure in one test would otherwise show
  // up in the next.
  void SetUp() override { mern_err_code = MERN_OK; }
  // Runs before the fixture's members are destroyed, so a log opened on the fake disk is closed
  // while that disk still exists.
  void TearDown() override { close_log_file(); }
  void put(const std::string& bytes) { disk.put_file(rsc_path, bytes); }
  // Copies the block and frees it, since the caller owns it. A null result becomes "<null>" so
  // that it compares as a string; the copy ends at the first NUL.
  std::string extract(int16_t text_index) {
    char* text = rsc.extract_text(rsc_name, text_index);
    std::string result = text != nullptr ? text : "<null>";
    delete[] text;
    return result;
  }
  std::string encode(const std::string& plain) {
    disk.put_file("in.txt", plain);
    char* record = rsc.read_textfile("in.txt");
    std::string result = record != nullptr ? record : "<null>";
    delete[] record;
    return result;
  }
  FAKE_DISK_TYPE disk;
  // Holds a pointer to disk, so it must stay declared after it: members are destroyed in reverse
  // order.
  OPS_SWAP_TYPE swap{&disk};
  RSC_TYPE rsc;
};

TEST_F(RscTest, ReadsTheIndexAndLogsTheCountWithTheEndMarker) {
  // Four entries of 6 bytes behind the 2-byte length field give 26, which is also the first text's
  // offset; that text is 2 bytes long, so the second starts at 28.
  put(make_rsc_bytes({{100, "a\xFE"}, {-5, "bc\xFE"}, {100, ""}, {9999, ""}}));
  open_log_file("quillon.log");
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  EXPECT_EQ(MERN_OK, mern_err_code);
  EXPECT_EQ(4, rsc.num_entries);
  EXPECT_EQ(26, rsc.header_length);
  EXPECT_EQ(-5, rsc.entries[1].text_index);
  EXPECT_EQ(28, rsc.entries[1].offset);
  EXPECT_EQ(0, rsc.find_type(100)) << "the first of two equal text indexes";
  EXPECT_EQ(3, rsc.find_type(9999)) << "the end marker is searched too";
  EXPECT_EQ(-1, rsc.find_type(7));
  EXPECT_NE(std::string::npos,
            disk.bytes("quillon.log").find("Found 4 texts in file\r\n"));
  EXPECT_EQ(1, disk.open_handles()) << "only the log stays open";
}

TEST_F(RscTest, HeaderLengthsThatHoldNoEntryGiveAnEmptyIndex) {
  // Entries start at position 2, so lengths 0 to 2 leave no room for one. 32768 and 65535 turn
  // negative in the signed 16-bit field and end the same way.
  for (uint16_t header :
       std::initializer_list<uint16_t>{0, 1, 2, 32768, 65535}) {
    put(le16(header) + le16(1) + le32(8));
    ASSERT_EQ(TRUE, rsc.read_header(rsc_name)) << header;
    EXPECT_EQ(0, rsc.num_entries) << header;
    EXPECT_EQ(-1, rsc.find_type(1)) << header;
  }
}

TEST_F(RscTest, EntriesAreReadWhileThePositionIsBelowTheHeaderLength) {
  // Entries start at 2 and 8, both below 10, so the second is read although it runs on to 14.
  put(le16(10) + le16(1) + le32(14) + le16(2) + le32(14));
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  EXPECT_EQ(2, rsc.num_entries);
}

TEST_F(RscTest, TheIndexLimitIs1998Entries) {
  for (int count : {1998, 1999}) {
    std::vector<RSC_ENTRY_BYTES_TYPE> entries;
    for (int i = 0; i < count; ++i) entries.push_back({wrap16(i), ""});
    put(make_rsc_bytes(entries));
    boolean ok = rsc.read_header(rsc_name);
    EXPECT_EQ(count == 1998 ? TRUE : FALSE, ok) << count;
    EXPECT_EQ(count == 1998 ? MERN_OK : MERN_TOO_MANY_RECORDS, mern_err_code)
        << count;
  }
  EXPECT_EQ(0, disk.open_handles());
}

TEST_F(RscTest, AFileEndingInsideItsIndexFailsWithCode8) {
  // The length announces three entries, but the file ends after the first, at byte 8.
  put(le16(2 + 6 * 3) + le16(1) + le32(20));
  EXPECT_EQ(FALSE, rsc.read_header(rsc_name));
  EXPECT_EQ(MERN_TOO_MANY_RECORDS, mern_err_code);
  EXPECT_EQ(-1, static_cast<int16_t>(rsc.entries[1].text_index))
      << "bytes behind the end read as 0xFF";
}

TEST_F(RscTest, AMissingFileLeavesTheIndexAsItWas) {
  put(make_rsc_bytes({{1, "x"}, {2, ""}}));
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  EXPECT_EQ(FALSE, rsc.read_header("arena2\\none.rsc"));
  EXPECT_EQ(MERN_NOT_OPEN, mern_err_code);
  EXPECT_EQ(2, rsc.num_entries);
}

TEST_F(RscTest, ExtractDecodesTheGameCodes) {
  struct CASE_TYPE {
    std::string stored;
    std::string plain;
  } cases[] = {
      {"Hello\xFCWorld\xFE", "Hello\nWorld"},
      {"a\xFD"
       "b\xFF"
       "c\xFE"
       "d\xFE",
       "a\nbcd"},
      {"", ""},
      {std::string("cut\0rest", 8), "cut"},
      {"\t\x80\x1A", "\t\x80\x1A"},
  };
  for (const CASE_TYPE& c : cases) {
    // Entry 8 is the end marker; its offset is what gives text 7 its length.
    put(make_rsc_bytes({{7, c.stored}, {8, ""}}));
    ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
    EXPECT_EQ(c.plain, extract(7)) << c.stored;
    EXPECT_EQ(MERN_OK, mern_err_code);
  }
}

TEST_F(RscTest, ExtractRefusals) {
  put(make_rsc_bytes({{7, "x\xFE"}, {8, ""}}));
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  EXPECT_EQ("<null>", extract(8));
  EXPECT_EQ(MERN_BAD_POSITION, mern_err_code) << "the end marker has no text";
  EXPECT_EQ("<null>", extract(99));
  EXPECT_EQ(MERN_BAD_POSITION, mern_err_code);
  EXPECT_EQ(nullptr, rsc.extract_text("arena2\\gone.rsc", 7));
  EXPECT_EQ(MERN_NOT_OPEN, mern_err_code);

  // The index takes 14 bytes and the text 2, so a cut at 15 leaves half the text. The index in
  // memory is still the one read from the whole file.
  put(make_rsc_bytes({{7, "x\xFE"}, {8, ""}}).substr(0, 15));
  EXPECT_EQ("<null>", extract(7));
  EXPECT_EQ(MERN_READ_PAST_END, mern_err_code)
      << "the text runs past the end of the file";

  // Text 1 would run from 30 to 21, a size of -9, although both offsets lie inside the 40-byte
  // file.
  put(le16(20) + le16(1) + le32(30) + le16(2) + le32(21) + le16(3) + le32(22) +
      std::string(20, 'z'));
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  EXPECT_EQ("<null>", extract(1));
  EXPECT_EQ(MERN_READ_PAST_END, mern_err_code)
      << "an offset above the next one";
  EXPECT_EQ(0, disk.open_handles());
}

TEST_F(RscTest, ATextOf65535BytesExtractsWholeAndALongerOneNotAtAll) {
  put(make_rsc_bytes({{1, std::string(65535, 'w')}, {2, ""}}));
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  EXPECT_EQ(std::string(65535, 'w'), extract(1));
  // 65537 cut to 16 bits is 1, so a size held that narrowly would return a single byte as if it
  // were the text.
  put(make_rsc_bytes({{1, std::string(65537, 'w')}, {2, ""}}));
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  EXPECT_EQ("<null>", extract(1)) << "not the wrapped first byte alone";
  EXPECT_EQ(MERN_READ_PAST_END, mern_err_code);
}

TEST_F(RscTest, EncodingOfPlainText) {
  struct CASE_TYPE {
    std::string plain;
    std::string record;
  } cases[] = {
      {"", "\xFE"},
      {"one\ntwo\n", "one\xFCtwo\xFC\xFE"},
      {"one\r\ntwo\r\n", "one\xFCtwo\xFC\xFE"},
      {"lone\rcr", "lonecr\xFE"},
      {"\tx", "     x\xFE"},
      {std::string(30, '\t'), std::string(150, ' ') + "\xFE"},
      {"stop\x1A"
       "here",
       "stop\xFE"},
      {std::string("nul\0after", 9), "nul\xFE"},
      {"\xFC\xFD\xFE\xFF", "\xFC\xFD\xFE\xFF\xFE"},
  };
  // Line feeds become 0xFC, carriage returns vanish even when alone, and a TAB becomes five spaces
  // wherever it stands. 0x1A or NUL ends the input, and bytes 0xFC to 0xFF pass through unchanged.
  for (const CASE_TYPE& c : cases) {
    EXPECT_EQ(c.record, encode(c.plain)) << c.plain;
  }
}

TEST_F(RscTest, EncodingLimits) {
  std::string full(64000, 'a');
  EXPECT_EQ(full + "\xFE", encode(full));
  EXPECT_EQ("<null>", encode(full + "a"));
  EXPECT_EQ(MERN_INPUT_TOO_BIG, mern_err_code);
  // 50,000 bytes and 4,000 TABs make a record of 66,001 bytes.
  std::string tabs = std::string(46000, 'b') + std::string(4000, '\t');
  // The file itself is within the 64,000-byte limit, so this refusal comes from the 65,535-byte
  // limit on the record.
  EXPECT_EQ("<null>", encode(tabs));
  EXPECT_EQ(MERN_INPUT_TOO_BIG, mern_err_code);
  EXPECT_EQ(nullptr, rsc.read_textfile("absent.txt"));
  EXPECT_EQ(MERN_NOT_OPEN, mern_err_code);
  EXPECT_EQ(0, disk.open_handles());
}

TEST_F(RscTest, ExportThenImportKeepsLineBreaksAndTheEndCode) {
  put(make_rsc_bytes({{7, "first\xFCsecond\xFE"}, {8, ""}}));
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  char* text = rsc.extract_text(rsc_name, 7);
  ASSERT_EQ(TRUE, write_textfile("out.txt", text));
  delete[] text;
  // Extraction drops the closing 0xFE and the writer puts a carriage return before the line feed;
  // reading the file back undoes both.
  EXPECT_EQ("first\r\nsecond", disk.bytes("out.txt"));
  char* record = rsc.read_textfile("out.txt");
  EXPECT_STREQ("first\xFCsecond\xFE", record);
  delete[] record;
}

}  // namespace
