// Thousands of random changes to one resource file, each made twice: by the
// library, exactly as the tool makes it (a fresh read of the index, the
// plain text encoded by read_textfile, then add_record, del_record or
// extract_text), and by a small model of the file kept here, written from
// the file's rules alone. After every step the file on the disk must be the
// model's bytes, byte for byte, must read back cleanly with every text
// extracting as the model says, and the backup must hold the file as it was
// before the last change.
//
// The ordinary run makes a few thousand steps from a fixed seed; the
// environment can ask for more or another seed (scripts/torture-long.sh):
//   QUILLON_TORTURE_STEPS=1000000 QUILLON_TORTURE_SEED=7

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "game/COMMON/mernfile1.h"
#include "testsupport/testsupport.h"

namespace {

const char* const rsc_name = "arena2\\text.rsc";
const char* const rsc_path = "arena2/text.rsc";
const char* const bak_path = "arena2/text.bak";
const char* const text_name = "new.txt";

constexpr int default_steps = 3000;
constexpr uint32_t default_seed = 19980301;

// ---- The model --------------------------------------------------------------

constexpr size_t max_entries = 1998;
constexpr size_t max_plain_text = 64000;
constexpr size_t max_record = 65535;
constexpr int16_t no_error = MERN_OK;

using MODEL_ENTRY_TYPE = RSC_ENTRY_BYTES_TYPE;

// The file as its list of entries. The end marker's text is whatever lies
// behind its offset: nothing in a file the game wrote, the old text of the
// entry before it once the end marker was deleted, the record once the end
// marker was replaced. A rebuild never carries those bytes over.
class RSC_MODEL_TYPE {
 public:
  std::vector<MODEL_ENTRY_TYPE> entries;

  // Laid out as the game writes a file: the texts back to back behind the
  // index, in its order.
  std::string bytes() const { return make_rsc_bytes(entries); }

  int64_t find(int16_t text_index) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].text_index == text_index) return static_cast<int64_t>(i);
    }
    return -1;
  }

  // Replaces the first entry's text, or adds a new entry two places from
  // the end. The code of the refusal, or MERN_OK.
  int16_t store(int16_t text_index, const std::string& record) {
    if (record.size() > max_record) return MERN_INPUT_TOO_BIG;
    int64_t position = find(text_index);
    if (position < 0 && entries.size() < 2) return MERN_BAD_POSITION;
    if (position < 0 && entries.size() >= max_entries) {
      return MERN_TOO_MANY_RECORDS;
    }
    drop_end_marker_text();
    if (position >= 0) {
      entries[static_cast<size_t>(position)].text = record;
    } else {
      entries.insert(entries.end() - 2, {text_index, record});
    }
    return no_error;
  }

  // Removes the first entry with the text index. Removing the end marker
  // makes the entry before it the end marker, its text still behind it.
  int16_t remove(int16_t text_index) {
    int64_t position = find(text_index);
    if (position < 0) return MERN_BAD_POSITION;
    drop_end_marker_text();
    entries.erase(entries.begin() + position);
    return no_error;
  }

  // What an export gives: null for an absent index or the end marker.
  bool extract(int16_t text_index, std::string& plain) const {
    int64_t position = find(text_index);
    if (position < 0 || position + 1 >= static_cast<int64_t>(entries.size())) {
      return false;
    }
    plain.clear();
    for (char ch : entries[static_cast<size_t>(position)].text) {
      auto byte = static_cast<unsigned char>(ch);
      if (byte == 0) break;
      if (byte == 0xFC || byte == 0xFD) {
        plain.push_back('\n');
      } else if (byte != 0xFE && byte != 0xFF) {
        plain.push_back(ch);
      }
    }
    return true;
  }

 private:
  void drop_end_marker_text() {
    if (!entries.empty()) entries.back().text.clear();
  }
};

// A plain text file as the import must encode it: text mode drops CR and
// ends at 0x1A, a NUL ends the text, a line end is 0xFC, a TAB five spaces,
// 0xFE closes the record. The code of the refusal, or MERN_OK.
int16_t model_import(const std::string& plain, std::string& record) {
  if (plain.size() > max_plain_text) return MERN_INPUT_TOO_BIG;
  record = reference_encode(plain);
  return record.size() > max_record ? 9 : no_error;
}

size_t first_difference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

int environment_number(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// ---- The run ----------------------------------------------------------------

class TortureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    steps = environment_number("QUILLON_TORTURE_STEPS", default_steps);
    seed = static_cast<uint32_t>(
        environment_number("QUILLON_TORTURE_SEED", default_seed));
    random.seed(seed);
    start_over(12);
  }

  int pick(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  // A fresh file on the disk, as another editor might have left it: any
  // number of entries, repeated text indexes, bytes behind the end marker.
  void start_over(size_t count) {
    model.entries.clear();
    for (size_t i = 0; i + 1 < count; ++i) {
      int16_t text_index = chance(3) && i > 0
                               ? model.entries[i - 1].text_index
                               : static_cast<int16_t>(1000 + 3 * i);
      std::string record;
      model_import(count > 100 ? tiny_text() : some_text(), record);
      model.entries.push_back({text_index, record});
    }
    if (count > 0) {
      model.entries.push_back({9999, chance(20) ? "left over" : ""});
    }
    disk.put_file(rsc_path, model.bytes());
    previous = model.bytes();
  }

  // ---- Texts
  std::string tiny_text() {
    return std::string(static_cast<size_t>(pick(0, 2)),
                       static_cast<char>('a' + pick(0, 25)));
  }
  std::string some_text() {
    static const char* const pieces[] = {
        "word", " ",    "\n",   "\r\n", "\t",   "\xE9t\xE9", "\xFC",
        "\xFD", "\xFF", "\xFE", "\r",   "Line", "%s%d",      "\\"};
    std::string text;
    int count = pick(0, 40);
    for (int i = 0; i < count; ++i) text += pieces[pick(0, 13)];
    if (chance(2)) text += chance(50) ? '\x1A' : '\0';
    if (chance(2)) text += "after the end";
    return text;
  }
  // Letters, spaces and LF only, so that the record is one byte longer.
  std::string text_of_record_length(size_t record_length) {
    std::string text;
    for (size_t i = 0; i + 1 < record_length; ++i) {
      text.push_back(chance(5) ? '\n' : static_cast<char>('a' + pick(0, 25)));
    }
    return text;
  }
  // Either side of the import's limits: the file's 64,000 bytes and the
  // record's 65,535 (63,998 bytes with 384 TABs encode to exactly that).
  std::string near_limit_text() {
    switch (pick(0, 4)) {
      case 0:
        return std::string(max_plain_text, 'm');
      case 1:
        return std::string(max_plain_text + 1, 'm');
      case 2:
        return std::string(384, '\t') + std::string(63998 - 384, 'r');
      case 3:
        return std::string(384, '\t') + std::string(63999 - 384, 'r');
      default:
        return std::string(static_cast<size_t>(pick(1, 400)), '\t');
    }
  }
  std::string any_text() {
    if (chance(2)) return near_limit_text();
    if (chance(15)) return "";
    if (chance(20)) return tiny_text();
    return some_text();
  }

  int16_t fresh_text_index() {
    static const int16_t extremes[] = {-32768, 32767, 0, -1};
    for (;;) {
      int16_t text_index = chance(5)
                               ? extremes[pick(0, 3)]
                               : static_cast<int16_t>(pick(-32768, 32767));
      if (model.find(text_index) < 0) return text_index;
    }
  }
  int16_t held_text_index(bool end_marker_too) {
    size_t count = model.entries.size();
    if (count == 0 || (!end_marker_too && count == 1)) {
      return fresh_text_index();
    }
    size_t last = end_marker_too ? count - 1 : count - 2;
    return model.entries[static_cast<size_t>(pick(0, static_cast<int>(last)))]
        .text_index;
  }

  // ---- Steps, each as the tool makes it
  void store(int16_t text_index, const std::string& plain, const char* kind) {
    describe(kind, text_index);
    disk.put_file(text_name, plain);
    ASSERT_EQ(TRUE, rsc.read_header(rsc_name)) << what;
    std::string expected_record;
    int16_t import_code = model_import(plain, expected_record);
    mern_err_code = MERN_OK;
    char* record = rsc.read_textfile(text_name);
    if (import_code != no_error) {
      ASSERT_EQ(nullptr, record) << what << ": the import took it";
      ASSERT_EQ(import_code, mern_err_code) << what;
      return;
    }
    ASSERT_NE(nullptr, record) << what << ": code " << mern_err_code;
    ASSERT_TRUE(expected_record == record) << what << ": the record";
    int16_t code = model.store(text_index, expected_record);
    boolean stored = rsc.add_record(rsc_name, text_index, record, TRUE);
    delete[] record;
    expect_outcome(code, stored);
  }

  void remove(int16_t text_index, const char* kind) {
    describe(kind, text_index);
    ASSERT_EQ(TRUE, rsc.read_header(rsc_name)) << what;
    int16_t code = model.remove(text_index);
    boolean removed = rsc.del_record(rsc_name, text_index);
    expect_outcome(code, removed);
  }

  void extract(int16_t text_index) {
    describe("extract", text_index);
    ASSERT_EQ(TRUE, rsc.read_header(rsc_name)) << what;
    expect_extract(text_index);
  }

  void describe(const char* kind, int16_t text_index) {
    what = "step " + std::to_string(step) + " (seed " + std::to_string(seed) +
           "): " + kind + " of " + std::to_string(text_index) + " in " +
           std::to_string(model.entries.size()) + " entries";
  }

  void expect_extract(int16_t text_index) {
    std::string expected;
    bool held = model.extract(text_index, expected);
    mern_err_code = MERN_OK;
    char* text = rsc.extract_text(rsc_name, text_index);
    if (!held) {
      ASSERT_EQ(nullptr, text) << what << ": extract of " << text_index;
      ASSERT_EQ(MERN_BAD_POSITION, mern_err_code) << what;
      return;
    }
    ASSERT_NE(nullptr, text)
        << what << ": extract of " << text_index << ", code " << mern_err_code;
    bool same = expected == text;
    delete[] text;
    ASSERT_TRUE(same) << what << ": the text of " << text_index;
  }

  void expect_outcome(int16_t code, boolean done) {
    if (code != no_error) {
      ASSERT_EQ(FALSE, done) << what << ": not refused";
      ASSERT_EQ(code, mern_err_code) << what;
    } else {
      ASSERT_EQ(TRUE, done) << what << ": code " << mern_err_code;
      ASSERT_TRUE(disk.bytes(bak_path) == previous)
          << what << ": the backup is not the file as it was";
    }
    expect_file_is_the_model();
  }

  void expect_file_is_the_model() {
    ASSERT_FALSE(disk.exists("text.ttt")) << what;
    ASSERT_EQ(0, disk.open_handles()) << what;
    const std::string expected = model.bytes();
    const std::string actual = disk.bytes(rsc_path);
    ASSERT_TRUE(actual == expected)
        << what << ": the file differs from the model at byte "
        << first_difference(actual, expected) << " of " << actual.size()
        << " (the model's " << expected.size() << ")";
    previous = actual;

    // It reads back cleanly: the index, and the texts (a sample of them in
    // the largest files).
    ASSERT_EQ(TRUE, rsc.read_header(rsc_name)) << what << ": does not read";
    ASSERT_EQ(static_cast<int16_t>(model.entries.size()), rsc.num_entries)
        << what;
    size_t count = model.entries.size();
    for (size_t k = 0; k < count && k < 40; ++k) {
      size_t i =
          count <= 40
              ? k
              : static_cast<size_t>(pick(0, static_cast<int>(count) - 1));
      expect_extract(model.entries[i].text_index);
      if (HasFatalFailure()) return;
    }
  }

  // One random step. A file that has grown large is mostly shrunk, so that
  // a long run stays fast.
  void random_step() {
    bool large = model.bytes().size() > 300000;
    int roll = pick(1, 100);
    if (roll <= 2 || (model.entries.size() < 2 && chance(30))) {
      static const size_t sizes[] = {0, 1, 2, 3, 1996, 1997, 1998, 30};
      start_over(sizes[pick(0, 7)]);
      what = "step " + std::to_string(step) + ": a new file";
      expect_file_is_the_model();
    } else if (roll <= 24 && !large) {
      store(fresh_text_index(), any_text(), "add new");
    } else if (roll <= 38) {
      int16_t text_index = held_text_index(true);
      int64_t position = model.find(text_index);
      size_t now =
          position < 0
              ? 0
              : model.entries[static_cast<size_t>(position)].text.size();
      store(text_index,
            text_of_record_length(
                static_cast<size_t>(pick(0, static_cast<int>(now)))),
            "replace shorter");
    } else if (roll <= 52 && !large) {
      int16_t text_index = held_text_index(true);
      int64_t position = model.find(text_index);
      size_t now =
          position < 0
              ? 0
              : model.entries[static_cast<size_t>(position)].text.size();
      size_t longer =
          now + static_cast<size_t>(chance(2) ? pick(1, 40000) : pick(1, 300));
      store(text_index, text_of_record_length(longer), "replace longer");
    } else if (roll <= 66) {
      remove(held_text_index(false), "delete");
    } else if (roll <= 70) {
      int16_t end_marker = model.entries.empty()
                               ? fresh_text_index()
                               : model.entries.back().text_index;
      remove(end_marker, "delete the end marker");
    } else if (roll <= 72) {
      remove(fresh_text_index(), "delete an absent index");
    } else if (roll <= 78) {
      store(held_text_index(true), any_text(), "replace");
    } else {
      extract(chance(90) ? held_text_index(true) : fresh_text_index());
    }
  }

  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
  RSC_TYPE rsc;
  RSC_MODEL_TYPE model;
  std::mt19937 random;
  uint32_t seed = default_seed;
  int steps = default_steps;
  int step = 0;
  std::string previous;
  std::string what;
};

TEST_F(TortureTest, TheFileIsTheModelAfterEveryStep) {
  for (step = 0; step < steps; ++step) {
    random_step();
    if (HasFatalFailure()) return;
  }
}

// The model is the oracle, so it is held to the file's rules on the cases
// that are easy to get wrong.
TEST(TortureModel, FollowsTheRulesOfTheFile) {
  RSC_MODEL_TYPE model;
  model.entries = {{1, "a\xFE"}, {2, "bc\xFE"}, {9999, ""}};
  EXPECT_EQ(no_error, model.store(7, "new\xFE"));
  EXPECT_EQ(
      make_rsc_bytes({{1, "a\xFE"}, {7, "new\xFE"}, {2, "bc\xFE"}, {9999, ""}}),
      model.bytes())
      << "a new entry goes two places from the end";
  EXPECT_EQ(no_error, model.remove(9999));
  EXPECT_EQ(make_rsc_bytes({{1, "a\xFE"}, {7, "new\xFE"}, {2, "bc\xFE"}}),
            model.bytes())
      << "the entry before a deleted end marker keeps its text behind it";
  std::string plain;
  EXPECT_FALSE(model.extract(2, plain)) << "the end marker has no text";
  EXPECT_EQ(no_error, model.store(1, "x\xFE"));
  EXPECT_EQ(make_rsc_bytes({{1, "x\xFE"}, {7, "new\xFE"}, {2, ""}}),
            model.bytes())
      << "a rebuild carries nothing behind the end marker over";
  model.entries.resize(1);
  EXPECT_EQ(6, model.store(5, "y\xFE")) << "fewer than two entries";
  EXPECT_EQ(no_error, model.store(1, "y\xFE")) << "the end marker replaced";
}

}  // namespace
