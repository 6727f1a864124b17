#include "game/rsclib/rscedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "platform/pfile.h"
#include "platform/pwork.h"
#include "testsupport/testsupport.h"

namespace {

const char* const rsc_path = "arena2/text.rsc";
const char* const rsc_name = "arena2\\text.rsc";
const char* const backup_path = "arena2/text.bak";

const std::vector<RSC_ENTRY_BYTES_TYPE> small = {
    {1, "one\xFE"},
    {2,
     "two\xFC"
     "lines\xFE"},
    {3, "three\xFE"},
    {4, "four\xFE"},
    {9, ""},
};

using REFUSED_TYPE = std::vector<std::pair<int16_t, RSC_FAULT_TYPE>>;

class EditSession : public ::testing::Test {
 protected:
  void SetUp() override {
    original = make_rsc_bytes(small);
    disk.put_file(rsc_path, original);
  }
  void TearDown() override { close_log_file(); }

  // Loads a session, failing the test when it cannot.
  void load(EDIT_SESSION_TYPE& session) {
    std::string error;
    ASSERT_TRUE(session.load(error)) << error;
  }
  void set(EDIT_SESSION_TYPE& session, int16_t text_index,
           const std::string& text) {
    RSC_FAULT_TYPE error;
    ASSERT_TRUE(session.set_text(text_index, text, error))
        << text_index << ": " << error.message;
  }
  SAVE_RESULT_TYPE save(EDIT_SESSION_TYPE& session) {
    refused.clear();
    message.clear();
    return session.save(message, refused);
  }
  // Changes one byte of the file where it stands, keeping its identity.
  void change_in_place(int32_t offset, char byte) {
    PFILE_OPS_TYPE* ops = pfile_ops();
    int32_t handle = ops->open(rsc_path, OPEN_WRITE);
    ASSERT_GE(handle, 0);
    ops->seek(handle, offset);
    ops->write(handle, &byte, 1);
    ops->close(handle);
  }

  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
  std::string original;
  std::string message;
  REFUSED_TYPE refused;
};

// The cheap look a page polls: a file renamed over the name, or one whose
// size changed, is a change; one changed in place at the same size is left
// for the Save to find.
TEST_F(EditSession, TellsOfAChangeOnDiskByTheFilesStatus) {
  EDIT_SESSION_TYPE session(rsc_name);
  load(session);
  EXPECT_FALSE(session.changed_on_disk());
  change_in_place(20, 'x');
  EXPECT_FALSE(session.changed_on_disk());
  EXPECT_EQ(SAVE_NOTHING, save(session));
  set(session, 1, "mine");
  EXPECT_EQ(SAVE_CONFLICT, save(session)) << message;
  load(session);
  EXPECT_FALSE(session.changed_on_disk());
  disk.put_file(rsc_path, make_rsc_bytes({{1, "theirs\xFE"}, {9, ""}}));
  EXPECT_TRUE(session.changed_on_disk());
  disk.remove(rsc_path);
  EXPECT_TRUE(session.changed_on_disk());
}

TEST_F(EditSession, SavesEveryKindOfEditInOneRebuild) {
  EDIT_SESSION_TYPE session(rsc_name);
  load(session);
  ASSERT_EQ(5u, session.entries().size());
  EXPECT_EQ("two\nlines", editor_text(session.record_at(1)));
  set(session, 2, "TWO{centre}\n\xC3\xBC");  // ü, byte 0x81
  set(session, 50, "new{variant}");
  RSC_FAULT_TYPE error;
  ASSERT_TRUE(session.remove_text(3, error)) << error.message;
  // Edited back to the file's text: no longer pending.
  set(session, 4, "changed");
  set(session, 4, "four");
  EXPECT_EQ(3u, session.pending().size());
  int64_t before = session.generation();

  ASSERT_EQ(SAVE_DONE, save(session)) << message;
  EXPECT_EQ(make_rsc_bytes({{1, "one\xFE"},
                            {2, "TWO\xFD\x81\xFE"},
                            {50, "new\xFF\xFE"},
                            {4, "four\xFE"},
                            {9, ""}}),
            disk.bytes(rsc_path));
  EXPECT_EQ(original, disk.bytes(backup_path));
  EXPECT_FALSE(disk.exists("text.ttt"));
  EXPECT_TRUE(session.pending().empty());
  EXPECT_GT(session.generation(), before);
  EXPECT_EQ(5u, session.entries().size());
  EXPECT_EQ(50, session.entries()[2].text_index);
  // The snapshot after the Save is the file on disk, entry for entry.
  EDIT_SESSION_TYPE reread(rsc_name);
  load(reread);
  ASSERT_EQ(reread.entries().size(), session.entries().size());
  for (size_t k = 0; k < reread.entries().size(); ++k) {
    EXPECT_EQ(reread.entries()[k].text_index, session.entries()[k].text_index);
    EXPECT_EQ(reread.entries()[k].offset, session.entries()[k].offset);
    EXPECT_EQ(reread.record_at(k), session.record_at(k)) << k;
  }
  EXPECT_EQ(reread.file_size(), session.file_size());
  EXPECT_EQ(SAVE_NOTHING, save(session));
  // A second Save on that snapshot needs no reload: the file is the one it
  // holds.
  set(session, 1, "again");
  EXPECT_EQ(SAVE_DONE, save(session)) << message;
}

TEST_F(EditSession, AfterManyEditsTheSnapshotIsTheFileToo) {
  std::vector<RSC_ENTRY_BYTES_TYPE> many;
  for (int16_t i = 0; i < 60; ++i) {
    many.push_back({i, "text " + std::to_string(i) + "\xFE"});
  }
  many.push_back({999, ""});
  // Few enough edits to be made in memory, and too many for that.
  for (int16_t edits : {int16_t{3}, int16_t{40}}) {
    disk.put_file(rsc_path, make_rsc_bytes(many));
    EDIT_SESSION_TYPE session(rsc_name);
    load(session);
    for (int16_t i = 0; i < edits; ++i) {
      if (i % 3 == 0) {
        RSC_FAULT_TYPE error;
        ASSERT_TRUE(session.remove_text(i, error));
      } else {
        set(session, i, std::string(static_cast<size_t>(i), 'x'));
      }
    }
    set(session, static_cast<int16_t>(500 + edits), "new");
    ASSERT_EQ(SAVE_DONE, save(session)) << message;
    EDIT_SESSION_TYPE reread(rsc_name);
    load(reread);
    ASSERT_EQ(reread.entries().size(), session.entries().size()) << edits;
    for (size_t k = 0; k < reread.entries().size(); ++k) {
      EXPECT_EQ(reread.entries()[k].offset, session.entries()[k].offset);
      EXPECT_EQ(reread.record_at(k), session.record_at(k)) << edits << " " << k;
    }
    set(session, 59, "then one more");
    EXPECT_EQ(SAVE_DONE, save(session)) << edits << ": " << message;
  }
}

// Many texts at once, as a replace makes them: all or none, each as one
// edit by hand would be.
TEST_F(EditSession, SetsManyRecordsAllOrNone) {
  EDIT_SESSION_TYPE session(rsc_name);
  load(session);
  set(session, 1, "pending");
  set(session, 3, "also pending");
  RSC_FAULT_TYPE error;
  EXPECT_FALSE(session.set_records({{2, "x\xFE"}, {9, "y\xFE"}}, error));
  EXPECT_NE(std::string::npos, error.message.find("end marker"))
      << error.message;
  ASSERT_EQ(2u, session.pending().size());
  EXPECT_EQ("pending\xFE", session.pending()[0].record);
  ASSERT_TRUE(session.set_records(
      {{1, "one\xFE"}, {2, "x\xFE"}, {50, "new\xFE"}, {3, "again\xFE"}}, error))
      << error.message;
  ASSERT_EQ(3u, session.pending().size());
  EXPECT_EQ(3, session.pending()[0].text_index);
  EXPECT_EQ("again\xFE", session.pending()[0].record);
  EXPECT_EQ("three\xFE", session.pending()[0].base_record);
  EXPECT_EQ(2, session.pending()[1].text_index);
  EXPECT_EQ(EDIT_REPLACE, session.pending()[1].kind);
  EXPECT_EQ(50, session.pending()[2].text_index);
  EXPECT_EQ(EDIT_ADD, session.pending()[2].kind);
}

// Sessions that read the same bytes share one snapshot; each still saves
// only its own edits against its own reading, and a Save or a file of other
// bytes gives a session a snapshot of its own, never changing the shared one.
TEST_F(EditSession, SessionsOfTheSameBytesShareOneSnapshot) {
  EDIT_SESSION_TYPE first(rsc_name);
  EDIT_SESSION_TYPE second(rsc_name);
  EDIT_SESSION_TYPE third(rsc_name);
  load(first);
  std::string error;
  ASSERT_TRUE(second.load(error, first.snapshot())) << error;
  ASSERT_TRUE(third.load(error, first.snapshot())) << error;
  EXPECT_EQ(first.snapshot(), second.snapshot());
  EXPECT_EQ(first.snapshot(), third.snapshot());
  // A session that reads again keeps its own snapshot while the file is it.
  auto shared = first.snapshot();
  load(first);
  EXPECT_EQ(shared, first.snapshot());

  set(first, 1, "first's");
  set(second, 2, "second's");
  ASSERT_EQ(SAVE_DONE, save(second)) << message;
  EXPECT_EQ("second's\xFE", second.record_at(1));
  EXPECT_EQ("two\xFClines\xFE", first.record_at(1));
  EXPECT_EQ(first.snapshot(), third.snapshot());
  // The snapshot the Save made is the file, byte for byte: a load shares it.
  EDIT_SESSION_TYPE reread(rsc_name);
  ASSERT_TRUE(reread.load(error, second.snapshot())) << error;
  EXPECT_EQ(second.snapshot(), reread.snapshot());
  EXPECT_TRUE(first.changed_on_disk());
  EXPECT_EQ(SAVE_CONFLICT, save(first)) << message;

  ASSERT_TRUE(first.load(error, second.snapshot())) << error;
  EXPECT_EQ(second.snapshot(), first.snapshot());
  ASSERT_EQ(1u, first.pending().size());
  ASSERT_EQ(SAVE_DONE, save(first)) << message;
  EXPECT_EQ("one\xFE", second.record_at(0));
  EXPECT_EQ("one\xFE", reread.record_at(0));
  // Offered a snapshot of other bytes, a load reads the file.
  ASSERT_TRUE(third.load(error, second.snapshot())) << error;
  EXPECT_NE(second.snapshot(), third.snapshot());
  EXPECT_EQ("first's\xFE", third.record_at(0));
  EXPECT_EQ("second's\xFE", third.record_at(1));
  // Alone on its snapshot, a session's Save makes the next one where the
  // old one lay; it is the file too.
  set(third, 3, "third's");
  ASSERT_EQ(SAVE_DONE, save(third)) << message;
  ASSERT_TRUE(reread.load(error, third.snapshot())) << error;
  EXPECT_EQ(third.snapshot(), reread.snapshot());
  EXPECT_EQ("third's\xFE", reread.record_at(2));
}

// The snapshot a Save makes in memory carries the header length the rebuild
// wrote, also one that is not 2 + 6 x N, so the next Save finds the file
// still the snapshot.
TEST_F(EditSession, TheSnapshotKeepsAnOddHeaderLength) {
  std::string odd = original;
  odd[0] = static_cast<char>(odd[0] - 3);  // the last entry still read whole
  disk.put_file(rsc_path, odd);
  EDIT_SESSION_TYPE session(rsc_name);
  load(session);
  set(session, 1, "first save");
  ASSERT_EQ(SAVE_DONE, save(session)) << message;
  set(session, 2, "second save");
  EXPECT_EQ(SAVE_DONE, save(session)) << message;
  EDIT_SESSION_TYPE reread(rsc_name);
  load(reread);
  std::string text;
  ASSERT_TRUE(reread.current_record(2, text));
  EXPECT_EQ("second save", editor_text(text));
}

TEST_F(EditSession, AnotherProgramsChangeIsNeverOverwritten) {
  struct {
    const char* label;
    bool in_place;  // same file, other bytes; else a new file under the name
  } cases[] = {{"replaced", false}, {"changed in place", true}};
  for (const auto& c : cases) {
    disk.put_file(rsc_path, original);
    EDIT_SESSION_TYPE session(rsc_name);
    load(session);
    set(session, 1, "mine");
    set(session, 3, "mine too");
    // The other program changes text 1 ("one" -> "ONE" by its first byte, or
    // a whole new file with a new text 1).
    std::string theirs;
    if (c.in_place) {
      change_in_place(session.entries()[0].offset, 'O');
      theirs = disk.bytes(rsc_path);
    } else {
      theirs = make_rsc_bytes({{1, "ONE\xFE"},
                               {2,
                                "two\xFC"
                                "lines\xFE"},
                               {3, "three\xFE"},
                               {4, "four\xFE"},
                               {9, ""}});
      disk.put_file(rsc_path, theirs);
    }
    EXPECT_EQ(SAVE_CONFLICT, save(session)) << c.label;
    EXPECT_NE(std::string::npos, message.find("changed on disk")) << message;
    EXPECT_EQ(theirs, disk.bytes(rsc_path)) << c.label;
    EXPECT_FALSE(disk.exists(backup_path)) << c.label;
    ASSERT_EQ(2u, session.pending().size()) << c.label;

    // After a reload the edits are still there; the one whose text the
    // other program changed waits to be looked at.
    load(session);
    ASSERT_NE(nullptr, session.pending_for(1));
    EXPECT_TRUE(session.pending_for(1)->stale) << c.label;
    EXPECT_FALSE(session.pending_for(3)->stale) << c.label;
    EXPECT_EQ(SAVE_REFUSED, save(session)) << c.label;
    ASSERT_EQ(1u, refused.size());
    EXPECT_EQ(1, refused[0].first);
    EXPECT_EQ(theirs, disk.bytes(rsc_path)) << c.label;

    ASSERT_TRUE(session.keep(1));
    EXPECT_EQ(SAVE_DONE, save(session)) << c.label << ": " << message;
    EXPECT_EQ(theirs, disk.bytes(backup_path)) << c.label;
    std::string record;
    ASSERT_TRUE(session.current_record(3, record));
    EXPECT_EQ("mine too\xFE", record);
    disk.remove(backup_path);
  }
}

// A file large enough to be compared in parts at once: a byte changed in
// place on either side of each edge between parts, or the file's last byte,
// is a change all the same.
TEST_F(EditSession, AChangeInPlaceIsFoundInEveryPartOfALargeFile) {
  std::vector<RSC_ENTRY_BYTES_TYPE> large;
  for (int16_t i = 0; i < 48; ++i) {
    large.push_back(
        {i, std::string(65000, static_cast<char>('a' + i % 26)) + "\xFE"});
  }
  large.push_back({999, ""});
  const std::string bytes = make_rsc_bytes(large);
  size_t parts = pwork_parts(bytes.size());
  ASSERT_GT(parts, 1u);
  std::vector<size_t> places = {bytes.size() - 1};
  for (size_t part = 1; part < parts; ++part) {
    places.push_back(part * bytes.size() / parts - 1);
    places.push_back(part * bytes.size() / parts);
  }
  for (size_t place : places) {
    disk.put_file(rsc_path, bytes);
    EDIT_SESSION_TYPE session(rsc_name);
    load(session);
    set(session, 1, "mine");
    change_in_place(static_cast<int32_t>(place),
                    static_cast<char>(bytes[place] ^ 1));
    EXPECT_EQ(SAVE_CONFLICT, save(session)) << "byte " << place;
    EXPECT_FALSE(disk.exists(backup_path)) << "byte " << place;
  }
  disk.put_file(rsc_path, bytes);
  EDIT_SESSION_TYPE session(rsc_name);
  load(session);
  set(session, 1, "mine");
  EXPECT_EQ(SAVE_DONE, save(session)) << message;
}

TEST_F(EditSession, AReloadSortsTheEditsByWhatTheOtherChangeDid) {
  EDIT_SESSION_TYPE session(rsc_name);
  load(session);
  RSC_FAULT_TYPE error;
  set(session, 1, "mine");                     // theirs removes 1
  ASSERT_TRUE(session.remove_text(2, error));  // theirs removes 2 as well
  set(session, 60, "added");                   // theirs adds 60 too
  set(session, 4, "mine");                     // theirs leaves 4 alone
  disk.put_file(
      rsc_path,
      make_rsc_bytes(
          {{3, "three\xFE"}, {60, "theirs\xFE"}, {4, "four\xFE"}, {9, ""}}));
  load(session);
  ASSERT_EQ(3u, session.pending().size());
  EXPECT_EQ(nullptr, session.pending_for(2));
  EXPECT_TRUE(session.pending_for(1)->stale);
  EXPECT_TRUE(session.pending_for(60)->stale);
  EXPECT_FALSE(session.pending_for(4)->stale);
  // Kept, the edit of the removed text adds it back, and the addition of
  // an index the other program added replaces its text.
  ASSERT_TRUE(session.keep(1));
  ASSERT_TRUE(session.keep(60));
  EXPECT_EQ(EDIT_ADD, session.pending_for(1)->kind);
  EXPECT_EQ(EDIT_REPLACE, session.pending_for(60)->kind);
  EXPECT_EQ("theirs\xFE", session.pending_for(60)->base_record);
}

TEST_F(EditSession, RefusesAnEditAtItsFaultAndKeepsTheOthers) {
  // 1,996 texts and the end marker: one addition fits, the second does not.
  std::vector<RSC_ENTRY_BYTES_TYPE> full;
  for (int16_t i = 0; i < 1996; ++i) full.push_back({i, "t\xFE"});
  full.push_back({30000, ""});
  disk.put_file(rsc_path, make_rsc_bytes(full));
  EDIT_SESSION_TYPE session(rsc_name);
  load(session);
  set(session, 5, "kept");
  set(session, 5000, "fits");
  struct {
    int16_t text_index;
    std::string text;
    int32_t line;
    int32_t column;
    const char* message_part;
  } cases[] = {
      {7, "ok\nthen {bogus} here", 2, 6, "unknown token {bogus}"},
      {7, "a\n\xE2\x82\xAC", 2, 1, "U+20AC EURO SIGN: the game's"},  // the euro
      {7, "tab\there", 1, 4, "TAB"},
      {7, std::string(65535, 'x'), 0, 0, "65,535"},
      {5001, "one too many", 0, 0, "1998"},
      {30000, "the end marker", 0, 0, "end marker"},
  };
  for (const auto& c : cases) {
    RSC_FAULT_TYPE error;
    EXPECT_FALSE(session.set_text(c.text_index, c.text, error))
        << c.message_part;
    EXPECT_EQ(c.line, error.line) << c.message_part;
    EXPECT_EQ(c.column, error.column) << c.message_part;
    EXPECT_NE(std::string::npos, error.message.find(c.message_part))
        << error.message;
  }
  RSC_FAULT_TYPE error;
  EXPECT_FALSE(session.remove_text(4321, error));
  EXPECT_EQ(2u, session.pending().size());
  EXPECT_EQ(nullptr, session.pending_for(7));
  // 65,534 bytes and the implied end code fit exactly.
  set(session, 7, std::string(65534, 'x'));
}

TEST_F(EditSession, AFailedRebuildChangesNothingAndKeepsTheEdits) {
  for (auto kind :
       {FAKE_DISK_TYPE::WRITE, FAKE_DISK_TYPE::SYNC, FAKE_DISK_TYPE::RENAME}) {
    for (int n = 1;; ++n) {
      FAKE_DISK_TYPE fresh(rsc_path, original);
      OPS_SWAP_TYPE on(&fresh);
      EDIT_SESSION_TYPE session(rsc_name);
      load(session);
      set(session, 2, "edited");
      fresh.fail_nth(kind, n);
      SAVE_RESULT_TYPE result = save(session);
      if (!fresh.fault_fired()) {
        EXPECT_EQ(SAVE_DONE, result) << kind << " " << n << ": " << message;
        break;
      }
      if (result == SAVE_DONE) {
        // A fault after the commit (the backup's directory sync, say) may
        // still leave the new file whole.
        EXPECT_NE(original, fresh.bytes(rsc_path)) << kind << " " << n;
        continue;
      }
      EXPECT_EQ(SAVE_FAILED, result) << kind << " " << n;
      EXPECT_EQ(original, fresh.bytes(rsc_path)) << kind << " " << n;
      EXPECT_FALSE(fresh.exists("text.ttt")) << kind << " " << n;
      EXPECT_EQ(1u, session.pending().size()) << kind << " " << n;
      EXPECT_FALSE(message.empty()) << kind << " " << n;
    }
  }
}

TEST_F(EditSession, ASaveThatCannotKeepTheBackupChangesNothing) {
  // A directory where the backup goes: it can be neither replaced nor
  // removed, and the server has no one to ask whether to go on.
  disk.put_dir(backup_path);
  EDIT_SESSION_TYPE session(rsc_name);
  load(session);
  set(session, 2, "edited");
  EXPECT_EQ(SAVE_FAILED, save(session));
  EXPECT_NE(std::string::npos,
            message.find("could not be kept as arena2\\text.bak"))
      << message;
  EXPECT_EQ(original, disk.bytes(rsc_path));
  EXPECT_FALSE(disk.exists("text.ttt"));
  EXPECT_EQ(1u, session.pending().size());
}

TEST_F(EditSession, AMissingOrDamagedFileIsRefused) {
  EDIT_SESSION_TYPE missing("arena2\\none.rsc");
  std::string error;
  EXPECT_FALSE(missing.load(error));
  EXPECT_NE(std::string::npos, error.find("none.rsc")) << error;
  disk.put_file(rsc_path, make_rsc_bytes(small).substr(0, 20));
  EDIT_SESSION_TYPE damaged(rsc_name);
  EXPECT_FALSE(damaged.load(error));
  EXPECT_FALSE(error.empty());
}

TEST(EditorText, IsTheLosslessFormWithoutItsLastLineEnd) {
  struct {
    std::string record;
    const char* text;
  } cases[] = {
      {"Hi\xFE", "Hi"},
      {"Hi\xFC\xFE", "Hi\n"},
      {"a\xFD"
       "b\xFE",
       "a{centre}\nb"},
      {"\x81{\xFF", "\xC3\xBC{{{variant}{noend}"},
      {"", "{noend}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, editor_text(c.record));
    std::string back;
    RSC_FAULT_TYPE error;
    ASSERT_TRUE(parse_editor_text(c.text, back, error)) << error.message;
    EXPECT_EQ(c.record, back) << c.text;
  }
  std::string record;
  RSC_FAULT_TYPE error;
  ASSERT_TRUE(parse_editor_text("a\r\nb", record, error));
  EXPECT_EQ(
      "a\xFC"
      "b\xFE",
      record);
}

TEST(DiffLines, ShowsEachLineOnceInOrder) {
  auto shown = [](const std::string& before, const std::string& after) {
    std::string out;
    for (const DIFF_LINE_TYPE& line : diff_lines(before, after)) {
      out += line.op + line.text + "|";
    }
    return out;
  };
  EXPECT_EQ(" a| b|", shown("a\nb", "a\nb"));
  EXPECT_EQ(" a|-b|+B| c|", shown("a\nb\nc", "a\nB\nc"));
  EXPECT_EQ(" a|+x| b|", shown("a\nb", "a\nx\nb"));
  EXPECT_EQ("-a| b|-c|+d|", shown("a\nb\nc", "b\nd"));
  EXPECT_EQ("+new|", shown("", "new"));
  EXPECT_EQ("-old|", shown("old", ""));
  EXPECT_EQ(" | a|+|", shown("\na", "\na\n"));
  // Too many differing lines for the table: all out, then all in.
  std::string many_old;
  std::string many_new;
  for (int i = 0; i < 3000; ++i) {
    many_old += "o" + std::to_string(i) + "\n";
    many_new += "n" + std::to_string(i) + "\n";
  }
  std::vector<DIFF_LINE_TYPE> big = diff_lines(many_old, many_new);
  ASSERT_EQ(6001u, big.size());
  EXPECT_EQ('-', big[0].op);
  EXPECT_EQ('+', big[3000].op);
  EXPECT_EQ(' ', big[6000].op);
}

}  // namespace
