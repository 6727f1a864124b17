/*
 * Checks the MAGICDEF_TYPE record list in memory and as a file: a four-byte count, then 62 bytes
 * for each record. Helpers build the expected bytes from the fields on their own, so save and load
 * are measured against the format and not only against each other. holds_invariants is asked after
 * changes to confirm that count and slots still agree. Most tests share a fixture whose fake disk
 * stands behind the stream calls; the write-failure test makes a fresh disk for each run, and the
 * last test uses real files. mern_err_code is global, so tests set it to 99 before a call whose
 * code matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/mernfile1.h"
#include "testsupport/testsupport.h"

namespace {

const char* const list_name = "defs.dat";

// Widens the count to 32 bits before writing it low byte first, which gives the four bytes that
// open a file: 255 becomes FF 00 00 00.
std::string count_bytes(int16_t count) {
  return le32(static_cast<uint32_t>(int32_t{count}));
}

// The 62 file bytes of a record, built from its fields.
std::string bytes_of(const MAGICDEF_RECORD_TYPE& record) {
  // Takes all 32 bytes by length, so a NUL inside the name does not cut it short. The sum is 32 +
  // 3 + 10 * 2 + 2 + 4 + 1 = 62.
  std::string bytes(record.name, magicdef_name_size);
  bytes += static_cast<char>(record.byte1);
  bytes += static_cast<char>(record.byte2);
  bytes += static_cast<char>(record.byte3);
  for (int16_t value : record.values) {
    bytes += le16(static_cast<uint16_t>(value));
  }
  bytes += le16(static_cast<uint16_t>(record.value16));
  bytes += le32(static_cast<uint32_t>(record.value32));
  bytes += static_cast<char>(record.byte4);
  return bytes;
}

// What a list must look like whatever happened to it: a count in range that
// covers exactly the slots holding records.
::testing::AssertionResult holds_invariants(const MAGICDEF_TYPE& list) {
  // The range is checked first because the slot loop only means something for a count that fits
  // the array.
  if (list.num_records < 0 || list.num_records > magicdef_max_records) {
    return ::testing::AssertionFailure() << "count " << list.num_records;
  }
  for (int slot = 0; slot < magicdef_slots; ++slot) {
    bool should_hold = slot < list.num_records;
    // Catches both kinds of disagreement: a null slot below the count, which save would
    // dereference, and a pointer left behind the count. With a count of 2, slots 0 and 1 must be
    // set and slot 2 onwards null.
    if ((list.records[slot] != nullptr) != should_hold) {
      return ::testing::AssertionFailure()
             << "slot " << slot << " with count " << list.num_records;
    }
  }
  return ::testing::AssertionSuccess();
}

// Every field differs from record to record, and the name fills all 32
// bytes, some of them behind a NUL.
void fill_distinct(MAGICDEF_RECORD_TYPE& record, int seed) {
  for (int i = 0; i < magicdef_name_size; ++i) {
    record.name[i] = static_cast<char>('A' + (seed + i) % 26);
  }
  // The letters behind this NUL are lost by any code that treats the name as a C string, so a
  // comparison of all 32 bytes shows it.
  record.name[5] = '\0';
  record.byte1 = static_cast<int8_t>(seed);
  record.byte2 = static_cast<int8_t>(-seed - 1);
  record.byte3 = static_cast<int8_t>(seed * 7);
  for (int i = 0; i < magicdef_value_count; ++i) {
    // The cast keeps the low 16 bits, so the values spread over both signs and both bytes: seed 40
    // gives 40000 at index 0, stored as -25536.
    record.values[i] = static_cast<int16_t>(seed * 1000 - i * 4099);
  }
  record.value16 = static_cast<int16_t>(-seed * 131);
  record.value32 = static_cast<int32_t>(
      0x80000000u + static_cast<uint32_t>(seed) * 0x01020305u);
  record.byte4 = static_cast<int8_t>(0x80 + seed);
}

// Shared state for the tests on the fake disk. Member order matters: swap is given the address of
// disk, so disk must be built before it and destroyed after it.
class MagicdefTest : public ::testing::Test {
 protected:
  // Not 0, so that each success must set the code itself.
  void SetUp() override { mern_err_code = 99; }
  // Runs before the members are destroyed, so a log opened on the fake disk is closed while that
  // disk still exists. Tests that open no log pass through here too.
  void TearDown() override { close_log_file(); }

  // New records all carry the same defaults, so value16 serves as a label that shows where each
  // one ends up. A failed ASSERT leaves only this helper, before the slot is used; the calling
  // test goes on.
  void add_tagged(MAGICDEF_TYPE& target, int16_t position, int16_t tag) {
    ASSERT_EQ(TRUE, target.add_record(position)) << "tag " << tag;
    target.records[position]->value16 = tag;
  }
  std::vector<int16_t> tags(const MAGICDEF_TYPE& target) {
    std::vector<int16_t> result;
    for (int i = 0; i < target.num_records; ++i) {
      result.push_back(target.records[i]->value16);
    }
    return result;
  }
  // Appends to an empty list, record i made from seed i, so a record's fields tell its first
  // position. On a list that already holds records the new ones would go in front of them.
  void fill(MAGICDEF_TYPE& target, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
      ASSERT_EQ(TRUE, target.add_record(i));
      fill_distinct(*target.records[i], i);
    }
  }
  // The file that save should produce for this list, built without calling save. It follows each
  // pointer below the count, so the list must satisfy holds_invariants.
  std::string file_of(const MAGICDEF_TYPE& target) {
    std::string bytes = count_bytes(target.num_records);
    for (int i = 0; i < target.num_records; ++i) {
      bytes += bytes_of(*target.records[i]);
    }
    return bytes;
  }

  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
  MAGICDEF_TYPE list;
};

// The null slots matter from the start: destroy deletes every slot, and the destructor calls it
// even on a list that was never filled.
TEST_F(MagicdefTest, NewListIsEmpty) {
  EXPECT_EQ(0, list.num_records);
  EXPECT_TRUE(holds_invariants(list));
}

TEST_F(MagicdefTest, AddRecordSetsTheDefaultsAndInsertsAtThePosition) {
  ASSERT_EQ(TRUE, list.add_record(0));
  EXPECT_EQ(MERN_OK, mern_err_code);
  const MAGICDEF_RECORD_TYPE& record = *list.records[0];
  // add_record copies only "None" and its NUL; the other 27 zeros come from the value-initialised
  // record. They matter because save writes the whole name field.
  EXPECT_EQ(std::string("None") + std::string(28, '\0'),
            std::string(record.name, magicdef_name_size))
      << "the bytes behind the name are zero";
  EXPECT_EQ(0, record.byte1);
  EXPECT_EQ(2, record.byte2);
  EXPECT_EQ(2, record.byte3);
  for (int16_t value : record.values) EXPECT_EQ(-1, value);
  EXPECT_EQ(0, record.value16);
  EXPECT_EQ(0, record.value32);
  EXPECT_EQ(0, record.byte4);

  MAGICDEF_TYPE ordered;
  // The tags go from {1} to {1, 3}, {1, 2, 3} and {0, 1, 2, 3}. An insert shifts the later
  // pointers up from the top down, so none is overwritten before it has moved.
  add_tagged(ordered, 0, 1);  // the only one
  add_tagged(ordered, 1, 3);  // appended
  add_tagged(ordered, 1, 2);  // between
  add_tagged(ordered, 0, 0);  // in front
  EXPECT_EQ((std::vector<int16_t>{0, 1, 2, 3}), tags(ordered));
  EXPECT_TRUE(holds_invariants(ordered));
}

// The position is judged before the count. With 255 records, position 255 is a valid append place
// and fails as too many records, while 256 fails as a bad position.
TEST_F(MagicdefTest, AddRecordRefusesBadPositionsBeforeAFullList) {
  struct {
    int16_t count;
    int16_t position;
    int16_t code;
  } cases[] = {
      {0, 1, MERN_BAD_POSITION},       {0, -1, MERN_BAD_POSITION},
      {3, 4, MERN_BAD_POSITION},       {3, -32768, MERN_BAD_POSITION},
      {255, 0, MERN_TOO_MANY_RECORDS}, {255, 255, MERN_TOO_MANY_RECORDS},
      {255, 256, MERN_BAD_POSITION},   {255, 300, MERN_BAD_POSITION},
      {255, -1, MERN_BAD_POSITION},    {254, 255, MERN_BAD_POSITION},
  };
  for (const auto& c : cases) {
    MAGICDEF_TYPE target;
    fill(target, c.count);
    // Keeps the pointers themselves, so a refusal that had already shifted slots or allocated a
    // record would show even if the count stayed right.
    std::vector<MAGICDEF_RECORD_TYPE*> before(target.records,
                                              target.records + magicdef_slots);
    // Needed again here because each successful add in fill has set the code to MERN_OK.
    mern_err_code = 99;
    EXPECT_EQ(FALSE, target.add_record(c.position))
        << c.count << " records, position " << c.position;
    EXPECT_EQ(c.code, mern_err_code)
        << c.count << " records, position " << c.position;
    EXPECT_EQ(c.count, target.num_records);
    EXPECT_EQ(before, std::vector<MAGICDEF_RECORD_TYPE*>(
                          target.records, target.records + magicdef_slots));
  }
  MAGICDEF_TYPE almost_full;
  fill(almost_full, 254);
  // The last add that is allowed: the records at 100 to 253 move up one slot and the count reaches
  // its limit.
  EXPECT_EQ(TRUE, almost_full.add_record(100));
  EXPECT_EQ(255, almost_full.num_records);
  EXPECT_TRUE(holds_invariants(almost_full));
}

TEST_F(MagicdefTest, DelRecordClosesTheGapAndRefusesBadPositions) {
  for (int16_t tag = 0; tag < 4; ++tag) add_tagged(list, tag, tag);
  // Position 4 equals the count: add_record would accept it as an append, but there is no record
  // there to delete.
  for (int16_t position : std::initializer_list<int16_t>{4, 5, -1}) {
    mern_err_code = 99;
    EXPECT_EQ(FALSE, list.del_record(position)) << position;
    EXPECT_EQ(MERN_BAD_POSITION, mern_err_code) << position;
  }
  EXPECT_EQ((std::vector<int16_t>{0, 1, 2, 3}), tags(list));

  // Slots 2 and 3 move down and the null behind them follows into slot 3, so no pointer is left
  // twice in the array.
  ASSERT_EQ(TRUE, list.del_record(1));
  EXPECT_EQ(MERN_OK, mern_err_code);
  EXPECT_EQ((std::vector<int16_t>{0, 2, 3}), tags(list));
  EXPECT_TRUE(holds_invariants(list));
  ASSERT_EQ(TRUE, list.del_record(2));
  EXPECT_EQ((std::vector<int16_t>{0, 2}), tags(list));
  EXPECT_TRUE(holds_invariants(list)) << "the last slot is null again";
  ASSERT_EQ(TRUE, list.del_record(0));
  ASSERT_EQ(TRUE, list.del_record(0));
  EXPECT_EQ(0, list.num_records);
  EXPECT_EQ(FALSE, list.del_record(0));
  EXPECT_EQ(MERN_BAD_POSITION, mern_err_code);

  // The slot behind a full list is pulled down into the last place.
  MAGICDEF_TYPE full;
  fill(full, 255);
  ASSERT_EQ(TRUE, full.del_record(0));
  EXPECT_EQ(254, full.num_records);
  // byte1 was set from the seed, so the value 1 shows that the second record has moved to the
  // front.
  EXPECT_EQ(1, full.records[0]->byte1);
  EXPECT_TRUE(holds_invariants(full));
}

// Slots must be nulled as well as deleted, since the fixture's destructor empties the list once
// more and would otherwise delete the same records again.
TEST_F(MagicdefTest, DestroyEmptiesTheList) {
  fill(list, 3);
  list.destroy();
  EXPECT_EQ(0, list.num_records);
  EXPECT_TRUE(holds_invariants(list));
  EXPECT_EQ(TRUE, list.add_record(0)) << "the list is usable again";
}

TEST_F(MagicdefTest, SaveWritesTheFileByteForByte) {
  ASSERT_EQ(TRUE, list.save(list_name));
  EXPECT_EQ(MERN_OK, mern_err_code);
  EXPECT_EQ(std::string(4, '\0'), disk.bytes(list_name));

  ASSERT_EQ(TRUE, list.add_record(0));
  mern_err_code = 99;
  ASSERT_EQ(TRUE, list.save(list_name));
  EXPECT_EQ(MERN_OK, mern_err_code);
  // In file order: the count 1, the name, bytes 0, 2 and 2, ten values of -1 as FF FF, then seven
  // zeros for value16, value32 and byte4. That makes 4 + 62 = 66.
  std::string one_default = std::string("\x01\x00\x00\x00", 4) + "None" +
                            std::string(28, '\0') +
                            std::string("\x00\x02\x02", 3) +
                            std::string(20, '\xFF') + std::string(7, '\0');
  ASSERT_EQ(66u, one_default.size());
  EXPECT_EQ(one_default, disk.bytes(list_name));

  // Every field at its offset, low byte first, whatever the host's layout.
  ASSERT_EQ(TRUE, list.add_record(1));
  MAGICDEF_RECORD_TYPE& record = *list.records[1];
  // 32 characters and the literal's own terminator make 33, so the memcpy below fills the name
  // exactly and leaves it without a NUL at the end.
  static_assert(sizeof "Ab\0junk behind the NUL.........Z" == 33);
  std::memcpy(record.name, "Ab\0junk behind the NUL.........Z", 32);
  record.byte1 = -1;
  record.byte2 = 0x7F;
  record.byte3 = -128;
  const int16_t values[magicdef_value_count] = {
      0x1234, -2, 0, 1, -32768, 32767, 0x00FF, 0x0100, 7, -7};
  std::memcpy(record.values, values, sizeof values);
  record.value16 = -300;
  record.value32 = static_cast<int32_t>(0x89ABCDEFu);
  record.byte4 = 0x55;
  ASSERT_EQ(TRUE, list.save(list_name));
  // Pieces that contain a zero byte are given an explicit length, or they would end at it. -300 is
  // 0xFED4 and so appears as D4 FE.
  std::string second =
      std::string("Ab\0junk behind the NUL.........Z", 32) + "\xFF\x7F\x80" +
      std::string("\x34\x12\xFE\xFF\x00\x00\x01\x00\x00\x80", 10) +
      std::string("\xFF\x7F\xFF\x00\x00\x01\x07\x00\xF9\xFF", 10) + "\xD4\xFE" +
      "\xEF\xCD\xAB\x89" + "\x55";
  ASSERT_EQ(62u, second.size());
  EXPECT_EQ(std::string("\x02\x00\x00\x00", 4) + one_default.substr(4) + second,
            disk.bytes(list_name));
  EXPECT_EQ(0, disk.open_handles());
  EXPECT_EQ(2, list.num_records) << "saving leaves the list alone";
}

TEST_F(MagicdefTest, LoadReadsAHandBuiltFileOverTheOldList) {
  // One record more than the file holds, so an old third record that survived the load would fail
  // holds_invariants.
  fill(list, 3);
  // The third and fourth count bytes are not part of the count.
  std::string file =
      std::string("\x02\x00\x7F\x80", 4) +
      std::string("Fire\0\x01\x02\x03", 8) + std::string(24, '.') +
      "\x81\x02\x7F" + std::string(10, '\0') + "\x01\x80" +
      std::string(6, '\xFF') + "\x10\x27" + std::string("\x00\x01", 2) +
      std::string("\x00\x00\x01\x00", 4) + "\xFE" + std::string(32, 'N') +
      std::string(30, '\x01');
  ASSERT_EQ(4u + 2 * 62, file.size());
  disk.put_file(list_name, file);
  ASSERT_EQ(TRUE, list.load(list_name));
  EXPECT_EQ(MERN_OK, mern_err_code);
  ASSERT_EQ(2, list.num_records);
  EXPECT_TRUE(holds_invariants(list));
  EXPECT_EQ(0, disk.open_handles());

  const MAGICDEF_RECORD_TYPE& first = *list.records[0];
  EXPECT_EQ(file.substr(4, 32), std::string(first.name, 32));
  EXPECT_EQ(-127, first.byte1);
  EXPECT_EQ(2, first.byte2);
  EXPECT_EQ(127, first.byte3);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0, first.values[i]) << i;
  // The bytes 01 80 are 0x8001, which is -32767 as a signed 16-bit value; 10 27 below is 0x2710,
  // or 10000.
  EXPECT_EQ(-32767, first.values[5]);
  for (int i = 6; i < 9; ++i) EXPECT_EQ(-1, first.values[i]) << i;
  EXPECT_EQ(10000, first.values[9]);
  EXPECT_EQ(256, first.value16);
  EXPECT_EQ(65536, first.value32);
  EXPECT_EQ(-2, first.byte4) << "value32 took its four bytes, no more";

  const MAGICDEF_RECORD_TYPE& second = *list.records[1];
  EXPECT_EQ(std::string(32, 'N'), std::string(second.name, 32))
      << "a name without a NUL is kept as it is";
  EXPECT_EQ(0x0101, second.values[0]);
  EXPECT_EQ(0x01010101, second.value32);
  EXPECT_EQ(1, second.byte4);
}

TEST_F(MagicdefTest, RoundTripKeepsEveryRecordOfAFullList) {
  fill(list, 255);
  ASSERT_EQ(TRUE, list.save(list_name));
  std::string saved = disk.bytes(list_name);
  EXPECT_EQ(file_of(list), saved);
  ASSERT_EQ(4u + 62 * 255, saved.size());

  MAGICDEF_TYPE loaded;
  mern_err_code = 99;
  ASSERT_EQ(TRUE, loaded.load(list_name));
  EXPECT_EQ(MERN_OK, mern_err_code);
  EXPECT_EQ(255, loaded.num_records);
  EXPECT_TRUE(holds_invariants(loaded));
  EXPECT_EQ(saved, file_of(loaded));
  ASSERT_EQ(TRUE, loaded.save("again.dat"));
  EXPECT_EQ(saved, disk.bytes("again.dat"));

  // A count of zero is a valid file, and loading it must still clear the 255 records already held.
  disk.put_file(list_name, std::string(4, '\0'));
  ASSERT_EQ(TRUE, loaded.load(list_name));
  EXPECT_EQ(0, loaded.num_records);
  EXPECT_TRUE(holds_invariants(loaded));
}

// Only the two low count bytes decide. Two zero bytes alone load as an empty list, though the
// other two are missing; 00 01 is 256 and refused. The case of 300 has all its records present, so
// its refusal comes from the count and not from a short file.
TEST_F(MagicdefTest, LoadRefusesACountOutside0To255) {
  struct {
    std::string bytes;
    boolean result;
    int16_t code;
  } cases[] = {
      {"", FALSE, MERN_READ_PAST_END},  // reads as -1
      {"\x05", FALSE, MERN_READ_PAST_END},
      {std::string("\x00\x00", 2), TRUE, MERN_OK},
      {std::string("\x00\x01\x00\x00", 4), FALSE, MERN_TOO_MANY_RECORDS},
      {"\xFF\xFF\xFF\xFF", FALSE, MERN_TOO_MANY_RECORDS},
      {std::string("\x00\x80\x00\x00", 4), FALSE, MERN_TOO_MANY_RECORDS},
      {std::string("\x2C\x01\x00\x00", 4) + std::string(62 * 300, '\0'), FALSE,
       MERN_TOO_MANY_RECORDS},
  };
  for (const auto& c : cases) {
    MAGICDEF_TYPE target;
    fill(target, 2);
    disk.put_file(list_name, c.bytes);
    mern_err_code = 99;
    EXPECT_EQ(c.result, target.load(list_name)) << c.bytes.size() << " bytes";
    EXPECT_EQ(c.code, mern_err_code) << c.bytes.size() << " bytes";
    // The two old records are gone even after a refusal, because load empties the list once the
    // file is open and before it reads the count.
    EXPECT_EQ(0, target.num_records) << c.bytes.size() << " bytes";
    EXPECT_TRUE(holds_invariants(target));
    EXPECT_EQ(0, disk.open_handles());
  }
}

// Each cut of a three-record file: a cut inside a name fails with code 3 and
// keeps the records before it that the file held whole; a cut inside the
// last record's other fields reads the missing bytes as 0xFF.
TEST_F(MagicdefTest, EveryTruncationReadsOrFailsCleanly) {
  MAGICDEF_TYPE source;
  fill(source, 3);
  const std::string whole = file_of(source);
  // 4 + 124 + 32 = 160 of 190 bytes. From here on every name can be read in full, so load succeeds
  // whatever is missing after it.
  const size_t last_name_end = 4 + 2 * 62 + 32;
  for (size_t length = 0; length <= whole.size(); ++length) {
    MAGICDEF_TYPE target;
    fill(target, 1);
    disk.put_file(list_name, whole.substr(0, length));
    mern_err_code = 99;
    boolean result = target.load(list_name);
    EXPECT_TRUE(holds_invariants(target)) << length;
    EXPECT_EQ(0, disk.open_handles()) << length;
    if (length >= last_name_end) {
      EXPECT_EQ(TRUE, result) << length;
      EXPECT_EQ(MERN_OK, mern_err_code) << length;
      std::string padded =
          whole.substr(0, length) + std::string(whole.size() - length, '\xFF');
      EXPECT_EQ(padded, file_of(target)) << length;
      continue;
    }
    EXPECT_EQ(FALSE, result) << length;
    EXPECT_EQ(MERN_READ_PAST_END, mern_err_code) << length;
    // The test for 4 keeps the unsigned subtraction from wrapping. A cut at 100 gives 96 / 62 = 1
    // record kept; a cut at 50 gives 0, since the first record's fields were filled in with 0xFF
    // and it does not count as whole.
    int16_t kept = length < 4 ? 0 : static_cast<int16_t>((length - 4) / 62);
    ASSERT_EQ(kept, target.num_records) << length;
    EXPECT_EQ(
        count_bytes(kept) + whole.substr(4, static_cast<size_t>(62 * kept)),
        file_of(target))
        << length;
  }
}

// Notes how often destroy is called and how many records the list still had, then lets the base
// class empty it. A records_seen of -1 means it was not called.
class COUNTING_LIST_TYPE : public MAGICDEF_TYPE {
 public:
  void destroy() override {
    ++destroy_calls;
    records_seen = num_records;
    MAGICDEF_TYPE::destroy();
  }
  int destroy_calls = 0;
  int16_t records_seen = -1;
};

TEST_F(MagicdefTest, LoadEmptiesTheListThroughTheDerivedDestroy) {
  COUNTING_LIST_TYPE derived;
  fill(derived, 2);
  EXPECT_EQ(FALSE, derived.load("missing.dat"));
  EXPECT_EQ(0, derived.destroy_calls) << "nothing is emptied before the open";

  disk.put_file(list_name, count_bytes(1) + std::string(62, 'x'));
  MAGICDEF_TYPE& base = derived;
  ASSERT_EQ(TRUE, base.load(list_name));
  EXPECT_EQ(1, derived.destroy_calls);
  EXPECT_EQ(2, derived.records_seen) << "called on the old list";
  EXPECT_EQ(1, derived.num_records);

  // An empty file opens, so destroy runs a second time before the missing count makes load fail.
  disk.put_file(list_name, "");
  EXPECT_EQ(FALSE, base.load(list_name));
  EXPECT_EQ(2, derived.destroy_calls) << "also before a refused count";
}

TEST_F(MagicdefTest, OpenFailuresLeaveTheListAndAreLogged) {
  open_log_file("test.log");
  fill(list, 2);
  std::string before = file_of(list);
  EXPECT_EQ(FALSE, list.load("missing.dat"));
  EXPECT_EQ(MERN_NOT_OPEN, mern_err_code);
  EXPECT_EQ(before, file_of(list));

  mern_err_code = 99;
  EXPECT_EQ(FALSE, list.save("nodir\\out.dat"));
  EXPECT_EQ(MERN_NOT_OPEN, mern_err_code);
  EXPECT_EQ(before, file_of(list));
  EXPECT_FALSE(disk.exists("nodir/out.dat"));

  // The log is still open at this point, so its lines must reach the disk without waiting for the
  // close.
  std::string log = disk.bytes("test.log");
  EXPECT_NE(std::string::npos,
            log.find("Attempting to open file 'missing.dat' in mode 'rb'"));
  EXPECT_NE(std::string::npos,
            log.find("Attempting to open file 'nodir\\out.dat' in mode 'wb'"));
  EXPECT_NE(std::string::npos, log.find("Failed to open file nodir\\out.dat"));
}

// A failed write is reported wherever it falls: inside a name (the stream's
// buffer fills in the name of record 132 of a full list) or among the bytes
// that reach the disk only when the file is closed.
TEST(MagicdefSave, EveryFailedWriteIsReported) {
  // With one record the file is 66 bytes. With 255, record 132 starts at 4 + 62 * 132 = 8188 and
  // its name covers bytes 8188 to 8219.
  for (int16_t count : std::initializer_list<int16_t>{1, 255}) {
    MAGICDEF_TYPE list;
    for (int16_t i = 0; i < count; ++i) ASSERT_EQ(TRUE, list.add_record(i));
    // Fails the first write, then the second, and so on, until n is beyond the number of writes a
    // save makes. That run has no fault and must succeed, which ends the loop.
    for (int n = 1;; ++n) {
      // A new disk for each n starts the count of writes afresh and holds no file from the run
      // before.
      FAKE_DISK_TYPE disk;
      disk.fail_nth(FAKE_DISK_TYPE::WRITE, n);
      OPS_SWAP_TYPE swap(&disk);
      mern_err_code = 99;
      boolean result = list.save(list_name);
      EXPECT_EQ(0, disk.open_handles());
      EXPECT_EQ(count, list.num_records);
      if (!disk.fault_fired()) {
        EXPECT_EQ(TRUE, result) << count << " records";
        EXPECT_EQ(MERN_OK, mern_err_code);
        EXPECT_EQ(4u + 62u * static_cast<uint32_t>(count),
                  disk.bytes(list_name).size());
        EXPECT_GT(n, 1) << "the first write is always made";
        break;
      }
      EXPECT_EQ(FALSE, result) << count << " records, write " << n;
      EXPECT_EQ(MERN_WRITE_FAILED, mern_err_code)
          << count << " records, write " << n;
    }
  }
}

TEST(MagicdefRealDisk, SavesAndLoadsAFile) {
  TEMP_DIR_TYPE temp;
  MAGICDEF_TYPE list;
  ASSERT_EQ(TRUE, list.add_record(0));
  ASSERT_EQ(TRUE, list.add_record(1));
  list.records[1]->value32 = -2;
  ASSERT_EQ(TRUE, list.save("LIST.DAT"));
  std::string bytes = read_host_file("LIST.DAT");
  ASSERT_EQ(4u + 2 * 62, bytes.size());
  EXPECT_EQ(std::string("\x02\x00\x00\x00", 4), bytes.substr(0, 4));
  // value32 lies 32 + 3 + 20 + 2 = 57 bytes into a record; 4 + 62 skips the count and the first
  // record. -2 is FE FF FF FF, low byte first.
  EXPECT_EQ("\xFE\xFF\xFF\xFF", bytes.substr(4 + 62 + 57, 4));

  MAGICDEF_TYPE loaded;
  ASSERT_EQ(TRUE, loaded.load("list.dat")) << "found whatever its case";
  ASSERT_EQ(2, loaded.num_records);
  EXPECT_EQ(-2, loaded.records[1]->value32);
  EXPECT_STREQ("None", loaded.records[0]->name);
}

}  // namespace
