/*
 * Checks how palettes, fonts and shade tables are loaded and saved, comparing both the bytes moved
 * and the messages logged. Each test runs on a fake disk with a fixed clock and an open log, so a
 * message has one exact text once its time prefix is cut. lines() rereads the whole log at each
 * call, so a test that calls it repeatedly must skip what it has already seen. A block handed back
 * by a load belongs to the test, which releases it as a char array.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "platform/psystem.h"
#include "testsupport/testsupport.h"

namespace {

const PCLOCK_TYPE noon{{1, 3, 1998}, {12, 0, 0, 0}};
// Has to stay in step with noon: lines() expects this prefix on each line it reads and cuts
// exactly its length.
constexpr const char* time_prefix = "12:00:00.00 - ";

constexpr const char* read_warning = "Warning: File read came up short";
constexpr const char* shade_error =
    "Error: SHD file contains a different number of shade levels!";

// A fake disk that holds the log; lines() gives the log's messages after
// its opening line, with the open attempts left out.
class SideFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock comes first because the log's opening line already carries the time.
    set_psys_clock(&noon);
    open_log_file("side.log");
  }
  void TearDown() override {
    // The log is itself a file on the fake disk, so it is closed before the handles are counted.
    // It also closes while the fixed clock is still set.
    close_log_file();
    set_psys_clock(nullptr);
    EXPECT_EQ(0, disk.open_handles());
  }
  std::vector<std::string> lines() {
    std::vector<std::string> messages;
    std::string log = disk.bytes("side.log");
    std::size_t start = log.find("\r\n");  // past "Opened Log File"
    // start rests on the CR LF that ended the previous line. In a log of 40 bytes the last pair
    // sits at 38, and 38 + 2 < 40 fails, so no empty line is added at the end.
    while (start != std::string::npos && start + 2 < log.size()) {
      start += 2;
      std::size_t end = log.find("\r\n", start);
      // For a last line without CR LF, end is npos: substr then takes the rest of the log, and
      // start becomes npos, which ends the loop.
      std::string line = log.substr(start, end - start);
      start = end;
      EXPECT_EQ(0u, line.rfind(time_prefix, 0)) << line;
      line.erase(0, std::string(time_prefix).size());
      if (line.rfind("Attempting to open file", 0) == 0) continue;
      messages.push_back(line);
    }
    return messages;
  }
  // Declared before swap, which takes its address: members are built in this order and destroyed
  // in reverse, so disk outlives swap.
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
};

using LINES = std::vector<std::string>;

// Byte i is i * step + 1 modulo 256, so step 7 gives 1, 8, 15. The odd steps used here run through
// all 256 values before repeating, so shifted or missing bytes show up in a comparison.
std::string counting_bytes(std::size_t size, std::size_t step) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * step + 1) & 0xFF);
  }
  return bytes;
}

// The explicit size keeps zero bytes in the comparison; a plain C string would stop at the first
// one.
std::string block_bytes(const uint8_t* block, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(block), size);
}

TEST_F(SideFileTest, PaletteRoundTripsByteForByte) {
  std::string colours = counting_bytes(PAL_FILE_SIZE, 7);
  auto* palette = reinterpret_cast<const uint8_t*>(colours.data());
  EXPECT_EQ(TRUE, save_pal("GAME.PAL", palette));
  EXPECT_EQ(colours, disk.bytes("GAME.PAL"));

  // An old block is released (the leak checker watches) and replaced.
  uint8_t* loaded = reinterpret_cast<uint8_t*>(new char[4]);
  // The name was saved in capitals: the lookup ignores case.
  EXPECT_EQ(TRUE, load_pal("game.pal", &loaded));
  ASSERT_NE(nullptr, loaded);
  // The block is two bytes longer than the file, and those two stay zero.
  EXPECT_EQ(colours + std::string(2, '\0'),
            block_bytes(loaded, PAL_BLOCK_SIZE));
  EXPECT_EQ(LINES{}, lines());
  delete[] reinterpret_cast<char*>(loaded);
}

TEST_F(SideFileTest, ShortPaletteWarnsAndKeepsTheZeros) {
  std::string start = counting_bytes(100, 3);
  disk.put_file("short.pal", start);
  uint8_t* palette = nullptr;
  EXPECT_EQ(TRUE, load_pal("short.pal", &palette));
  ASSERT_NE(nullptr, palette);
  // 100 bytes from the file and 670 zeros make the 770 bytes of a full block. A short file still
  // counts as loaded; just the log tells of it.
  EXPECT_EQ(start + std::string(670, '\0'),
            block_bytes(palette, PAL_BLOCK_SIZE));
  EXPECT_EQ(LINES{read_warning}, lines());
  delete[] reinterpret_cast<char*>(palette);
}

TEST_F(SideFileTest, FailedOpenLeavesTheCallersBlock) {
  // A stack array stands in for the old block, and delete[] must not reach it: a load may release
  // the caller's block only after the open has succeeded.
  char old[] = "old";
  auto* palette = reinterpret_cast<uint8_t*>(old);
  EXPECT_EQ(FALSE, load_pal("none.pal", &palette));
  EXPECT_EQ(FALSE, load_font("none.fnt", &palette));
  EXPECT_EQ(reinterpret_cast<uint8_t*>(old), palette);
  EXPECT_STREQ("old", old);
  uint8_t table[256] = {};
  EXPECT_EQ(FALSE, load_shadetable("none.shd", table, 1));
  EXPECT_EQ(FALSE, save_pal("no-dir\\x.pal", table));
  EXPECT_EQ(FALSE, save_shadetable("no-dir\\x.shd", table, 1));
  LINES got = lines();
  // Five failed calls leave five lines, as lines() drops the attempts. The assertion also guards
  // the indexing below. Only the start of a line is compared, because the memory figure after it
  // varies.
  ASSERT_EQ(5u, got.size());
  EXPECT_EQ(0u, got[0].rfind("     Failed to open file none.pal, Mem = ", 0));
  EXPECT_EQ(0u, got[4].rfind("     Failed to open file no-dir\\x.shd", 0));
}

TEST_F(SideFileTest, FailedWritesWarn) {
  // The log's attempt line is the next write; the file's own comes after.
  std::string colours = counting_bytes(PAL_FILE_SIZE, 1);
  // The count runs over all writes on the disk, the log's included, so it is taken relative to the
  // calls made so far: after 5 writes, the 7th fails.
  disk.fail_nth(FAKE_DISK_TYPE::WRITE, disk.calls(FAKE_DISK_TYPE::WRITE) + 2,
                28 /* ENOSPC */);
  // A failed write does not change the result: the save still returns TRUE and the warning is the
  // only sign.
  EXPECT_EQ(TRUE, save_pal("full.pal",
                           reinterpret_cast<const uint8_t*>(&colours[0])));
  std::string table = counting_bytes(2 * 256, 5);
  // The count is read afresh, since the first save has added writes of its own.
  disk.fail_nth(FAKE_DISK_TYPE::WRITE, disk.calls(FAKE_DISK_TYPE::WRITE) + 2,
                28 /* ENOSPC */);
  EXPECT_EQ(TRUE,
            save_shadetable("full.shd",
                            reinterpret_cast<const uint8_t*>(&table[0]), 2));
  EXPECT_EQ((LINES{"Warning: File write came up short",
                   "Warning: File write came up short!"}),
            lines());
}

TEST_F(SideFileTest, FontBlockIsTheFileAndAZero) {
  // The closing zero makes the block one byte longer than the file: an empty file gives a block of
  // 1 byte, and 65534 gives 65535, the largest size 16 bits can hold.
  for (std::size_t size : {0u, 1u, 1000u, 65534u}) {
    std::string bytes = counting_bytes(size, 11);
    disk.put_file("text.fnt", bytes);
    uint8_t* font = nullptr;
    EXPECT_EQ(TRUE, load_font("TEXT.FNT", &font)) << size;
    ASSERT_NE(nullptr, font) << size;
    EXPECT_EQ(bytes + '\0', block_bytes(font, size + 1)) << size;
    delete[] reinterpret_cast<char*>(font);
  }
  EXPECT_EQ(LINES{}, lines());
}

TEST_F(SideFileTest, FontTooLargeForItsBlockIsRefused) {
  // With its closing zero, a file of 65535 bytes needs 65536, one more than 16 bits hold. The
  // larger sizes catch a length cut to 16 bits, where 65536 would read as 0 and 70000 as 4464.
  for (std::size_t size : {65535u, 65536u, 70000u}) {
    disk.put_file("big.fnt", std::string(size, 'f'));
    char old[] = "kept";
    auto* font = reinterpret_cast<uint8_t*>(old);
    EXPECT_EQ(FALSE, load_font("big.fnt", &font)) << size;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(old), font) << size;
    EXPECT_STREQ("kept", old);
  }
  EXPECT_EQ((LINES{"Error: Font file 'big.fnt' is too large (65535 bytes)!",
                   "Error: Font file 'big.fnt' is too large (65536 bytes)!",
                   "Error: Font file 'big.fnt' is too large (70000 bytes)!"}),
            lines());
}

TEST_F(SideFileTest, ShadeTableLoads) {
  constexpr uint8_t untouched = 0xAA;
  // A file is one count byte and then 256 bytes for each level. When the counts differ the load
  // goes on with the smaller one: 32 levels in the file and 16 asked for give 16 * 256 = 4096
  // bytes. The rest of the table keeps the untouched value.
  struct {
    const char* label;
    std::string file;
    int16_t levels;
    std::size_t bytes_read;  // the table's bytes that come from the file
    LINES log;
  } cases[] = {
      {"exact", std::string(1, 8) + counting_bytes(8 * 256, 3), 8, 8 * 256, {}},
      {"more levels in the file",
       std::string(1, 32) + counting_bytes(32 * 256, 3),
       16,
       16 * 256,
       {shade_error}},
      {"fewer levels in the file",
       std::string(1, 4) + counting_bytes(4 * 256, 3),
       8,
       4 * 256,
       {shade_error}},
      {"cut short",
       std::string(1, 8) + counting_bytes(100, 3),
       8,
       100,
       {read_warning}},
      {"empty file", "", 16, 0, {shade_error, read_warning}},
      // A missing count matches no table, 255 levels included.
      {"empty file, 255 levels", "", 255, 0, {shade_error, read_warning}},
      {"no levels asked",
       std::string(1, 8) + counting_bytes(8 * 256, 3),
       0,
       0,
       {shade_error}},
      {"255 levels",
       std::string(1, '\xFF') + counting_bytes(255 * 256, 3),
       255,
       255 * 256,
       {}},
  };
  // The log grows through all the cases, so each case compares only the lines added since the one
  // before.
  std::size_t logged = 0;
  for (const auto& c : cases) {
    disk.put_file("table.shd", c.file);
    // The table is exactly levels x 256 bytes, so the address checker sees
    // any byte written past it.
    std::vector<uint8_t> table(static_cast<std::size_t>(c.levels) * 256,
                               untouched);
    std::vector<uint8_t> expected = table;
    for (std::size_t i = 0; i < c.bytes_read; ++i) {
      // The + 1 steps over the count byte at the front of the file.
      expected[i] = static_cast<uint8_t>(c.file[i + 1]);
    }
    EXPECT_EQ(TRUE, load_shadetable("table.shd", table.data(), c.levels))
        << c.label;
    EXPECT_EQ(expected, table) << c.label;
    LINES all = lines();
    EXPECT_EQ(c.log, LINES(all.begin() + static_cast<std::ptrdiff_t>(logged),
                           all.end()))
        << c.label;
    logged = all.size();
  }
}

TEST_F(SideFileTest, ShadeTableSavesTheCountAndTheLevels) {
  for (int16_t levels : std::initializer_list<int16_t>{1, 8, 255}) {
    std::string table =
        counting_bytes(static_cast<std::size_t>(levels) * 256, 13);
    EXPECT_EQ(
        TRUE,
        save_shadetable(
            "out.shd", reinterpret_cast<const uint8_t*>(table.data()), levels));
    // The count is stored as a single byte, so 255 levels begin with 0xFF and the file has 1 + 255
    // * 256 = 65281 bytes.
    EXPECT_EQ(std::string(1, static_cast<char>(levels)) + table,
              disk.bytes("out.shd"))
        << levels;
  }
  EXPECT_EQ(LINES{}, lines());
}

TEST_F(SideFileTest, ShadeTableLevelsOutsideTheByteAreRefused) {
  disk.put_file("keep.shd", "old bytes");
  std::vector<uint8_t> table(256 * 256, 1);
  // In one byte 256 would be stored as 0 and 257 as 1, giving a file whose count contradicts its
  // contents. 32767 levels would also read far beyond this table of 256.
  for (int16_t levels :
       std::initializer_list<int16_t>{0, -1, 256, 257, 32767}) {
    EXPECT_EQ(FALSE, save_shadetable("keep.shd", table.data(), levels))
        << levels;
  }
  // The refusal has to come before the file is opened for writing, which would empty it.
  EXPECT_EQ("old bytes", disk.bytes("keep.shd"));
  EXPECT_EQ((LINES{"Error: Cannot save 0 shade levels to 'keep.shd', only 1 to "
                   "255!",
                   "Error: Cannot save -1 shade levels to 'keep.shd', only 1 "
                   "to 255!",
                   "Error: Cannot save 256 shade levels to 'keep.shd', only 1 "
                   "to 255!",
                   "Error: Cannot save 257 shade levels to 'keep.shd', only 1 "
                   "to 255!",
                   "Error: Cannot save 32767 shade levels to 'keep.shd', only "
                   "1 to 255!"}),
            lines());
}

}  // namespace
