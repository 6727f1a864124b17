#ifndef TESTSUPPORT_TESTPO_H
#define TESTSUPPORT_TESTPO_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsclib/rscpo.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

// The samples and helpers of the PO commands' tests: a resource file with
// every kind of text, a translator who writes capitals, and the
// translators' own tools run as real processes.

constexpr const char* po_sample_rsc_path = "arena2/text.rsc";

// Texts with every kind of code, bytes above 0x7F, an empty text, one
// without its end code, line breaks at the start and end, a negative index
// and a text index twice.
extern const std::vector<RSC_ENTRY_BYTES_TYPE> po_sample_texts;

// What a translator makes of a msgid: the letters in capitals, the tokens
// in braces left alone.
std::string translate(const std::string& msgid);
// The PO file's entries; a fault fails the calling test.
PO_FILE_TYPE parsed(const std::string& bytes);
// Sets the msgstr of every entry that change picks; change returns false to
// leave an entry alone.
std::string edited(const std::string& bytes,
                   const std::function<bool(PO_ENTRY_TYPE&)>& change);
// A change for edited: the first entry of each text index translated.
bool translate_first_entries(PO_ENTRY_TYPE& entry);
// The entries with every first entry's text translated.
std::vector<RSC_ENTRY_BYTES_TYPE> translated_entries();
// Their resource file.
std::string translated_file();

// Whether the gettext tools and polib are installed; a test that needs them
// skips without them, its reason marked "missing tool:" as every such skip
// is, so that .ci/run can fail on it.
bool tools_present();
#ifdef _WIN32
// The tools are run through sh, which Windows lacks.
#define REQUIRE_TOOLS() \
  GTEST_SKIP() << "POSIX only: gettext's tools and polib run through sh"
#else
#define REQUIRE_TOOLS()                                              \
  if (!tools_present())                                              \
  GTEST_SKIP() << "missing tool: msgfmt, msgcat, msgmerge or polib " \
                  "(the Debian packages gettext and python3-polib)"
#endif

// Whether translate-toolkit's converters are installed.
bool toolkit_present();
#define REQUIRE_TOOLKIT()                                               \
  if (!toolkit_present())                                               \
  GTEST_SKIP() << "missing tool: po2csv, csv2po, po2xliff or xliff2po " \
                  "(the Debian package translate-toolkit)"

// Every live entry as "msgctxt|msgid|msgstr|fuzzy" lines, as our reader
// sees them.
std::string our_reading(const std::string& bytes);
// A Python script that prints the same lines as polib reads the file named.
extern const char* const polib_reading;

// The sample resource file on an in-memory disk, with the PO commands run
// in this process.
class PO_COMMAND_TEST_TYPE : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.put_file(po_sample_rsc_path, make_rsc_bytes(po_sample_texts));
  }
  void TearDown() override { close_log_file(); }

  std::string export_template() {
    RSCTOOL_RUN_TYPE ran = run_rsctool({"po", "export", "game.pot"});
    EXPECT_EQ(0, ran.status) << ran.err;
    return disk.bytes("game.pot");
  }
  RSCTOOL_RUN_TYPE import(const std::string& po,
                          std::vector<std::string> more = {}) {
    disk.put_file("de.po", po);
    std::vector<std::string> args = {"po", "import", "de.po", "--yes"};
    args.insert(args.end(), more.begin(), more.end());
    return run_rsctool(args);
  }
  void expect_untouched(const std::string& before, const RSCTOOL_RUN_TYPE& ran,
                        const char* label) {
    EXPECT_EQ(1, ran.status) << label << ran.out;
    EXPECT_EQ(before, disk.bytes(po_sample_rsc_path)) << label;
    EXPECT_FALSE(disk.exists("arena2/text.bak")) << label;
  }

  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
};

#endif
