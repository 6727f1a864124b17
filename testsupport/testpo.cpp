/*
 * Holds the sample texts of the PO tests and the helpers that translate them in two ways.
 * translated_entries goes straight from record to PO text and back, while edited parses a whole PO
 * file, changes its entries and writes it again; both can use translate, so a test can compare the
 * results. our_reading and the polib script print the same line format for the same purpose.
 */
#include "testsupport/testpo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscpowrite.h"
#include "testsupport/testrun.h"

// Some literals are split after a code because a hex escape would swallow a following letter such
// as f, C or a. The third text holds a zero byte, so its length of 27 is given; without it the
// string would stop there.
const std::vector<RSC_ENTRY_BYTES_TYPE> po_sample_texts = {
    {1,
     "Welcome\xFC"
     "friend\xFE"},
    {2,
     "\xFD"
     "Centred\xFD"
     "lines\xFE"},
    {3, std::string("caf\x82 {brace} \x00\x09\x1B\xFF"
                    "end\xFE"
                    "after\xFE",
                    27)},
    {4, "\xFE"},
    {5, "no end code"},
    {6,
     "\xFC"
     "starts and ends with a break\xFC\xFE"},
    {-7, "negative\xFE"},
    {1, "second entry of 1\xFE"},
    {9999, ""},
};

std::string translate(const std::string& msgid) {
  std::string out;
  for (size_t i = 0; i < msgid.size(); ++i) {
    char ch = msgid[i];
    // A doubled brace is copied as a pair, so that its second half is not taken for the start of a
    // token.
    if (ch == '{' && i + 1 < msgid.size() && msgid[i + 1] == '{') {
      out += "{{";
      ++i;
    } else if (ch == '{') {
      size_t end = msgid.find('}', i);
      out += msgid.substr(i, end - i + 1);
      // Resumes after the closing brace: "a{b}c" becomes "A{b}C".
      i = end;
    } else {
      out += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    }
  }
  return out;
}

PO_FILE_TYPE parsed(const std::string& bytes) {
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> errors;
  EXPECT_TRUE(parse_po(bytes, po, errors))
      << (errors.empty() ? "" : errors[0].message);
  return po;
}

std::string edited(const std::string& bytes,
                   const std::function<bool(PO_ENTRY_TYPE&)>& change) {
  PO_FILE_TYPE po = parsed(bytes);
  for (PO_ENTRY_TYPE& entry : po.entries) {
    // The result is not looked at: an entry stays as it was because change did not touch it.
    if (!entry.is_header()) change(entry);
  }
  return write_po(po);
}

bool translate_first_entries(PO_ENTRY_TYPE& entry) {
  // A '#' in the context marks a later entry of a text index already seen, which stays
  // untranslated.
  if (entry.msgctxt.text.find('#') != std::string::npos) return false;
  if (entry.msgid.text.empty()) return false;
  entry.msgstr[0].text = translate(entry.msgid.text);
  return true;
}

std::vector<RSC_ENTRY_BYTES_TYPE> translated_entries() {
  std::vector<RSC_ENTRY_BYTES_TYPE> entries = po_sample_texts;
  // Leaves out the last two samples, the second entry of index 1 and the end marker, to agree with
  // translate_first_entries. A sample added at the end shifts this.
  for (size_t i = 0; i + 2 < entries.size(); ++i) {
    if (entries[i].text == "\xFE") continue;
    std::string text = po_text_of_record(entries[i].text);
    std::string record;
    RSC_FAULT_TYPE error;
    EXPECT_TRUE(po_record_of_text(translate(text), record, error));
    entries[i].text = record;
  }
  return entries;
}

std::string translated_file() {
  return make_rsc_bytes(translated_entries());
}

bool tools_present() {
  return run_shell(
             "command -v msgfmt msgcat msgmerge > /dev/null && "
             "/usr/bin/python3 -c 'import polib' 2> /dev/null") == 0;
}

bool toolkit_present() {
  return run_shell("command -v po2csv csv2po po2xliff xliff2po > /dev/null") ==
         0;
}

std::string our_reading(const std::string& bytes) {
  std::string out;
  for (const PO_ENTRY_TYPE& entry : parsed(bytes).entries) {
    if (entry.is_header() || entry.obsolete) continue;
    out += entry.msgctxt.text + "|" + entry.msgid.text + "|" +
           entry.msgstr[0].text + "|" + (entry.is_fuzzy() ? "f" : "") + "\n";
  }
  return out;
}

// The bytes go out as UTF-8 through the buffer, so the locale's encoding cannot change them.
const char* const polib_reading =
    "import polib, sys\n"
    "for e in polib.pofile(sys.argv[1]):\n"
    "    if e.obsolete: continue\n"
    "    sys.stdout.buffer.write(('%s|%s|%s|%s\\n' % (e.msgctxt, e.msgid,\n"
    "        e.msgstr, 'f' if 'fuzzy' in e.flags else '')).encode('utf-8'))\n";
