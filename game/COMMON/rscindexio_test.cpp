/*
 * Checks the index readers, the writer and the fault checks against small indexes whose offsets
 * are worked out by hand. The cut test takes one 23-byte file at lengths 0 to 23, holds the buffer
 * decoders to expected values, and then holds the stream readers to what the buffer decoders gave.
 * The header-length test sends an index through the encoder and back through the decoder. The
 * fault test reads no bytes at all: it fills raw indexes directly and derives the expected
 * soundness from the faults found. The tests share no state.
 */
#include "game/COMMON/rscindexio.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/COMMON/merngen.h"
#include "testsupport/testsupport.h"

namespace {

// The result points into text, so it is good only while that string lives and is not changed.
const uint8_t* as_bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// What one reading as the game reads gives. The array has room for rsc_entry_limit entries, not
// for the three written, because a cut index is filled up to that limit.
struct GAME_INDEX_TYPE {
  int16_t code = 0;
  int16_t header_length = 0;
  int16_t count = 0;
  std::unique_ptr<RSC_ENTRY_TYPE[]> entries =
      std::make_unique<RSC_ENTRY_TYPE[]>(rsc_entry_limit);
};

// A file cut anywhere reads as the game reads it: whole once the header
// length is reached, else read on to the limit with the missing bytes 0xFF;
// the raw reading keeps only the entries held whole. The stream reading
// gives what the buffer reading does.
TEST(RscIndexRead, EveryCutReadsAsTheGameReadsIt) {
  const std::string file = make_rsc_bytes({{1, "ab"}, {2, "c"}, {9, ""}});
  const int64_t header_length = rsc_index_end(3);
  // Three entries end the index at 2 + 3 x 6 = 20, where "ab" starts; "c" follows at 22, and the
  // end marker's 23 is also the file size.
  const RSC_ENTRY_TYPE written[] = {{1, 20}, {2, 22}, {9, 23}};
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    std::string bytes = file.substr(0, cut);
    GAME_INDEX_TYPE read;
    read.code = rsc_decode_index(as_bytes(bytes), cut, read.header_length,
                                 read.entries.get(), read.count);
    if (cut < 2) {
      // A length cut short is negative: an empty index.
      EXPECT_EQ(MERN_OK, read.code) << cut;
      EXPECT_EQ(0, read.count) << cut;
    } else if (static_cast<int64_t>(cut) < header_length) {
      EXPECT_EQ(MERN_TOO_MANY_RECORDS, read.code) << cut;
      ASSERT_EQ(rsc_entry_limit, read.count) << cut;
      // With a cut at 10, entry 0 ends at 8 and is compared, entry 1 spans 8 to 14 and is left
      // unchecked as partly real, and entry 2 starts at 14 and must be all 0xFF. As cut is below
      // 20 here, written is read only for k of 0 or 1.
      for (int64_t k = 0; k < read.count; ++k) {
        const RSC_ENTRY_TYPE& entry = read.entries[static_cast<size_t>(k)];
        if (rsc_index_end(k + 1) <= static_cast<int64_t>(cut)) {
          EXPECT_EQ(written[k].offset, entry.offset) << cut << " " << k;
        } else if (rsc_index_end(k) >= static_cast<int64_t>(cut)) {
          EXPECT_EQ(-1, entry.text_index) << cut << " " << k;
          EXPECT_EQ(-1, entry.offset) << cut << " " << k;
        }
      }
    } else {
      EXPECT_EQ(MERN_OK, read.code) << cut;
      ASSERT_EQ(3, read.count) << cut;
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(written[k].text_index, read.entries[k].text_index) << cut;
        EXPECT_EQ(written[k].offset, read.entries[k].offset) << cut;
      }
    }

    RSC_RAW_INDEX_TYPE raw;
    rsc_decode_raw_index(as_bytes(bytes), cut, static_cast<int64_t>(cut), raw);
    EXPECT_EQ(cut >= 2, raw.has_header) << cut;
    // The test for cut < 2 comes first because cut - 2 is unsigned and would wrap to a huge
    // number. A cut at 13 leaves 11 bytes behind the length field, so one whole entry.
    size_t whole = cut < 2 ? 0 : std::min<size_t>(3, (cut - 2) / 6);
    EXPECT_EQ(whole, raw.entries.size()) << cut;

    FAKE_DISK_TYPE disk("t.rsc", bytes);
    // Declared after disk, so it is destroyed first, while the disk it points to still exists.
    OPS_SWAP_TYPE swap(&disk);
    PSTREAM_TYPE* stream = pstream_open("t.rsc", "rb");
    ASSERT_NE(nullptr, stream);
    GAME_INDEX_TYPE streamed;
    streamed.code = rsc_read_index(stream, streamed.header_length,
                                   streamed.entries.get(), streamed.count);
    EXPECT_EQ(read.code, streamed.code) << cut;
    EXPECT_EQ(read.header_length, streamed.header_length) << cut;
    ASSERT_EQ(read.count, streamed.count) << cut;
    for (size_t k = 0; k < static_cast<size_t>(read.count); ++k) {
      EXPECT_EQ(read.entries[k].offset, streamed.entries[k].offset) << cut;
    }
    RSC_RAW_INDEX_TYPE raw_streamed;
    // The stream is not rewound after rsc_read_index, so the raw reader has to find the header by
    // itself.
    EXPECT_TRUE(rsc_read_raw_index(stream, raw_streamed)) << cut;
    EXPECT_EQ(raw.entries.size(), raw_streamed.entries.size()) << cut;
    pstream_close(stream);
  }
}

// A header length that is not 2 + 6 x N still covers an entry for each six
// bytes or part of them, and is written back as it was.
TEST(RscIndexRead, HeaderLengthsCountPartEntries) {
  // A length of 9 leaves 7 bytes behind the field: one whole entry and part of a second, so 2.
  const std::pair<int16_t, int32_t> counts[] = {
      {-6, 0}, {0, 0}, {2, 0}, {3, 1}, {8, 1}, {9, 2}, {20, 3},
  };
  for (const auto& [length, entries] : counts) {
    EXPECT_EQ(entries, rsc_declared_entries(length)) << length;
  }
  const RSC_ENTRY_TYPE written[] = {{7, 40}, {-2, 41}, {9, 42}};
  std::string bytes(static_cast<size_t>(rsc_index_end(3)), '\0');
  // The length 17 is passed apart from the count and must be stored unchanged. Entries start at 2,
  // 8 and 14, all below 17, so the third is still read, whole, up to byte 20.
  rsc_encode_index(17, written, 3, reinterpret_cast<uint8_t*>(bytes.data()));
  bytes.append(22, 'x');
  GAME_INDEX_TYPE read;
  ASSERT_EQ(MERN_OK,
            rsc_decode_index(as_bytes(bytes), bytes.size(), read.header_length,
                             read.entries.get(), read.count));
  EXPECT_EQ(17, read.header_length);
  ASSERT_EQ(3, read.count);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(written[k].text_index, read.entries[k].text_index) << k;
    EXPECT_EQ(written[k].offset, read.entries[k].offset) << k;
  }
}

// Each broken rule is named at its entry; only a first text inside the
// index, a decreasing offset and an end marker past the end make an index
// unsound for a rebuild.
TEST(RscIndexCheck, FaultsNameEachRuleAndThreeAreUnsound) {
  using KIND = RSC_INDEX_FAULT_KIND_TYPE;
  struct CASE_TYPE {
    const char* label;
    int16_t header_length;
    std::vector<RSC_ENTRY_TYPE> entries;
    int64_t file_size;
    // In the order rsc_index_faults must report them, each with its entry's position, or -1 for
    // the header.
    std::vector<std::pair<KIND, int32_t>> faults;
  };
  // Each case is built to break no rule but those it lists. In "decreasing", offset 19 also lies
  // inside the 20-byte index, but only the first entry is held to that rule.
  const CASE_TYPE cases[] = {
      {"sound", 20, {{1, 20}, {2, 22}, {9, 23}}, 23, {}},
      {"inside",
       14,
       {{1, 10}, {9, 20}},
       20,
       {{RSC_INDEX_TEXT_INSIDE_INDEX, 0}}},
      {"decreasing",
       20,
       {{1, 20}, {2, 19}, {9, 25}},
       25,
       {{RSC_INDEX_OFFSET_DECREASES, 1}}},
      {"repeated",
       26,
       {{1, 26}, {2, 27}, {1, 28}, {9, 29}},
       29,
       {{RSC_INDEX_REPEATED, 2}}},
      {"end past",
       14,
       {{1, 14}, {9, 30}},
       25,
       {{RSC_INDEX_TEXT_PAST_FILE, 0}, {RSC_INDEX_END_PAST_FILE, 1}}},
      {"data behind",
       14,
       {{1, 14}, {9, 25}},
       30,
       {{RSC_INDEX_DATA_BEHIND_END, 1}}},
      {"too long",
       14,
       {{1, 14}, {9, 14 + 70000}},
       14 + 70000,
       {{RSC_INDEX_TEXT_TOO_LONG, 0}}},
      {"odd length",
       13,
       {{1, 14}, {9, 14}},
       14,
       {{RSC_INDEX_LENGTH_NOT_ENTRIES, -1}}},
      {"no entries", 2, {}, 2, {{RSC_INDEX_NO_ENTRIES, -1}}},
      {"index past end and too many",
       2 + 6 * 2000,
       {},
       100,
       {{RSC_INDEX_PAST_END, -1}, {RSC_INDEX_TOO_MANY_ENTRIES, -1}}},
  };
  for (const CASE_TYPE& c : cases) {
    RSC_RAW_INDEX_TYPE index;
    index.file_size = c.file_size;
    index.has_header = true;
    index.header_length = c.header_length;
    index.declared_entries = rsc_declared_entries(c.header_length);
    index.entries = c.entries;
    std::vector<RSC_INDEX_FAULT_TYPE> found = rsc_index_faults(index);
    // Must stop the test on a mismatch, since the loop below indexes c.faults by the positions in
    // found.
    ASSERT_EQ(c.faults.size(), found.size()) << c.label;
    bool unsound = false;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(c.faults[i].first, found[i].kind) << c.label;
      EXPECT_EQ(c.faults[i].second, found[i].entry) << c.label;
      // A repeat names the entry that every lookup finds: the first.
      EXPECT_EQ(found[i].kind == RSC_INDEX_REPEATED ? 0 : -1, found[i].earlier)
          << c.label;
      unsound = unsound || found[i].kind == RSC_INDEX_TEXT_INSIDE_INDEX ||
                found[i].kind == RSC_INDEX_OFFSET_DECREASES ||
                found[i].kind == RSC_INDEX_END_PAST_FILE;
    }
    // Skips the case that declares 2000 entries but holds none, as the soundness check sees only
    // the entries it is given. "no entries" does get here, and an empty index must be sound.
    if (index.declared_entries == static_cast<int32_t>(c.entries.size())) {
      EXPECT_EQ(!unsound,
                rsc_index_is_sound(c.entries.data(),
                                   static_cast<int32_t>(c.entries.size()),
                                   c.file_size))
          << c.label;
    }
  }
  // The defaults stand for a file of 0 bytes without a header; the missing length field must be
  // the only fault, with no RSC_INDEX_NO_ENTRIES beside it.
  RSC_RAW_INDEX_TYPE empty_file;
  std::vector<RSC_INDEX_FAULT_TYPE> found = rsc_index_faults(empty_file);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(RSC_INDEX_NO_LENGTH_FIELD, found[0].kind);
}

}  // namespace
