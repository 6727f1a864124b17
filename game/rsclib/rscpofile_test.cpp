/*
 * Tests the reading of a PO file by name, with a fake disk swapped in for each test. Refused files
 * must give a false result and a first fault with the right code, file, line and message. A sound
 * file must give its entries and no faults, and its bytes unchanged.
 */
#include "game/rsclib/rscpofile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

// The empty msgid makes the first entry the header, so the message under test is entries[1].
const std::string sound_po =
    "msgid \"\"\nmsgstr \"\"\n\nmsgctxt \"1\"\nmsgid \"a\"\nmsgstr \"b\"\n";

// Every fault comes back as a value naming the file: one of the file as a
// whole without a place, those of its contents each with its own.
TEST(ReadPoEntries, ReturnsEachFaultNamingTheFile) {
  struct {
    const char* label;
    const char* name;
    int16_t code;
    int32_t line;
    const char* message;
  } cases[] = {
      {"missing", "none.po", FAULT_UNREADABLE, 0, "cannot be opened"},
      {"a device", "fifo.po", FAULT_UNREADABLE, 0, "not a regular file"},
      {"a fault inside", "bad.po", FAULT_REFUSED, 2, "no closing quote"},
  };
  FAKE_DISK_TYPE disk;
  disk.put_special("fifo.po");
  disk.put_file("bad.po", "msgid \"a\"\nmsgstr \"b\n");
  OPS_SWAP_TYPE swap(&disk);
  for (const auto& c : cases) {
    PO_FILE_TYPE po;
    std::vector<RSC_FAULT_TYPE> faults;
    EXPECT_FALSE(read_po_entries(c.name, po, faults)) << c.label;
    ASSERT_FALSE(faults.empty()) << c.label;
    EXPECT_EQ(c.code, faults[0].code) << c.label;
    EXPECT_EQ(c.name, faults[0].file) << c.label;
    EXPECT_EQ(c.line, faults[0].line) << c.label;
    EXPECT_NE(std::string::npos, faults[0].message.find(c.message))
        << c.label << ": " << faults[0].message;
  }
}

TEST(ReadPoEntries, ReadsASoundFileWhole) {
  FAKE_DISK_TYPE disk("de.po", sound_po);
  OPS_SWAP_TYPE swap(&disk);
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> faults;
  ASSERT_TRUE(read_po_entries("de.po", po, faults));
  EXPECT_TRUE(faults.empty());
  ASSERT_EQ(2u, po.entries.size());
  EXPECT_EQ("b", po.entries[1].msgstr[0].text);
  std::string bytes;
  RSC_FAULT_TYPE fault;
  // The file may come in several pieces, so they are joined before the comparison.
  ASSERT_TRUE(read_po_file(
      "de.po", [&](std::string_view piece) { bytes.append(piece); }, fault));
  EXPECT_EQ(sound_po, bytes);
}

}  // namespace
