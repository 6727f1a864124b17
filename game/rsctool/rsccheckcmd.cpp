/*
 * Chooses between two checks and turns what a TEXT_CHECK_TYPE finds into output lines and an exit
 * status. With a PO file named, PO_CHECK_TYPE walks its entries and compares each translated
 * msgstr with its own msgid. Otherwise the resource file's texts are looked up by msgctxt in a map
 * that read_sources fills. Both ways use one checker, which must be prepared first, and both give
 * up once it is out of time.
 */
#include "game/rsctool/rsccheckcmd.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "game/rsclib/rsccheck.h"
#include "game/rsclib/rscescape.h"
#include "game/rsclib/rscpo.h"
#include "game/rsclib/rscpofile.h"
#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscresource.h"
#include "platform/pconsole.h"

namespace {

// The sizes are compared first because the subtraction would wrap for a text shorter than the
// ending: "x" against ".po" stops at 1 >= 3. Case counts, so a name ending in ".PO" is opened as a
// resource file.
bool ends_with(const std::string& text, const char* end) {
  std::string tail = end;
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A source text, and what its PO entry says of it.
struct SOURCE_TYPE {
  std::string record;
  CHECK_TEXT_TYPE own;
};

// The source texts by msgctxt: a PO file's msgids (a name ending in .po or
// .pot, or "-": a PO file on standard input, since a resource file is read
// only from the disk) or the texts of a resource file. False after reporting.
bool read_sources(const std::string& name,
                  std::map<std::string, SOURCE_TYPE>& sources) {
  if (name == standard_input_name || ends_with(name, ".po") ||
      ends_with(name, ".pot")) {
    PO_FILE_TYPE po;
    std::vector<RSC_FAULT_TYPE> faults;
    bool read = read_po_entries(name, po, faults);
    RSC_FAULT_TYPE charset;
    // A charset fault is reported alone: whatever else read_po_entries found in the file is
    // dropped.
    if (po_charset_fault(name, po, charset)) {
      report_placed_faults({charset});
      return false;
    }
    report_placed_faults(faults);
    if (!read) return false;
    // A msgid that cannot be converted spoils the result but does not end the loop, so one run
    // names each such entry.
    bool sound = true;
    for (const PO_ENTRY_TYPE& entry : po.entries) {
      if (entry.obsolete || !entry.msgctxt.present) continue;
      std::string record;
      RSC_FAULT_TYPE error;
      if (!po_record_of_text(entry.msgid.text, record, error)) {
        report("%s:%d:%d: %s", name.c_str(), entry.msgid.keyword.line,
               entry.msgid.keyword.column, error.message.c_str());
        sound = false;
        continue;
      }
      // A later entry with the same msgctxt replaces the earlier one. Obsolete entries must be
      // skipped above, or they could replace live ones here.
      sources[entry.msgctxt.text] = {record, po_entry_check(entry)};
    }
    return sound;
  }
  RESOURCE_TYPE source;
  RSC_FAULT_TYPE fault;
  if (!source.open(name, false, fault, report_waiting)) {
    report_fault(fault);
    return false;
  }
  std::vector<std::string> contexts = po_contexts_of(source);
  for (size_t i = 0; i < contexts.size(); ++i) {
    // operator[] makes the map entry and the record is read straight into it; own keeps its
    // defaults, so such a source sets no limits.
    if (!source.read_text(static_cast<int32_t>(i), sources[contexts[i]].record,
                          name, fault)) {
      report_fault(fault);
      return false;
    }
  }
  return true;
}

// A pattern past its time is refused as one past its size is.
int stopped(const TEXT_CHECK_TYPE& checker) {
  report("the check was stopped: %s", checker.out_of_time_reason().c_str());
  return exit_usage;
}

// Checks a PO file on its own: each msgstr against its msgid.
class PO_CHECK_TYPE {
 public:
  // Both arguments are kept as references and must outlive the object.
  PO_CHECK_TYPE(const std::string& po_name, const TEXT_CHECK_TYPE& checker)
      : name(po_name), check(checker) {}
  int run();

 private:
  const std::string& name;
  const TEXT_CHECK_TYPE& check;
  PO_FILE_TYPE po;
  std::string bytes;  // the file, read again once a problem is to be placed
  bool bytes_read = false;
  size_t problems = 0;

  void print(const PO_STRING_TYPE& text, size_t offset,
             const std::string& message);
  void print_faults(const PO_STRING_TYPE& text,
                    const std::vector<RSC_FAULT_TYPE>& faults);
  bool check_entry(const PO_ENTRY_TYPE& entry);
};

void PO_CHECK_TYPE::print(const PO_STRING_TYPE& text, size_t offset,
                          const std::string& message) {
  if (!bytes_read) {
    RSC_FAULT_TYPE failure;
    bytes_read = read_po_file(
        name, [this](std::string_view piece) { bytes.append(piece); }, failure);
    // A file that cannot be read again is placed at its keywords.
    if (!bytes_read) bytes.clear();
    // Set after a failure too, so that the file is read again at most once, however many problems
    // follow.
    bytes_read = true;
  }
  PO_PLACE_TYPE place = po_place_of(bytes, text, offset);
  out_printf("%s:%d:%d: %s\n", name.c_str(), place.line, place.column,
             shown_text(message).c_str());
  ++problems;
}

void PO_CHECK_TYPE::print_faults(const PO_STRING_TYPE& text,
                                 const std::vector<RSC_FAULT_TYPE>& faults) {
  for (const RSC_FAULT_TYPE& fault : faults) {
    size_t offset = fault.line > 0
                        ? po_text_offset(text.text, fault.line, fault.column)
                        : 0;
    print(text, offset, fault.message);
  }
}

// False when the entry has a problem.
bool PO_CHECK_TYPE::check_entry(const PO_ENTRY_TYPE& entry) {
  size_t before = problems;
  std::string source;
  std::vector<RSC_FAULT_TYPE> faults;
  // Without a usable msgid there is nothing to compare with, so its faults are printed and the
  // entry's msgstrs are not looked at.
  if (!po_record_of_text(entry.msgid.text, source, faults, po_max_errors,
                         nullptr)) {
    print_faults(entry.msgid, faults);
    return false;
  }
  CHECK_TEXT_TYPE own = po_entry_check(entry);
  std::string record;
  std::vector<uint32_t> origins;
  for (const PO_STRING_TYPE& msgstr : entry.msgstr) {
    faults.clear();
    // Problems are found in the record but must be placed in the msgstr, and the two differ in
    // length: the 8 characters of {centre} are one byte in the record. origins gives the msgstr
    // offset for a byte of the record. A msgstr that fails is skipped; the entry's others are
    // still checked.
    if (!po_record_of_text(msgstr.text, record, faults, po_max_errors,
                           &origins)) {
      print_faults(msgstr, faults);
      continue;
    }
    std::vector<CHECK_PROBLEM_TYPE> found = check.check(record, &source, own);
    // Each place costs a walk through the string: a text of thousands of
    // stray "%" lists the first few, and says how many more it has.
    size_t listed = std::min(found.size(), po_max_errors);
    for (size_t i = 0; i < listed; ++i) {
      const CHECK_PROBLEM_TYPE& problem = found[i];
      // At its byte, or at the start of its line.
      size_t offset = problem.offset < origins.size()
                          ? origins[problem.offset]
                          : po_text_offset(msgstr.text, problem.line, 1);
      // The offset is held to the string's length, so that a problem at the very end still has a
      // place.
      print(msgstr, std::min(offset, msgstr.text.size()), problem.message);
    }
    if (found.size() > listed) {
      print(msgstr, 0,
            format_text("%zu more problems in this translation",
                        found.size() - listed));
      // The line just printed counted as one problem, so one less is added: with 25 found and 20
      // listed, print has counted 20 + 1, and 25 - 20 - 1 = 4 more make 25. The condition above
      // keeps the subtraction from wrapping.
      problems += found.size() - listed - 1;
    }
  }
  return problems == before;
}

int PO_CHECK_TYPE::run() {
  std::vector<RSC_FAULT_TYPE> faults;
  bool read = read_po_entries(name, po, faults);
  RSC_FAULT_TYPE charset;
  if (po_charset_fault(name, po, charset)) {
    report_placed_faults({charset});
    return exit_trouble;
  }
  report_placed_faults(faults);
  if (!read) return exit_trouble;
  size_t checked = 0;
  size_t with_problems = 0;
  for (const PO_ENTRY_TYPE& entry : po.entries) {
    if (entry.is_header() || !entry.is_translated()) continue;
    ++checked;
    with_problems += !check_entry(entry);
    // Asked after each entry, because a check cut short may have missed problems: the totals are
    // then left out, though lines already printed stay.
    if (check.out_of_time()) return stopped(check);
  }
  if (problems == 0) {
    out_printf("%zu translation%s checked: no problems\n", checked,
               checked == 1 ? "" : "s");
    return exit_success;
  }
  out_printf("%zu problem%s in %zu of %zu translations\n", problems,
             problems == 1 ? "" : "s", with_problems, checked);
  return exit_failure;
}

}  // namespace

// The arguments are judged first, then the pattern, and files are opened last, so a wrong command
// line is refused before anything is read.
int run_check(const RSCTOOL_ARGS_TYPE& args) {
  bool po_file = !args.positional.empty();
  if (po_file && args.has(OPT_SOURCE)) {
    report(
        "check %s compares each msgstr with its msgid; --source is for the "
        "resource file",
        args.positional[0].c_str());
    report("try 'rsctool check --help'");
    return exit_usage;
  }
  if (!po_file && !args.has(OPT_SOURCE) && !args.has(OPT_WIDTH) &&
      !args.has(OPT_LINES)) {
    report("check needs --source, --width or --lines");
    report("try 'rsctool check --help'");
    return exit_usage;
  }
  CHECK_OPTIONS_TYPE options;
  options.width = args.width;
  options.lines = args.lines;
  if (args.has(OPT_PLACEHOLDER)) options.placeholder = args.placeholder;
  TEXT_CHECK_TYPE checker;
  std::string error;
  if (!checker.prepare(options, error)) {
    report("%s", error.c_str());
    return exit_usage;
  }
  if (po_file) return PO_CHECK_TYPE(args.positional[0], checker).run();
  std::map<std::string, SOURCE_TYPE> sources;
  if (args.has(OPT_SOURCE) && !read_sources(args.source, sources)) {
    return exit_trouble;
  }
  RESOURCE_TYPE resource;
  RSC_FAULT_TYPE fault;
  if (!resource.open(args.file_name, false, fault, report_waiting)) {
    report_fault(fault);
    return exit_trouble;
  }
  std::vector<std::string> contexts = po_contexts_of(resource);
  size_t problems = 0;
  size_t texts = 0;
  size_t without_source = 0;
  std::string record;
  for (size_t i = 0; i < contexts.size(); ++i) {
    if (!resource.read_text(static_cast<int32_t>(i), record, args.file_name,
                            fault)) {
      report_fault(fault);
      return exit_trouble;
    }
    const std::string* source = nullptr;
    // Made anew for each text, so that the limits of one source entry do not reach the next text.
    CHECK_TEXT_TYPE own;
    if (args.has(OPT_SOURCE)) {
      auto found = sources.find(contexts[i]);
      if (found == sources.end()) {
        // A missing source is no failure: the text is still checked, with a null source and
        // default limits of its own.
        ++without_source;
      } else {
        source = &found->second.record;
        own = found->second.own;
      }
    }
    std::vector<CHECK_PROBLEM_TYPE> found = checker.check(record, source, own);
    // Asked before the problems are printed, so that a list cut short is not shown as this text's
    // result.
    if (checker.out_of_time()) return stopped(checker);
    texts += !found.empty();
    for (const CHECK_PROBLEM_TYPE& problem : found) {
      out_printf("%s:%d: %s\n", contexts[i].c_str(), problem.line,
                 shown_text(problem.message).c_str());
      ++problems;
    }
  }
  if (without_source > 0) {
    out_printf("%zu text%s without a source text checked alone\n",
               without_source, without_source == 1 ? "" : "s");
  }
  if (problems == 0) {
    out_printf("%zu texts checked: no problems\n", contexts.size());
    return exit_success;
  }
  out_printf("%zu problem%s in %zu of %zu texts\n", problems,
             problems == 1 ? "" : "s", texts, contexts.size());
  return exit_failure;
}
