// export and import of a directory of text files.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/mernfile1.h"
#include "game/rsclib/rscmanifest.h"
#include "game/rsctool/rsctool_test.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

// Matches may overlap, since the search goes on one character behind each hit: "aa" is found twice
// in "aaa". The callers' patterns cannot overlap themselves, so for them this is a plain count.
size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// About 1,400 texts with every code byte, empty texts and texts without
// their end code, duplicate text indexes, negative ones, and two texts of
// 65,535 bytes.
std::vector<RSC_ENTRY_BYTES_TYPE> make_corpus() {
  // The fixed seed makes every call return the same corpus, so the tests can rely on fixed counts.
  // Adding, dropping or reordering a call of random() changes all texts and indexes that follow
  // it.
  std::mt19937 random(1400);
  const std::string common =
      "abcdefghijklmnopqrstuvwxyz ABCDEFG .,!?'0123456789{}\\";
  std::vector<RSC_ENTRY_BYTES_TYPE> corpus;
  int16_t next_index = -3;
  for (int i = 0; i < 1399; ++i) {
    int16_t text_index = next_index;
    // The step is 1 to 5 and is taken even when the entry reuses an older index, so indexes that
    // are not reused strictly ascend. The highest possible is -3 + 1398 * 5 = 6987, which leaves
    // 20000 and up free for the extra entries of the rebuild test and 30000 for the last entry.
    next_index =
        static_cast<int16_t>(next_index + 1 + static_cast<int>(random() % 5));
    // True for i = 100, 311, 522, 733, 944, 1155 and 1366: seven entries that repeat the index of
    // the entry 50 places before. The rebuild test relies on 1366 being the last of them.
    if (i % 211 == 100)
      text_index = corpus[static_cast<size_t>(i - 50)].text_index;
    std::string text;
    if (i == 700 || i == 701) {
      // The cast keeps the low byte of each random number, so codes also turn up in the middle of
      // these texts.
      for (int k = 0; k < 65535; ++k) text += static_cast<char>(random());
      // Only the first of the two long texts is made to end with the end code; the second ends
      // with whatever byte came up.
      if (i == 700) text.back() = '\xFE';
    } else if (i % 97 == 5) {
      text = "";
    } else if (i % 97 == 6) {
      text = "\xFE";
    } else {
      int length = static_cast<int>(random() % 120);
      for (int k = 0; k < length; ++k) {
        int pick = static_cast<int>(random() % 10);
        if (pick < 7) {
          text += common[random() % common.size()];
        } else if (pick < 9) {
          // 0xFC + 0..3 gives 0xFC to 0xFF. Two picks in ten land here, so codes are frequent
          // inside the texts and not just at their ends.
          text += static_cast<char>(0xFC + random() % 4);  // the codes
        } else {
          text += static_cast<char>(random() % 256);
        }
      }
      // Every thirteenth text of this branch gets no end code appended, which the export must
      // record for the import to restore it.
      if (i % 13 != 0) text += '\xFE';
    }
    corpus.push_back({text_index, text});
  }
  // The closing entry is not counted as a text by the tool: 1,400 entries are reported as 1,399
  // unchanged.
  corpus.push_back({30000, ""});
  return corpus;
}

TEST_F(Rsctool, LosslessRoundTripOfAnUnchangedDirectoryChangesNothing) {
  std::vector<RSC_ENTRY_BYTES_TYPE> corpus = make_corpus();
  std::string original = make_rsc_bytes(corpus);
  disk.put_file(rsc_path, original);
  for (const char* charset : {"raw", "cp437"}) {
    // The second pass exports into the directory the first one filled, which is refused without
    // --force.
    RSCTOOL_RUN_TYPE exported = run_rsctool(
        {"export", "out", "--lossless", "--charset", charset, "--force"});
    ASSERT_EQ(0, exported.status) << exported.err;
    RSCTOOL_RUN_TYPE imported = run_rsctool({"import", "out", "--yes"});
    EXPECT_EQ(0, imported.status) << imported.err;
    EXPECT_EQ(
        "0 changed, 0 added, 0 removed, 1399 unchanged\nNothing to change.\n",
        imported.out)
        << charset;
    EXPECT_EQ("", imported.err);
    expect_untouched(original, charset);
  }
}

TEST_F(Rsctool, ImportRebuildsTheExportedFileByteForByte) {
  std::vector<RSC_ENTRY_BYTES_TYPE> corpus = make_corpus();
  std::string wanted = make_rsc_bytes(corpus);
  std::multiset<int16_t> indexes;
  for (const auto& entry : corpus) indexes.insert(entry.text_index);
  // Leaves out the last two entries, which have to stay last, and both entries of each repeated
  // index. Only the rest may be changed or dropped when the current file is made.
  auto is_plain = [&](size_t i) {
    return i + 2 < corpus.size() && indexes.count(corpus[i].text_index) == 1;
  };
  // The current file: texts changed, extra entries the import removes, and
  // (second case) entries missing that the import must put back in place,
  // which moves the texts behind them. Those lie behind the last duplicate
  // text index: the rebuild can neither make nor move a second entry of one.
  for (bool missing_entries : {false, true}) {
    SCOPED_TRACE(missing_entries ? "entries missing" : "texts changed");
    std::vector<RSC_ENTRY_BYTES_TYPE> current;
    int changed = 0, missing = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
      RSC_ENTRY_BYTES_TYPE entry = corpus[i];
      // With i > 1366 and i at most 1397, this drops entries 1368, 1375, 1382, 1389 and 1396, five
      // in all. The test comes before the one for changed texts, so 1396, which meets both, counts
      // as missing only.
      if (is_plain(i) && missing_entries && i > 1366 && i % 7 == 3) {
        ++missing;
        continue;
      }
      // Of the 280 candidates 1, 6, ... 1396, the entries 261, 311, 1316 and 1366 share their
      // index with another, which leaves 276 changed. In the second case 1396 is missing too, so
      // 275 are changed.
      if (is_plain(i) && i % 5 == 1) {
        entry.text = "old\xFE";
        ++changed;
      }
      current.push_back(entry);
    }
    int extra = missing_entries ? 0 : 20;
    for (int k = 0; k < extra; ++k) {
      // Each new entry goes directly before the last two, so the extras stand in ascending order,
      // 20000 to 20019, and the end of the file keeps its place.
      current.insert(current.end() - 2,
                     {static_cast<int16_t>(20000 + k), "extra\xFE"});
    }
    disk = FAKE_DISK_TYPE();
    disk.put_dir("out");
    // The export is made from the wanted file. The current file replaces it only afterwards, so
    // the directory describes a state the import has to bring back.
    disk.put_file(rsc_path, wanted);
    ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
    // A manifest without checksums and the exported index (an older
    // export) restores what it lists, whatever the file holds now.
    std::string manifest = disk.bytes("out/manifest.txt");
    size_t exported = manifest.find("\nexported ");
    // The match begins at the newline before the line. Erasing from one past it, with the distance
    // between the two newlines as the length, takes the whole line with its own newline and leaves
    // the one before.
    manifest.erase(exported + 1, manifest.find('\n', exported + 1) - exported);
    for (size_t at = manifest.find(".txt "); at != std::string::npos;
         at = manifest.find(".txt ", at)) {
      // Skipping the four characters of ".txt" keeps the file name; what goes is the space and the
      // rest of the line up to its carriage return. The next search starts at that carriage
      // return, so it cannot meet the same name again.
      at += 4;
      manifest.erase(at, manifest.find('\r', at) - at);
    }
    disk.put_file("out/manifest.txt", manifest);
    std::string before = make_rsc_bytes(current);
    disk.put_file(rsc_path, before);

    RSCTOOL_RUN_TYPE planned = run_rsctool({"import", "out", "--dry-run"});
    // Plan lines are indented by two spaces and the summary is not. The newline put in front lets
    // the first plan line match as well.
    EXPECT_EQ(changed + missing + extra,
              static_cast<int>(count_of("\n" + planned.out, "\n  ")))
        << "one line for each text that changes, none for one that moves";
    RSCTOOL_RUN_TYPE imported = run_rsctool({"import", "out", "--yes"});
    ASSERT_EQ(0, imported.status) << imported.err;
    // The first case gives 276 changed, 0 added, 20 removed and 1123 unchanged; the second gives
    // 275, 5, 0 and 1119.
    std::string counts =
        std::to_string(changed) + " changed, " + std::to_string(missing) +
        " added, " + std::to_string(extra) + " removed, " +
        std::to_string(1399 - changed - missing) + " unchanged";
    EXPECT_TRUE(contains(imported.out, counts)) << imported.out;
    EXPECT_EQ(missing_entries, contains(imported.out,
                                        "written anew to keep the manifest's "
                                        "order"));
    // Compared as a bool, because EXPECT_EQ would print both binary files, each more than 131,070
    // bytes long, when they differ.
    EXPECT_TRUE(wanted == disk.bytes(rsc_path)) << "not byte-identical";
    EXPECT_TRUE(before == disk.bytes(backup_path));
    EXPECT_FALSE(disk.exists("text.ttt"));
    std::string log = disk.bytes("rsctool.log");
    EXPECT_EQ(1u, count_of(log, backup_command)) << "one backup";
    EXPECT_EQ(1u, count_of(log, "'text.ttt'")) << "one temporary file";
  }
}

// Without --lossless each file is what the one-text tool's extract writes.
TEST_F(Rsctool, PlainExportIsTheExtractOfEveryText) {
  std::vector<RSC_ENTRY_BYTES_TYPE> corpus = make_corpus();
  put_rsc(corpus);
  ASSERT_EQ(0, run_rsctool({"export", "out"}).status);
  RSC_TYPE rsc;
  ASSERT_TRUE(rsc.read_header("arena2\\text.rsc"));
  std::set<int16_t> seen;
  int compared = 0;
  // The closing entry is left out, as it is no text to export.
  for (size_t i = 0; i + 1 < corpus.size(); ++i) {
    int16_t text_index = corpus[i].text_index;
    if (!seen.insert(text_index).second) {
      // The second entry of an index has a file name of its own. Its content is not compared here,
      // only its presence.
      EXPECT_TRUE(disk.exists("out/" + export_file_name(text_index, 2)));
      continue;  // the extract finds only the first of a text index
    }
    char* text = rsc.extract_text("arena2\\text.rsc", text_index);
    ASSERT_NE(nullptr, text) << text_index;
    ASSERT_TRUE(write_textfile("expected.txt", text));
    // The extracted text is an array owned by the caller, so each turn has to free it.
    delete[] text;
    ASSERT_EQ(disk.bytes("expected.txt"),
              disk.bytes("out/" + export_file_name(text_index, 1)))
        << "text index " << text_index;
    ++compared;
  }
  // 1,399 entries less the seven repeats make 1,392 comparisons. The bound keeps the test from
  // passing when most texts were skipped.
  EXPECT_GT(compared, 1350);
}

// An unedited plain file keeps its text whole, codes included; an edited
// one is encoded anew, and the plan counts the texts that lose codes so.
TEST_F(Rsctool, PlainRoundTripKeepsUneditedTextsAndCountsLostCodes) {
  // Text 2 is written as two literals because a hex escape takes every hex digit after it: "\xFDb"
  // in one piece would read the b as part of the code.
  std::vector<RSC_ENTRY_BYTES_TYPE> texts = {{1, "plain\xFE"},
                                             {2,
                                              "a\xFD"
                                              "b\xFE"},
                                             {3, "tab\there\xFE"},
                                             {4, "x\xFFy\xFE"},
                                             {5, "ok\xFCline\xFE"},
                                             {9, ""}};
  put_rsc(texts);
  std::string original = make_rsc_bytes(texts);
  ASSERT_EQ(0, run_rsctool({"export", "out"}).status);
  // The plain form shows the code 0xFD as an ordinary line break, so the file alone cannot tell it
  // from 0xFC. That is why editing this text loses a code.
  EXPECT_EQ("a\r\nb", disk.bytes("out/00002.txt"));
  RSCTOOL_RUN_TYPE unedited = run_rsctool({"import", "out", "--yes"});
  EXPECT_EQ(0, unedited.status);
  EXPECT_EQ("0 changed, 0 added, 0 removed, 5 unchanged\nNothing to change.\n",
            unedited.out);
  expect_untouched(original, "unedited");

  disk.put_file("out/00002.txt", "A\r\nb");
  disk.put_file("out/00004.txt", "xY");
  // Text 5 is edited too but holds only 0xFC, which a line break in the plain file stands for. So
  // three texts change and only two, 2 with its 0xFD and 4 with its 0xFF, are reported as losing
  // codes.
  disk.put_file("out/00005.txt", "OK\r\nline");
  RSCTOOL_RUN_TYPE edited = run_rsctool({"import", "out", "--dry-run"});
  EXPECT_EQ(0, edited.status);
  EXPECT_EQ(
      "  changed        2  00002.txt\n"
      "  changed        4  00004.txt\n"
      "  changed        5  00005.txt\n"
      "3 changed, 0 added, 0 removed, 2 unchanged\n"
      "2 edited texts lose codes that the plain form cannot show (centred "
      "breaks, variants, end codes inside the text); a lossless export keeps "
      "them.\n",
      edited.out);
}

TEST_F(Rsctool, ImportPlansAsksOnceAndAppliesEveryChangeInOneRebuild) {
  put_rsc(small);
  std::string original = make_rsc_bytes(small);
  ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
  disk.put_file("out/00001.txt", "ONE\r\n");
  // In the lossless form {centre} and the line break after it make 0xFD, and the final line break
  // makes the end code, giving "THREE\xFD\xFE".
  disk.put_file("out/00003.txt", "THREE{centre}\r\n\r\n");
  drop_manifest_line("4 00004.txt");
  disk.put_file("out/00007.txt", "seven\r\n");
  // {noend} keeps the final line break from adding an end code, so the entry is just "eight".
  disk.put_file("out/00008.txt", "eight{noend}\r\n");
  add_manifest_line("7 00007.txt");
  add_manifest_line("8 00008.txt");
  // The last two entries stay last, so the new ones go before them.
  std::string manifest = disk.bytes("out/manifest.txt");
  size_t five = manifest.find("5 00005.txt");
  // One past the newline, so that the line moves together with its line ending.
  size_t five_end = manifest.find('\n', five) + 1;
  std::string five_line = manifest.substr(five, five_end - five);
  manifest.erase(five, five_end - five);
  // The line goes directly before the closing "end " line, behind the lines for 7 and 8. The
  // rebuilt file then has the order 1, 2, 3, 7, 8, 5, 9.
  manifest.insert(manifest.rfind("end "), five_line);
  disk.put_file("out/manifest.txt", manifest);

  RSCTOOL_RUN_TYPE planned = run_rsctool({"import", "out", "--dry-run"});
  EXPECT_EQ(0, planned.status) << planned.err;
  EXPECT_EQ(
      "  changed        1  00001.txt\n"
      "  changed        3  00003.txt\n"
      "  added          7  00007.txt\n"
      "  added          8  00008.txt\n"
      "  removed        4\n"
      "2 changed, 2 added, 1 removed, 2 unchanged\n",
      planned.out);
  expect_untouched(original, "dry run");

  // The x is neither answer and must not settle the question; the n after it does, and is echoed
  // behind the prompt.
  RSCTOOL_RUN_TYPE declined = run_rsctool({"import", "out"}, "xn");
  EXPECT_EQ(1, declined.status);
  EXPECT_TRUE(contains(declined.out, "[y/N]? n\n")) << declined.out;
  EXPECT_TRUE(contains(declined.err, "rsctool: nothing changed\n"));
  expect_untouched(original, "declined");
  EXPECT_EQ(1, run_rsctool({"import", "out"}).status)
      << "end of input declines";
  expect_untouched(original, "no input");

  RSCTOOL_RUN_TYPE applied = run_rsctool({"import", "out"}, "y");
  EXPECT_EQ(0, applied.status) << applied.err;
  EXPECT_TRUE(contains(applied.out, "Rebuilt arena2\\text.rsc")) << applied.out;
  EXPECT_EQ(make_rsc_bytes({{1, "ONE\xFE"},
                            {2, "two\xFE"},
                            {3, "THREE\xFD\xFE"},
                            {7, "seven\xFE"},
                            {8, "eight"},
                            {5, "five\xFE"},
                            {9, ""}}),
            disk.bytes(rsc_path));
  EXPECT_EQ(original, disk.bytes(backup_path));
  EXPECT_EQ(1u, count_of(disk.bytes("rsctool.log"), backup_command));
}

TEST_F(Rsctool, ImportRefusalsChangeNothing) {
  struct CASE_TYPE {
    const char* label;
    std::string file;               // the resource file, when not small
    void (*edit)(FAKE_DISK_TYPE&);  // what is done to the directory
    const char* says;
  };
  std::vector<RSC_ENTRY_BYTES_TYPE> full;
  for (int i = 0; i < 1999; ++i) full.push_back({static_cast<int16_t>(i), ""});
  std::string damaged = make_rsc_bytes(small);
  // Offset 2 + 6 * 2 + 2 = 16 skips the 2 bytes before the index, two index entries of 6 bytes,
  // and the 2-byte text index of the third entry. Entries are counted from 0.
  damaged[2 + 6 * 2 + 2] = 0x7F;  // entry 2's offset far past the end
  std::string unordered = make_rsc_bytes(small);
  unordered[2 + 6 * 1 + 2] = 0x30;  // entry 1's offset above entry 2's
  const CASE_TYPE cases[] = {
      {"damaged index", damaged, nullptr, "Read past End-of-File"},
      {"offsets that decrease", unordered, nullptr, "Read past End-of-File"},
      {"over-full file", make_rsc_bytes(full), nullptr,
       "Exceeded maximum number of allowed records"},
      {"text file that does not parse", "",
       [](FAKE_DISK_TYPE& d) { d.put_file("out/00002.txt", "tw{o}\r\n"); },
       "out/00002.txt:1:3: unknown token {o}"},
      {"text too long", "",
       [](FAKE_DISK_TYPE& d) {
         // The file has no line break at its end, yet the end code still counts: 65,535 characters
         // and one code make 65,536 bytes, one more than the longest texts of the corpus.
         d.put_file("out/00002.txt", std::string(65535, 'x'));
       },
       "out/00002.txt: the text is 65536 bytes"},
      {"missing text file", "",
       [](FAKE_DISK_TYPE& d) { d.remove("out/00003.txt"); },
       "out/00003.txt: cannot be read"},
      {"text file larger than any text can be", "",
       [](FAKE_DISK_TYPE& d) {
         d.put_file("out/00002.txt", std::string(16 * 1024 * 1024 + 1, 'x'));
       },
       "out/00002.txt: cannot be read: 16777217 bytes, larger than any text "
       "file can be (16777216)"},
      {"missing manifest", "",
       [](FAKE_DISK_TYPE& d) { d.remove("out/manifest.txt"); },
       "out/manifest.txt: cannot be read"},
      {"damaged manifest", "",
       [](FAKE_DISK_TYPE& d) {
         std::string m = d.bytes("out/manifest.txt");
         m.replace(m.find("3 00003.txt"), 1, "x");
         d.put_file("out/manifest.txt", m);
       },
       "out/manifest.txt:11:1: \"x\" is no text index"},
      {"too many entries in the manifest", "",
       [](FAKE_DISK_TYPE& d) {
         std::string m = d.bytes("out/manifest.txt");
         std::string lines;
         // These are 2,000 new indexes, 100 to 2099, none of them used by the small file, so the
         // refusal is for their number and not for a repeated index.
         for (int i = 100; i < 2100; ++i) {
           lines += std::to_string(i) + " 00001.txt\r\n";
         }
         m.insert(m.rfind("end "), lines);
         d.put_file("out/manifest.txt", m);
       },
       "Exceeded maximum number of allowed records"},
      {"text file that is a link out of the directory", "",
       [](FAKE_DISK_TYPE& d) {
         d.put_file("secret.txt", "not for the game\r\n");
         d.remove("out/00002.txt");
         d.put_link("out/00002.txt", "../secret.txt");
       },
       "out/00002.txt: is a symbolic link"},
      {"manifest that is a link", "",
       [](FAKE_DISK_TYPE& d) {
         // The link leads to an exact copy of the manifest, so nothing but the link itself can
         // cause the refusal.
         d.put_file("elsewhere/manifest.txt", d.bytes("out/manifest.txt"));
         d.remove("out/manifest.txt");
         d.put_link("out/manifest.txt", "../elsewhere/manifest.txt");
       },
       "out/manifest.txt: is a symbolic link"},
      {"a second entry of a text index", "",
       [](FAKE_DISK_TYPE& d) {
         std::string m = d.bytes("out/manifest.txt");
         m.insert(m.rfind("end "), "1 00002.txt\r\n");
         d.put_file("out/manifest.txt", m);
       },
       "out/manifest.txt:14:1: text 1 is listed twice, at lines 9 and 14"},
  };
  for (const CASE_TYPE& c : cases) {
    disk = FAKE_DISK_TYPE();
    disk.put_dir("out");
    put_rsc(small);
    ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
    // The cases with a bad resource file leave the directory as exported and have no edit.
    if (c.edit != nullptr) c.edit(disk);
    std::string original = c.file.empty() ? make_rsc_bytes(small) : c.file;
    // The export above always reads the small file. The case's own file is put in place only now,
    // so the refusal comes from the import.
    disk.put_file(rsc_path, original);
    RSCTOOL_RUN_TYPE refused = run_rsctool({"import", "out", "--yes"});
    EXPECT_EQ(1, refused.status) << c.label;
    EXPECT_TRUE(contains(refused.err, c.says))
        << c.label << ": " << refused.err;
    // Position 0 means that the message opens with the program's name; a message that has it
    // further on, or lacks it, fails.
    EXPECT_EQ(0u, refused.err.find("rsctool: ")) << c.label;
    expect_untouched(original, c.label);
  }
}

// A link planted in the export directory is replaced by the new file; its
// target is never written.
TEST_F(Rsctool, ExportNeverWritesThroughALink) {
  put_rsc(small);
  // An export into a fresh directory supplies the contents that the replaced links are compared
  // with below.
  disk.put_dir("clean");
  ASSERT_EQ(0, run_rsctool({"export", "clean"}).status);
  disk.put_file("target.txt", "keep");
  disk.put_link("out/00002.txt", "../target.txt");
  // One link is relative and one absolute; both lead to the same target, so a write through either
  // would show there.
  disk.put_link("out/manifest.txt", "/target.txt");
  RSCTOOL_RUN_TYPE refused = run_rsctool({"export", "out"});
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ(
      "rsctool: out is not empty; --force writes into it, replacing files of "
      "the same names\n",
      refused.err);
  RSCTOOL_RUN_TYPE exported = run_rsctool({"export", "out", "--force"});
  EXPECT_EQ(0, exported.status) << exported.err;
  EXPECT_EQ("keep", disk.bytes("target.txt"));
  for (const char* name : {"00002.txt", "manifest.txt"}) {
    std::string path = std::string("out/") + name;
    // The kind must be a plain file: equal contents alone could also be read through a link that
    // was left in place.
    EXPECT_EQ(PATH_FILE, disk.kind(path.c_str())) << name;
    EXPECT_EQ(disk.bytes("clean/" + std::string(name)), disk.bytes(path))
        << name;
  }
}

// The backup of arena2\text.bak would be the file itself: the run would
// leave no copy of the old file, so it is refused.
TEST_F(Rsctool, AFileThatIsItsOwnBackupIsRefused) {
  put_rsc(small);
  ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
  disk.put_file("out/00002.txt", "TWO\r\n");
  std::string original = make_rsc_bytes(small);
  disk.put_file("arena2/text.bak", original);
  disk.remove(rsc_path);
  // The two spellings differ only in letter case and mean the same file, so the comparison with
  // the backup's name must ignore case. The message repeats the name as it was given.
  for (const char* name : {"arena2\\text.bak", "ARENA2\\TEXT.BAK"}) {
    RSCTOOL_RUN_TYPE refused =
        run_rsctool({"--file", name, "import", "out", "--yes"});
    EXPECT_EQ(1, refused.status) << name;
    EXPECT_EQ(std::string("rsctool: ") + name +
                  ": the file's backup would be the file itself; copy it to "
                  "a name that does not end in \"bak\" to change it\n",
              refused.err);
    EXPECT_EQ(original, disk.bytes(backup_path)) << name;
    EXPECT_FALSE(disk.exists("arena2/text.bak.new")) << name;
    EXPECT_FALSE(disk.exists("text.ttt")) << name;
  }
  EXPECT_EQ(0, run_rsctool(
                   {"--file", "arena2\\text.bak", "import", "out", "--dry-run"})
                   .status)
      << "a dry run changes nothing";
}

// Every failed write of the rebuild, reached through the import, leaves the
// old file; every power cut leaves the old file or the new one, whole.
TEST(RsctoolFaults, ImportUnderFaultsLeavesTheFileWhole) {
  std::string original = make_rsc_bytes(small);
  std::vector<RSC_ENTRY_BYTES_TYPE> changed = small;
  changed[1].text = "TWO\xFE";
  // 70000 % 65536 is 4464, so the text is 4,464 letters and the end code.
  changed[3].text = std::string(70000 % 65536, 'f') + "\xFE";
  std::string expected = make_rsc_bytes(changed);
  auto prepare = [&](FAKE_DISK_TYPE& fresh) {
    // run_rsctool takes no disk, so this swap is what makes the runs in its scope work on the
    // given one.
    OPS_SWAP_TYPE on(&fresh);
    fresh.put_dir("out");
    fresh.put_file(rsc_path, original);
    EXPECT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
    // The edited files end in a bare newline, unlike the exported ones, and must still encode to
    // the expected texts.
    fresh.put_file("out/00002.txt", "TWO\n");
    fresh.put_file("out/00004.txt", std::string(70000 % 65536, 'f') + "\n");
  };
  int faults = 0;
  for (int n = 1;; ++n) {
    FAKE_DISK_TYPE fresh;
    prepare(fresh);
    // The writes made by the preparation are added in, so n counts the import's own writes from 1.
    fresh.fail_nth(FAKE_DISK_TYPE::WRITE,
                   fresh.calls(FAKE_DISK_TYPE::WRITE) + n);
    OPS_SWAP_TYPE on(&fresh);
    RSCTOOL_RUN_TYPE imported = run_rsctool({"import", "out", "--yes"});
    std::string now = fresh.bytes(rsc_path);
    // Once n exceeds the number of writes in an import, no fault fires. That run must succeed and
    // ends the loop, so every write has been failed once.
    if (!fresh.fault_fired()) {
      EXPECT_EQ(0, imported.status);
      EXPECT_EQ(expected, now);
      break;
    }
    ++faults;
    // The new file is accepted after a fault as well, but only if the run reported success; a run
    // that reports failure must have left the old file.
    EXPECT_TRUE(now == original || now == expected) << "write " << n;
    if (imported.status != 0) {
      EXPECT_EQ(original, now) << "write " << n;
    }
    EXPECT_FALSE(fresh.exists("text.ttt")) << "write " << n;
  }
  // Guards against a loop that ends at once because the import's writes were never reached.
  EXPECT_GT(faults, 3);
  // Starts at 0, a cut before the import's first change, and goes on until a run finishes with no
  // cut. The exit status is not checked, since only what is on the disk matters after a cut.
  for (int n = 0;; ++n) {
    FAKE_DISK_TYPE fresh;
    prepare(fresh);
    fresh.power_cut_after(fresh.changes_made() + n);
    {
      OPS_SWAP_TYPE on(&fresh);
      run_rsctool({"import", "out", "--yes"});
    }
    bool cut = fresh.power_was_cut();
    fresh.crash();
    std::string now = fresh.bytes(rsc_path);
    EXPECT_TRUE(now == original || now == expected) << "cut after " << n;
    std::string backup = fresh.bytes(backup_path);
    // The cut may come before there is a backup, so none is accepted, but a partly written one is
    // not.
    EXPECT_TRUE(backup.empty() || backup == original) << "cut after " << n;
    if (!cut) {
      EXPECT_EQ(expected, now);
      break;
    }
  }
}

}  // namespace
