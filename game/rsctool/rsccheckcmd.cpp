#include "game/rsctool/rsccheckcmd.h"

#include <map>
#include <string>
#include <vector>

#include "game/rsclib/rsccheck.h"
#include "game/rsclib/rscescape.h"
#include "game/rsclib/rscpo.h"
#include "game/rsclib/rscpofile.h"
#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscresource.h"
#include "platform/pconsole.h"

namespace {

bool ends_with(const std::string& text, const char* end) {
  std::string tail = end;
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The source texts by msgctxt: a PO file's msgids (a name ending in .po or
// .pot, or "-": a PO file on standard input, since a resource file is read
// only from the disk) or the texts of a resource file. False after reporting.
bool read_sources(const std::string& name,
                  std::map<std::string, std::string>& sources) {
  if (name == standard_input_name || ends_with(name, ".po") ||
      ends_with(name, ".pot")) {
    PO_FILE_TYPE po;
    std::vector<RSC_FAULT_TYPE> faults;
    bool read = read_po_entries(name, po, faults);
    report_placed_faults(faults);
    if (!read) return false;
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
      sources[entry.msgctxt.text] = record;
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
    if (!source.read_text(static_cast<int32_t>(i), sources[contexts[i]], name,
                          fault)) {
      report_fault(fault);
      return false;
    }
  }
  return true;
}

}  // namespace

int run_check(const RSCTOOL_ARGS_TYPE& args) {
  if (!args.has(OPT_SOURCE) && !args.has(OPT_WIDTH) && !args.has(OPT_LINES)) {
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
  std::map<std::string, std::string> sources;
  if (args.has(OPT_SOURCE) && !read_sources(args.source, sources)) {
    return exit_failure;
  }
  RESOURCE_TYPE resource;
  RSC_FAULT_TYPE fault;
  if (!resource.open(args.file_name, false, fault, report_waiting)) {
    report_fault(fault);
    return exit_failure;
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
      return exit_failure;
    }
    const std::string* source = nullptr;
    if (args.has(OPT_SOURCE)) {
      auto found = sources.find(contexts[i]);
      if (found == sources.end()) {
        ++without_source;
      } else {
        source = &found->second;
      }
    }
    std::vector<CHECK_PROBLEM_TYPE> found = checker.check(record, source);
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
