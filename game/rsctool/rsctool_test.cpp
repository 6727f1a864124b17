#include "game/rsctool/rsctool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/mernfile1.h"
#include "game/rsclib/rscplan.h"
#include "platform/pconsole.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

const char* const rsc_path = "arena2/text.rsc";
const char* const backup_path = "arena2/text.bak";
const char* const backup_command =
    "copy arena2\\text.rsc arena2\\text.bak > nul";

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
  std::mt19937 random(1400);
  const std::string common =
      "abcdefghijklmnopqrstuvwxyz ABCDEFG .,!?'0123456789{}\\";
  std::vector<RSC_ENTRY_BYTES_TYPE> corpus;
  int16_t next_index = -3;
  for (int i = 0; i < 1399; ++i) {
    int16_t text_index = next_index;
    next_index = static_cast<int16_t>(next_index + 1 + random() % 5);
    if (i % 211 == 100) text_index = corpus[i - 50].text_index;
    std::string text;
    if (i == 700 || i == 701) {
      for (int k = 0; k < 65535; ++k) text += static_cast<char>(random());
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
          text += static_cast<char>(0xFC + random() % 4);  // the codes
        } else {
          text += static_cast<char>(random() % 256);
        }
      }
      if (i % 13 != 0) text += '\xFE';
    }
    corpus.push_back({text_index, text});
  }
  corpus.push_back({30000, ""});
  return corpus;
}

class Rsctool : public ::testing::Test {
 protected:
  void SetUp() override { disk.put_dir("out"); }
  void TearDown() override { close_log_file(); }

  void put_rsc(const std::vector<RSC_ENTRY_BYTES_TYPE>& entries) {
    disk.put_file(rsc_path, make_rsc_bytes(entries));
  }
  // Puts a line into the manifest before the end marker's.
  void add_manifest_line(const std::string& line) {
    std::string manifest = disk.bytes("out/manifest.txt");
    size_t end = manifest.rfind("end ");
    manifest.insert(end, line + "\r\n");
    disk.put_file("out/manifest.txt", manifest);
  }
  // Drops the manifest's line that starts with line (its checksums too).
  void drop_manifest_line(const std::string& line) {
    std::string manifest = disk.bytes("out/manifest.txt");
    size_t at = manifest.find("\n" + line + " ");
    ASSERT_NE(std::string::npos, at) << line;
    manifest.erase(at + 1, manifest.find('\n', at + 1) - at);
    disk.put_file("out/manifest.txt", manifest);
  }
  void expect_untouched(const std::string& original, const char* label) {
    EXPECT_EQ(original, disk.bytes(rsc_path)) << label;
    EXPECT_FALSE(disk.exists(backup_path)) << label;
    EXPECT_FALSE(disk.exists("text.ttt")) << label;
  }

  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
};

const std::vector<RSC_ENTRY_BYTES_TYPE> small = {
    {1, "one\xFE"},  {2, "two\xFE"},  {3, "three\xFE"},
    {4, "four\xFE"}, {5, "five\xFE"}, {9, ""},
};

TEST_F(Rsctool, LosslessRoundTripOfAnUnchangedDirectoryChangesNothing) {
  std::vector<RSC_ENTRY_BYTES_TYPE> corpus = make_corpus();
  std::string original = make_rsc_bytes(corpus);
  disk.put_file(rsc_path, original);
  for (const char* charset : {"raw", "cp437"}) {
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
      if (is_plain(i) && missing_entries && i > 1366 && i % 7 == 3) {
        ++missing;
        continue;
      }
      if (is_plain(i) && i % 5 == 1) {
        entry.text = "old\xFE";
        ++changed;
      }
      current.push_back(entry);
    }
    int extra = missing_entries ? 0 : 20;
    for (int k = 0; k < extra; ++k) {
      current.insert(current.end() - 2,
                     {static_cast<int16_t>(20000 + k), "extra\xFE"});
    }
    disk = FAKE_DISK_TYPE();
    disk.put_dir("out");
    disk.put_file(rsc_path, wanted);
    ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
    // A manifest without checksums and the exported index (an older
    // export) restores what it lists, whatever the file holds now.
    std::string manifest = disk.bytes("out/manifest.txt");
    size_t exported = manifest.find("\nexported ");
    manifest.erase(exported + 1, manifest.find('\n', exported + 1) - exported);
    for (size_t at = manifest.find(".txt "); at != std::string::npos;
         at = manifest.find(".txt ", at)) {
      at += 4;
      manifest.erase(at, manifest.find('\r', at) - at);
    }
    disk.put_file("out/manifest.txt", manifest);
    std::string before = make_rsc_bytes(current);
    disk.put_file(rsc_path, before);

    RSCTOOL_RUN_TYPE planned = run_rsctool({"import", "out", "--dry-run"});
    EXPECT_EQ(changed + missing + extra,
              static_cast<int>(count_of("\n" + planned.out, "\n  ")))
        << "one line for each text that changes, none for one that moves";
    RSCTOOL_RUN_TYPE imported = run_rsctool({"import", "out", "--yes"});
    ASSERT_EQ(0, imported.status) << imported.err;
    std::string counts =
        std::to_string(changed) + " changed, " + std::to_string(missing) +
        " added, " + std::to_string(extra) + " removed, " +
        std::to_string(1399 - changed - missing) + " unchanged";
    EXPECT_TRUE(contains(imported.out, counts)) << imported.out;
    EXPECT_EQ(missing_entries, contains(imported.out,
                                        "written anew to keep the manifest's "
                                        "order"));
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
  for (size_t i = 0; i + 1 < corpus.size(); ++i) {
    int16_t text_index = corpus[i].text_index;
    if (!seen.insert(text_index).second) {
      EXPECT_TRUE(disk.exists("out/" + export_file_name(text_index, 2)));
      continue;  // the extract finds only the first of a text index
    }
    char* text = rsc.extract_text("arena2\\text.rsc", text_index);
    ASSERT_NE(nullptr, text) << text_index;
    ASSERT_TRUE(write_textfile("expected.txt", text));
    delete[] text;
    ASSERT_EQ(disk.bytes("expected.txt"),
              disk.bytes("out/" + export_file_name(text_index, 1)))
        << "text index " << text_index;
    ++compared;
  }
  EXPECT_GT(compared, 1350);
}

// An unedited plain file keeps its text whole, codes included; an edited
// one is encoded anew, and the plan counts the texts that lose codes so.
TEST_F(Rsctool, PlainRoundTripKeepsUneditedTextsAndCountsLostCodes) {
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
  EXPECT_EQ("a\r\nb", disk.bytes("out/00002.txt"));
  RSCTOOL_RUN_TYPE unedited = run_rsctool({"import", "out", "--yes"});
  EXPECT_EQ(0, unedited.status);
  EXPECT_EQ("0 changed, 0 added, 0 removed, 5 unchanged\nNothing to change.\n",
            unedited.out);
  expect_untouched(original, "unedited");

  disk.put_file("out/00002.txt", "A\r\nb");
  disk.put_file("out/00004.txt", "xY");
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
  disk.put_file("out/00003.txt", "THREE{centre}\r\n\r\n");
  drop_manifest_line("4 00004.txt");
  disk.put_file("out/00007.txt", "seven\r\n");
  disk.put_file("out/00008.txt", "eight{noend}\r\n");
  add_manifest_line("7 00007.txt");
  add_manifest_line("8 00008.txt");
  // The last two entries stay last, so the new ones go before them.
  std::string manifest = disk.bytes("out/manifest.txt");
  size_t five = manifest.find("5 00005.txt");
  size_t five_end = manifest.find('\n', five) + 1;
  std::string five_line = manifest.substr(five, five_end - five);
  manifest.erase(five, five_end - five);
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
         d.put_file("out/00002.txt", std::string(65535, 'x'));
       },
       "out/00002.txt: the text is 65536 bytes"},
      {"missing text file", "",
       [](FAKE_DISK_TYPE& d) { d.remove("out/00003.txt"); },
       "out/00003.txt: cannot be read"},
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
    if (c.edit != nullptr) c.edit(disk);
    std::string original = c.file.empty() ? make_rsc_bytes(small) : c.file;
    disk.put_file(rsc_path, original);
    RSCTOOL_RUN_TYPE refused = run_rsctool({"import", "out", "--yes"});
    EXPECT_EQ(1, refused.status) << c.label;
    EXPECT_TRUE(contains(refused.err, c.says))
        << c.label << ": " << refused.err;
    EXPECT_EQ(0u, refused.err.find("rsctool: ")) << c.label;
    expect_untouched(original, c.label);
  }
}

// A link planted in the export directory is replaced by the new file; its
// target is never written.
TEST_F(Rsctool, ExportNeverWritesThroughALink) {
  put_rsc(small);
  disk.put_dir("clean");
  ASSERT_EQ(0, run_rsctool({"export", "clean"}).status);
  disk.put_file("target.txt", "keep");
  disk.put_link("out/00002.txt", "../target.txt");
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
    EXPECT_EQ(PATH_FILE, disk.kind(path.c_str())) << name;
    EXPECT_EQ(disk.bytes("clean/" + std::string(name)), disk.bytes(path))
        << name;
  }
}

// Only a run that changes the file writes rsctool.log, unless --log asks.
TEST_F(Rsctool, OnlyARunThatChangesTheFileWritesTheLog) {
  put_rsc(small);
  disk.put_file("other.rsc", make_rsc_bytes(small));
  struct CASE_TYPE {
    std::vector<std::string> args;
    bool logged;
  };
  const CASE_TYPE cases[] = {
      {{"export", "out", "--lossless"}, false},
      {{"list"}, false},
      {{"verify"}, false},
      {{"diff", "other.rsc"}, false},
      {{"import", "out"}, false},  // nothing to change
      {{"verify", "--log"}, true},
      {{"--log", "list", "--json"}, true},
  };
  for (const CASE_TYPE& c : cases) {
    disk.remove("rsctool.log");
    RSCTOOL_RUN_TYPE ran = run_rsctool(c.args);
    EXPECT_EQ(0, ran.status) << c.args[0] << ran.err;
    EXPECT_EQ(c.logged, disk.exists("rsctool.log")) << c.args[0];
  }
  disk.put_file("out/00002.txt", "TWO\r\n");
  disk.remove("rsctool.log");
  ASSERT_EQ(0, run_rsctool({"import", "out", "--dry-run"}).status);
  EXPECT_FALSE(disk.exists("rsctool.log")) << "a dry run";
  ASSERT_EQ(1, run_rsctool({"import", "out"}, "n").status);
  EXPECT_FALSE(disk.exists("rsctool.log")) << "a declined import";
  ASSERT_EQ(0, run_rsctool({"import", "out", "--yes"}).status);
  EXPECT_TRUE(contains(disk.bytes("rsctool.log"), backup_command));
}

// The lock, the index, the texts and the rebuild's copy all use the run's
// one open of the resource file.
TEST_F(Rsctool, EachRunOpensTheResourceFileOnce) {
  put_rsc(small);
  ASSERT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
  disk.put_file("out/00002.txt", "TWO\r\n");
  const std::string attempt = "Attempting to open file 'arena2\\text.rsc'";
  for (auto args : std::vector<std::vector<std::string>>{
           {"--log", "import", "out", "--yes"},
           {"--log", "export", "again"},
           {"--log", "list"},
           {"--log", "verify"}}) {
    disk.remove("rsctool.log");
    RSCTOOL_RUN_TYPE ran = run_rsctool(args);
    ASSERT_EQ(0, ran.status) << args[1] << ran.err;
    std::string log = disk.bytes("rsctool.log");
    size_t first = log.find(attempt);
    EXPECT_NE(std::string::npos, first) << args[1] << "\n" << log;
    EXPECT_EQ(first, log.rfind(attempt)) << args[1] << "\n" << log;
  }
  EXPECT_TRUE(contains(disk.bytes("arena2/text.rsc"), "TWO"));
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
  changed[3].text = std::string(70000 % 65536, 'f') + "\xFE";
  std::string expected = make_rsc_bytes(changed);
  auto prepare = [&](FAKE_DISK_TYPE& fresh) {
    OPS_SWAP_TYPE on(&fresh);
    fresh.put_dir("out");
    fresh.put_file(rsc_path, original);
    EXPECT_EQ(0, run_rsctool({"export", "out", "--lossless"}).status);
    fresh.put_file("out/00002.txt", "TWO\n");
    fresh.put_file("out/00004.txt", std::string(70000 % 65536, 'f') + "\n");
  };
  int faults = 0;
  for (int n = 1;; ++n) {
    FAKE_DISK_TYPE fresh;
    prepare(fresh);
    fresh.fail_nth(FAKE_DISK_TYPE::WRITE,
                   fresh.calls(FAKE_DISK_TYPE::WRITE) + n);
    OPS_SWAP_TYPE on(&fresh);
    RSCTOOL_RUN_TYPE imported = run_rsctool({"import", "out", "--yes"});
    std::string now = fresh.bytes(rsc_path);
    if (!fresh.fault_fired()) {
      EXPECT_EQ(0, imported.status);
      EXPECT_EQ(expected, now);
      break;
    }
    ++faults;
    EXPECT_TRUE(now == original || now == expected) << "write " << n;
    if (imported.status != 0) {
      EXPECT_EQ(original, now) << "write " << n;
    }
    EXPECT_FALSE(fresh.exists("text.ttt")) << "write " << n;
  }
  EXPECT_GT(faults, 3);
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
    EXPECT_TRUE(backup.empty() || backup == original) << "cut after " << n;
    if (!cut) {
      EXPECT_EQ(expected, now);
      break;
    }
  }
}

TEST_F(Rsctool, VerifyReportsEveryProblemWithItsPosition) {
  auto with = [](std::string bytes, size_t at, std::string patch) {
    bytes.replace(at, patch.size(), patch);
    return bytes;
  };
  std::string sound = make_rsc_bytes(small);  // index to byte 38, 62 bytes
  std::vector<RSC_ENTRY_BYTES_TYPE> many;
  for (int i = 0; i < 1999; ++i) many.push_back({static_cast<int16_t>(i), ""});
  std::vector<RSC_ENTRY_BYTES_TYPE> duplicated = small;
  duplicated[3].text_index = 1;
  duplicated[4].text_index = 1;
  struct {
    const char* label;
    std::string bytes;
    std::vector<std::string> says;
  } cases[] = {
      {"header length",
       with(sound, 0, std::string("\x25\x00", 2)),
       {"header, byte 0: header length 37 is not 2 + 6 x N"}},
      {"index past the end",
       std::string("\xF2\x00\x01\x00\x08\x00\x00\x00", 8),
       {"header, byte 0: the index of 40 entries ends at byte 242, past the "
        "end of the file (8 bytes)",
        "entry 0 (text index 1), byte 2: its text starts at byte 8, inside "
        "the index, which ends at byte 242"}},
      {"offsets decrease",
       with(sound, 2 + 6 * 2 + 2, std::string("\x20", 1)),
       {"entry 2 (text index 3), byte 14: offset 32 is below the previous "
        "entry's 42"}},
      {"text past the end",
       sound.substr(0, sound.size() - 3),
       {"entry 4 (text index 5), byte 26: its text, bytes 57 to 62, reaches "
        "past the end of the file (59 bytes)",
        "entry 5 (text index 9), byte 32: the end marker's offset 62 lies "
        "past the end of the file (59 bytes)"}},
      {"data behind the end marker",
       sound + "junk",
       {"entry 5 (text index 9), byte 32: 4 bytes of data lie behind the end "
        "marker's offset 62"}},
      {"duplicates",
       make_rsc_bytes(duplicated),
       {"entry 3 (text index 1), byte 20: text index 1 is also entry 0's",
        "entry 4 (text index 1), byte 26: text index 1 is also entry 0's"}},
      {"too many entries",
       make_rsc_bytes(many),
       {"header, byte 0: the index holds 1999 entries, more than the 1998"}},
      {"first text inside the index",
       with(sound, 4, std::string("\x10", 1)),
       {"entry 0 (text index 1), byte 2: its text starts at byte 16, inside "
        "the index, which ends at byte 38"}},
      {"text too long",
       make_rsc_bytes({{1, std::string(65536, 'x')}, {2, ""}}),
       {"entry 0 (text index 1), byte 2: its text is 65536 bytes long"}},
      {"empty index",
       std::string("\x02\x00", 2),
       {"header, byte 0: the index holds no entries"}},
      {"too short",
       std::string("\x02", 1),
       {"header, byte 0: the file has only 1 of the 2 bytes"}},
  };
  for (const auto& c : cases) {
    disk.put_file(rsc_path, c.bytes);
    RSCTOOL_RUN_TYPE verified = run_rsctool({"verify"});
    EXPECT_EQ(1, verified.status) << c.label;
    for (const std::string& says : c.says) {
      EXPECT_TRUE(contains(verified.out, "arena2\\text.rsc: " + says))
          << c.label << ":\n"
          << verified.out;
    }
    EXPECT_TRUE(
        contains(verified.out, std::to_string(c.says.size()) + " problem"))
        << c.label << ":\n"
        << verified.out;
  }
  disk.put_file(rsc_path, sound);
  RSCTOOL_RUN_TYPE verified = run_rsctool({"verify"});
  EXPECT_EQ(0, verified.status);
  EXPECT_EQ("arena2\\text.rsc: sound: 6 entries, 62 bytes\n", verified.out);
}

TEST_F(Rsctool, VerifyAndListReadOnlyTheIndexAndTheStartsOfTexts) {
  std::vector<RSC_ENTRY_BYTES_TYPE> big;
  for (int i = 0; i < 40; ++i) {
    big.push_back({static_cast<int16_t>(i), std::string(60000, 'b') + "\xFE"});
  }
  big.push_back({99, ""});
  put_rsc(big);
  int before = disk.calls(FAKE_DISK_TYPE::READ);
  EXPECT_EQ(0, run_rsctool({"verify"}).status);
  EXPECT_LE(disk.calls(FAKE_DISK_TYPE::READ) - before, 2);
  before = disk.calls(FAKE_DISK_TYPE::READ);
  RSCTOOL_RUN_TYPE listed = run_rsctool({"list"});
  EXPECT_EQ(0, listed.status);
  EXPECT_LE(disk.calls(FAKE_DISK_TYPE::READ) - before, 42)
      << "one buffer per text at most";
}

TEST_F(Rsctool, ListShowsEveryEntryAndTheEndMarker) {
  put_rsc({{1, "Hello\xFCWorld\xFE"},
           {-2, ""},
           {3,
            "\x84"
            "long text that goes on and on beyond forty characters\xFE"},
           {9, ""}});
  RSCTOOL_RUN_TYPE listed = run_rsctool({"list"});
  EXPECT_EQ(0, listed.status);
  EXPECT_EQ(
      "position   index      offset      size  text\n"
      "       0       1          26        12  Hello\\nWorld\n"
      "       1      -2          38         0  \n"
      "       2       3          38        55  \\x84long text that goes on and "
      "on beyond fo...\n"
      "       3       9          93         -  (end marker)\n",
      listed.out);
  RSCTOOL_RUN_TYPE json = run_rsctool({"list", "--json", "--charset", "cp437"});
  EXPECT_EQ(0, json.status);
  EXPECT_EQ(
      "[\n"
      "  {\"position\": 0, \"text_index\": 1, \"offset\": 26, \"size\": 12, "
      "\"end_marker\": false, \"start\": \"Hello\\nWorld\"},\n"
      "  {\"position\": 1, \"text_index\": -2, \"offset\": 38, \"size\": 0, "
      "\"end_marker\": false, \"start\": \"\"},\n"
      "  {\"position\": 2, \"text_index\": 3, \"offset\": 38, \"size\": 55, "
      "\"end_marker\": false, \"start\": \"\xC3\xA4long text that goes on and "
      "on beyond fo\"},\n"
      "  {\"position\": 3, \"text_index\": 9, \"offset\": 93, \"size\": null, "
      "\"end_marker\": true, \"start\": null}\n"
      "]\n",
      json.out);
}

TEST_F(Rsctool, DiffListsDifferingAndOneSidedTexts) {
  put_rsc(small);
  disk.put_file("other.rsc", make_rsc_bytes({{1, "one\xFE"},
                                             {2, "TWO\xFE"},
                                             {4, "four\xFE"},
                                             {6, "six\xFE"},
                                             {5, "five\xFE"},
                                             {8, ""}}));
  RSCTOOL_RUN_TYPE compared = run_rsctool({"diff", "other.rsc"});
  EXPECT_EQ(1, compared.status);
  EXPECT_EQ(
      "2: texts differ\n"
      "3: only in arena2\\text.rsc\n"
      "6: only in other.rsc\n"
      "end marker: 9 in arena2\\text.rsc, 8 in other.rsc\n",
      compared.out);
  disk.put_file("same.rsc", make_rsc_bytes(small));
  RSCTOOL_RUN_TYPE same = run_rsctool({"diff", "same.rsc"});
  EXPECT_EQ(0, same.status);
  EXPECT_EQ("arena2\\text.rsc and same.rsc hold the same texts\n", same.out);
  RSCTOOL_RUN_TYPE missing = run_rsctool({"diff", "none.rsc"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ(
      "rsctool: none.rsc: cannot read the index: File not open or was "
      "not found\n",
      missing.err);
}

TEST_F(Rsctool, UsageErrorsExitTwoAndTouchNothing) {
  put_rsc(small);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frob"},
      {"list", "--bogus"},
      {"list", "--dry-run"},
      {"verify", "--json"},
      {"export"},
      {"export", "a", "b"},
      {"export", "out", "--charset", "utf8"},
      {"export", "out", "--charset"},
      {"import", "out", "--lossless"},
      {"diff"},
      {"--file"},
  };
  for (const auto& args : cases) {
    std::string label;
    for (const auto& arg : args) label += arg + " ";
    RSCTOOL_RUN_TYPE refused = run_rsctool(args);
    EXPECT_EQ(2, refused.status) << label;
    EXPECT_EQ("", refused.out) << label;
    EXPECT_EQ(0u, refused.err.find("rsctool: ")) << label << refused.err;
    EXPECT_TRUE(contains(refused.err, "rsctool --help")) << label;
  }
  EXPECT_FALSE(disk.exists("rsctool.log"));
  EXPECT_EQ(std::vector<std::string>({"arena2", "arena2/text.rsc", "out"}),
            disk.names());
  RSCTOOL_RUN_TYPE help = run_rsctool({"import", "--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("Usage: rsctool [--file PATH] import DIR"));
  EXPECT_EQ(0, run_rsctool({"--help"}).status);
  RSCTOOL_RUN_TYPE version = run_rsctool({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("rsctool (Quillon) 0.2b\n", version.out);
}

TEST_F(Rsctool, FileOptionNamesAnotherFileAsADosPath) {
  disk.put_file("Data/Other.RSC", make_rsc_bytes(small));
  RSCTOOL_RUN_TYPE verified =
      run_rsctool({"verify", "--file", "data\\other.rsc"});
  EXPECT_EQ(0, verified.status) << verified.err;
  EXPECT_EQ("data\\other.rsc: sound: 6 entries, 62 bytes\n", verified.out);
  RSCTOOL_RUN_TYPE missing = run_rsctool({"--file=none.rsc", "list"});
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("rsctool: none.rsc: File not open or was not found\n", missing.err);
  RSCTOOL_RUN_TYPE no_dir =
      run_rsctool({"--file", "data\\other.rsc", "export", "nodir"});
  EXPECT_EQ(0, no_dir.status) << no_dir.err;
  EXPECT_TRUE(disk.exists("nodir/manifest.txt")) << "a missing one is made";
  RSCTOOL_RUN_TYPE no_parent =
      run_rsctool({"--file", "data\\other.rsc", "export", "none\\nodir"});
  EXPECT_EQ(1, no_parent.status);
  EXPECT_EQ("rsctool: none\\nodir: cannot be created\n", no_parent.err);
}

// ---- The real program, on the real disk ----------------------------------

TEST(RsctoolProgram, ExportEditImportOnTheRealDisk) {
  TEMP_DIR_TYPE dir;
  std::string original = make_rsc_bytes(small);
  write_host_file("Arena2/Text.RSC", original);
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell("mkdir work && " + bin +
                         " export work --lossless > out.txt 2> err.txt"));
  EXPECT_EQ("", read_host_file("err.txt"));
  EXPECT_EQ("two\n", read_host_file("work/00002.txt")) << "the host's line end";
  EXPECT_EQ(0, run_shell(bin + " import work --yes > out.txt 2> err.txt"));
  EXPECT_TRUE(contains(read_host_file("out.txt"),
                       "0 changed, 0 added, 0 removed, 5 unchanged"));
  write_host_file("work/00002.txt", "TWO{tab}\r\n");
  EXPECT_EQ(1, run_shell(bin + " import work < /dev/null > out.txt 2> err.txt"))
      << "closed input declines";
  EXPECT_EQ(original, read_host_file("Arena2/Text.RSC"));
  EXPECT_EQ(0, run_shell(bin + " import work -y > out.txt 2> err.txt"));
  std::vector<RSC_ENTRY_BYTES_TYPE> changed = small;
  changed[1].text = "TWO\t\xFE";
  EXPECT_EQ(make_rsc_bytes(changed), read_host_file("Arena2/Text.RSC"));
  EXPECT_EQ(original, read_host_file("Arena2/text.bak"));
  EXPECT_TRUE(contains(read_host_file("rsctool.log"), backup_command));
  EXPECT_EQ(0, run_shell(bin + " verify > out.txt"));
  EXPECT_EQ(1, run_shell(bin + " diff 'arena2\\text.bak' > out.txt"));
  EXPECT_EQ("2: texts differ\n", read_host_file("out.txt"));
}

// The import holds the file locked from its plan to its commit: a run of the
// one-text tool that starts meanwhile waits, then works on the new file, so
// neither change is lost.
TEST(RsctoolProgram, ARunThatStartsDuringAnImportWaitsForIt) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(small));
  write_host_file("new.txt", "seven");
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell("mkdir work && " + bin +
                         " export work --lossless > /dev/null"));
  write_host_file("work/00002.txt", "TWO\r\n");
  // The import's keys come through a pipe held open by the script, so it
  // waits at its question holding the lock; quillon is started only once
  // the lock is held, and the file is copied once quillon waits for it.
  std::string script =
      std::string(lock_wait_functions) + "mkfifo keys || exit 1; (" + bin +
      " import work < keys > import.txt 2>&1; echo $? > import.rc) & "
      "exec 3> keys; wait_locked arena2/text.rsc || exit 1; " +
      quillon_program() +
      " 7 new.txt /s /y > quillon.txt & "
      "wait_lock_waiter arena2/text.rsc || exit 1; "
      "cp arena2/text.rsc during.rsc; echo y >&3; exec 3>&-; wait";
  write_host_file("race.sh", script);
  ASSERT_EQ(0, run_shell("bash race.sh"));
  EXPECT_EQ("0\n", read_host_file("import.rc")) << read_host_file("import.txt");
  EXPECT_EQ(make_rsc_bytes(small), read_host_file("during.rsc"))
      << "the waiting run changed nothing before the import's commit";
  EXPECT_EQ(make_rsc_bytes({{1, "one\xFE"},
                            {2, "TWO\xFE"},
                            {3, "three\xFE"},
                            {4, "four\xFE"},
                            {7, "seven\xFE"},
                            {5, "five\xFE"},
                            {9, ""}}),
            read_host_file("arena2/text.rsc"));
}

// A FIFO where a file is read is refused at once, named, and nothing is
// changed; `timeout` turns a run that blocks into status 124.
TEST(RsctoolProgram, AFifoIsRefusedWithoutBlocking) {
  TEMP_DIR_TYPE dir;
  std::string original = make_rsc_bytes(small);
  write_host_file("arena2/text.rsc", original);
  std::string bin = "timeout 20 " + rsctool_program();
  ASSERT_EQ(
      0, run_shell("mkdir work && " + bin +
                   " export work --lossless > /dev/null && "
                   "mkfifo fifo.rsc && mkdir fifo && mkfifo fifo/manifest.txt"
                   " && rm work/00002.txt && mkfifo work/00002.txt"));
  struct CASE_TYPE {
    const char* args;
    const char* says;
  };
  const CASE_TYPE cases[] = {
      {"import work --yes",
       "rsctool: work/00002.txt: not a regular file\n"
       "rsctool: nothing changed\n"},
      {"import fifo --yes", "rsctool: fifo/manifest.txt: not a regular file\n"},
      {"--file fifo.rsc list", "rsctool: fifo.rsc: not a regular file\n"},
      {"--file fifo.rsc verify", "rsctool: fifo.rsc: not a regular file\n"},
      {"--file fifo.rsc export fifo",
       "rsctool: fifo.rsc: not a regular file\n"},
      {"--file fifo.rsc import work --yes",
       "rsctool: fifo.rsc: not a regular file\n"},
      {"diff fifo.rsc", "rsctool: fifo.rsc: not a regular file\n"},
  };
  for (const CASE_TYPE& c : cases) {
    EXPECT_EQ(1, run_shell(bin + " " + c.args + " > out.txt 2> err.txt"))
        << c.args;
    EXPECT_EQ(c.says, read_host_file("err.txt")) << c.args;
  }
  EXPECT_EQ(original, read_host_file("arena2/text.rsc"));
  EXPECT_EQ(1, run_shell("test -e text.ttt || test -e arena2/text.bak"));
}

// Output that cannot be written is a failure of the run, said once at the
// end, whichever command printed it.
TEST(RsctoolProgram, OutputToAFullDeviceIsAnError) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(small));
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell("mkdir work && " + bin + " export work > /dev/null"));
  const char* const cases[] = {
      "list --json",         "list",        "verify", "diff 'arena2\\text.rsc'",
      "export work --force", "import work", "--help", "--version",
  };
  for (const char* args : cases) {
    EXPECT_EQ(1, run_shell(bin + " " + args + " > /dev/full 2> err.txt"))
        << args;
    EXPECT_EQ(
        "rsctool: standard output: a write failed; the output is "
        "incomplete\n",
        read_host_file("err.txt"))
        << args;
  }
  EXPECT_EQ(0, run_shell(bin + " list --json > /dev/null")) << "the control";
}

TEST(RsctoolProgram, ExitStatusesAndErrorsOnStandardError) {
  TEMP_DIR_TYPE dir;
  std::string damaged = make_rsc_bytes(small);
  damaged[2 + 6 * 2 + 2] = 0x7F;
  write_host_file("arena2/text.rsc", damaged);
  std::string bin = rsctool_program();
  EXPECT_EQ(2, run_shell(bin + " frob > out.txt 2> err.txt"));
  EXPECT_EQ("", read_host_file("out.txt"));
  EXPECT_EQ(0u, read_host_file("err.txt").find("rsctool: unknown command"));
  EXPECT_EQ(1, run_shell(bin + " verify > out.txt 2> err.txt"));
  EXPECT_TRUE(contains(read_host_file("out.txt"), " problems"));
  EXPECT_EQ(1, run_shell("mkdir work && " + bin +
                         " export work > out.txt 2> err.txt"));
  EXPECT_TRUE(contains(read_host_file("err.txt"),
                       "rsctool: arena2\\text.rsc: "
                       "the index is damaged"));
  EXPECT_EQ(0, run_shell(bin + " --version > out.txt"));
  EXPECT_EQ(0, run_shell(bin + " list --help > out.txt"));
}

}  // namespace
