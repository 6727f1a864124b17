/*
 * Turns the texts of a resource file into PO entries, and fills untranslated entries of a PO file
 * from translated ones. Both commands first ask may_write_po about the output name, then write to
 * standard output or to a side file that commit_side_file puts in place at the end, so a failure
 * on the way leaves the named file alone. The export goes through the resource in order and looks
 * up each text's translation, and the source of that translation, by msgctxt. Contexts read are
 * struck off the translated file's list, and what remains there at the end is warned about.
 */
#include "game/rsctool/rscpoexport.h"

#include <map>
#include <string>
#include <vector>

#include "game/COMMON/rsccommit.h"
#include "game/COMMON/rscformat.h"
#include "game/rsclib/rscpo.h"
#include "game/rsclib/rscpofile.h"
#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscporecord.h"
#include "game/rsclib/rscporeuse.h"
#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscpowrite.h"
#include "game/rsclib/rscresource.h"
#include "game/rsclib/rscversion.h"
#include "platform/pconsole.h"
#include "platform/pfile.h"
#include "platform/ppath.h"
#include "platform/psystem.h"

namespace {

// Either separator counts: "arena2\text.rsc" gives "text.rsc", and a name without one comes back
// whole.
std::string base_name(const std::string& dos_name) {
  size_t slash = dos_name.find_last_of("\\/");
  return slash == std::string::npos ? dos_name : dos_name.substr(slash + 1);
}

// The local time with its zone, as the gettext tools write it
// ("2026-12-22 10:05+0100").
std::string header_date() {
  PDATE_TYPE date;
  PTIME_TYPE time;
  psys_date(&date);
  psys_time(&time);
  int32_t offset = psys_utc_offset_minutes();
  // The sign is split off before the division, which would otherwise make both parts negative: an
  // offset of -90 minutes has distance 90 and prints as "-0130".
  int32_t distance = offset < 0 ? -offset : offset;
  return format_text("%04d-%02d-%02d %02d:%02d%c%02d%02d", date.year,
                     date.month, date.day, time.hour, time.minute,
                     offset < 0 ? '-' : '+', distance / 60, distance % 60);
}

// True when name leads to the resource file or its backup, whatever the name
// or the links on the way: a PO file written there would replace the texts
// it is made from.
bool is_resource_or_backup(const std::string& name,
                           const std::string& resource_name) {
  std::string host = map_dos_path(name.c_str());
  int32_t handle = pfile_ops()->open(host.c_str(), OPEN_READ);
  if (handle < 0) return false;  // missing, or no file to compare
  bool same = false;
  for (const std::string& other :
       {resource_name, rsc_backup_name(resource_name)}) {
    std::string host_other = map_dos_path(other.c_str());
    // Once one name matches, the other is not asked about. An answer other than 1 leaves same
    // false.
    same = same || pfile_ops()->same_file(handle, host_other.c_str()) == 1;
  }
  pfile_ops()->close(handle);
  return same;
}

// The texts of a resource file by msgctxt, to be read as they are paired.
struct TEXTS_BY_CONTEXT_TYPE {
  // Stays open as long as the struct lives, since read fetches the texts one by one.
  RESOURCE_TYPE resource;
  // From msgctxt to the position read_text takes, which is the place of the context in
  // po_contexts_of: the third context has position 2. Shrinks with each text read, so that after
  // the export it holds the texts nobody asked for.
  std::map<std::string, int32_t> positions;

  bool open(const std::string& name) {
    RSC_FAULT_TYPE failure;
    if (!resource.open(name, false, failure, report_waiting)) {
      report_fault(failure);
      return false;
    }
    std::vector<std::string> contexts = po_contexts_of(resource);
    for (size_t i = 0; i < contexts.size(); ++i) {
      positions[contexts[i]] = static_cast<int32_t>(i);
    }
    return true;
  }
  // The text of context into record; false when there is none (found
  // false) or it cannot be read (reported).
  bool read(const std::string& context, const std::string& name,
            std::string& record, bool& found) {
    auto at = positions.find(context);
    found = at != positions.end();
    if (!found) return false;
    RSC_FAULT_TYPE failure;
    if (!resource.read_text(at->second, record, name, failure)) {
      report_fault(failure);
      return false;
    }
    // Struck off only after a successful read, and after the last use of at, which the erase makes
    // invalid. A second read of the same context finds nothing.
    positions.erase(at);
    return true;
  }
};

// The Language of the PO last imported into the named file, or empty.
std::string last_imported_language(const std::string& resource_name) {
  std::string name = po_record_name(resource_name);
  std::string text;
  RSC_FAULT_TYPE failure;
  PO_RECORD_TYPE record;
  // The language is a convenience, so a missing, unreadable or malformed record gives "" without a
  // report; the fault in failure is dropped on purpose.
  if (!path_exists(name) || !read_whole_file(name, text, failure) ||
      !parse_po_record(text, record, failure)) {
    return "";
  }
  return record.language;
}

// "8751, 8752#2, ..." of the texts named.
std::string context_list(const std::vector<std::string>& contexts) {
  std::string out;
  for (const std::string& context : contexts) {
    out += (out.empty() ? "" : ", ") + context;
  }
  return out;
}

// Whether a PO file may be written as out_name ("-" is standard output,
// which replaces nothing): never over the resource file or its backup, and
// over another file only with --force. Says why not.
bool may_write_po(const RSCTOOL_ARGS_TYPE& args, const std::string& out_name) {
  if (out_name == "-") return true;
  // Asked before the --force test, so that --force cannot lift it.
  if (is_resource_or_backup(out_name, args.file_name)) {
    report("%s is the resource file or its backup; nothing written",
           out_name.c_str());
    return false;
  }
  if (path_exists(out_name) && !args.has(OPT_FORCE)) {
    report("%s already exists; --force replaces it", out_name.c_str());
    return false;
  }
  return true;
}

}  // namespace

int run_po_export(const RSCTOOL_ARGS_TYPE& args) {
  const std::string& out_name = args.positional[0];
  bool translated = args.has(OPT_TRANSLATION);
  bool with_source = args.has(OPT_TRANSLATION_SOURCE);
  if (with_source && !translated) {
    report(
        "--translation-source needs --translation: the file translated "
        "from it");
    return exit_usage;
  }
  // "-" is standard output: the PO alone goes there, so that a pipe reads
  // nothing else; no file is written and none can be replaced.
  bool to_output = out_name == "-";
  if (!may_write_po(args, out_name)) return exit_failure;
  RESOURCE_TYPE resource;
  RSC_FAULT_TYPE failure;
  if (!resource.open(args.file_name, false, failure, report_waiting)) {
    report_fault(failure);
    return exit_failure;
  }
  TEXTS_BY_CONTEXT_TYPE other;
  TEXTS_BY_CONTEXT_TYPE sources;
  if (translated && !other.open(args.translation)) return exit_failure;
  if (with_source && !sources.open(args.translation_source)) {
    return exit_failure;
  }
  // Built for standard output too, but opened only for a file. Until commit_side_file succeeds,
  // out_name keeps what it had, which lets the loop below simply return on a fault.
  RSC_SIDE_FILE_TYPE out(out_name, true);
  if (!to_output && !open_side_file(out)) return exit_failure;
  auto write = [&](const std::string& bytes) {
    if (to_output) {
      // Passed through "%s" and not as the format itself: texts may hold percent signs.
      out_printf("%s", bytes.c_str());
    } else {
      out.write(bytes);
    }
  };
  std::string language = args.language;
  // A --language given on the command line wins; without it the header takes the language recorded
  // when a PO was last imported into the translated file.
  if (translated && !args.has(OPT_LANGUAGE)) {
    language = last_imported_language(args.translation);
  }
  PO_HEADER_INFO_TYPE info{base_name(args.file_name), header_date(), language,
                           rsctool_version_text, !translated};
  write(write_po_entry(po_header_entry(info)));
  const RSC_TYPE& rsc = *resource.rsc;
  std::vector<std::string> contexts = po_contexts_of(resource);
  // How many texts of each index have passed. It is raised before use, so the first text of index
  // 8752 is occurrence 1 and the next is 2, as in "8752#2".
  std::map<int16_t, int32_t> seen;
  int32_t with_translation = 0;
  int32_t fuzzy = 0;
  std::vector<std::string> unsourced;  // translated, but from no known text
  std::string record;
  std::string other_record;
  std::string source_record;
  for (int32_t i = 0; i < static_cast<int32_t>(contexts.size()); ++i) {
    const std::string& context = contexts[static_cast<size_t>(i)];
    if (!resource.read_text(i, record, args.file_name, failure)) {
      report_fault(failure);
      return exit_failure;
    }
    bool found = false;
    // Null means there is none. Otherwise they point into other_record and source_record, declared
    // outside the loop, and hold until the next round reads over them.
    const std::string* translation = nullptr;
    const std::string* source = nullptr;
    if (translated) {
      // Three outcomes: the text was read; it exists but could not be read, which read has already
      // reported, so the export stops; or it is not there, and the entry goes out untranslated.
      if (other.read(context, args.translation, other_record, found)) {
        translation = &other_record;
      } else if (found) {
        return exit_failure;
      }
    }
    if (with_source) {
      // read sets found anew before anything else, so the answer for the translation above does
      // not carry over. A missing source matters only where there is a translation.
      if (sources.read(context, args.translation_source, source_record,
                       found)) {
        source = &source_record;
      } else if (found) {
        return exit_failure;
      } else if (translation != nullptr) {
        unsourced.push_back(context);
      }
    }
    int16_t text_index = rsc.entries[i].text_index;
    PO_ENTRY_TYPE entry = po_text_entry(text_index, ++seen[text_index], i,
                                        record, translation, source);
    // An entry whose msgstr stayed empty has nothing to review, and one already fuzzy would get
    // the flag twice.
    if (translation != nullptr && with_source && source == nullptr &&
        !entry.msgstr[0].text.empty() && !entry.is_fuzzy()) {
      // Made from a source nobody can tell: reviewed before it is used.
      entry.flags.push_back("fuzzy");
    }
    with_translation += !entry.msgstr[0].text.empty();
    fuzzy += entry.is_fuzzy();
    // The separator goes before each text's entry, and the header was written without one, so
    // separators stand between entries and none follows the last.
    write(po_entry_separator + write_po_entry(entry));
  }
  if (to_output) {
    out_flush();
  } else {
    if (!commit_side_file(out, out_name)) return exit_failure;
    out_printf("Exported %zu texts of %s to %s", contexts.size(),
               args.file_name.c_str(), out_name.c_str());
    if (translated) {
      out_printf(" (%d with their text in %s, %d of them marked fuzzy)",
                 with_translation, args.translation.c_str(), fuzzy);
    }
    out_printf("\n");
  }
  // Empty for a template, as other was never opened. The map sorts contexts as strings, so "10" is
  // listed before "9".
  if (!other.positions.empty()) {
    std::vector<std::string> left;
    for (const auto& [context, position] : other.positions) {
      left.push_back(context);
    }
    report(
        "warning: %zu texts of %s have no text in %s and are not "
        "exported: %s",
        left.size(), args.translation.c_str(), args.file_name.c_str(),
        context_list(left).c_str());
  }
  if (!unsourced.empty()) {
    report(
        "warning: %zu texts of %s have no text in %s to tell what they "
        "translate, and are marked fuzzy: %s",
        unsourced.size(), args.translation.c_str(),
        args.translation_source.c_str(), context_list(unsourced).c_str());
  }
  return exit_success;
}

int run_po_reuse(const RSCTOOL_ARGS_TYPE& args) {
  const std::string& in_name = args.positional[0];
  const std::string& out_name = args.positional[1];
  bool to_output = out_name == "-";
  // The resource file and its backup are barred here as well, although this command does not read
  // them.
  if (!may_write_po(args, out_name)) return exit_failure;
  PO_FILE_TYPE po;
  std::vector<RSC_FAULT_TYPE> faults;
  // IN is held in memory before OUT is opened, so with --force both may name the same file. The
  // faults are printed before the result is looked at, so they show whether or not the read
  // succeeded.
  bool read = read_po_entries(in_name, po, faults);
  report_placed_faults(faults);
  if (!read) {
    report("nothing written");
    return exit_failure;
  }
  bool fuzzy = !args.has(OPT_NOT_FUZZY);
  // Changes po in place; the result only counts what was done.
  PO_REUSE_RESULT_TYPE result = po_reuse_translations(po, fuzzy);
  if (to_output) {
    out_printf("%s", write_po(po).c_str());
    out_flush();
  } else {
    RSC_SIDE_FILE_TYPE out(out_name, true);
    if (!open_side_file(out)) return exit_failure;
    out.write(write_po(po));
    if (!commit_side_file(out, out_name)) return exit_failure;
    // One filled gives "entry", none or several "entries"; "marked fuzzy" is left out when nothing
    // was filled.
    out_printf(
        "Filled %d untranslated entr%s of %s from translated ones of "
        "the same source%s; written to %s\n",
        result.filled, result.filled == 1 ? "y" : "ies", in_name.c_str(),
        fuzzy && result.filled > 0 ? ", marked fuzzy" : "", out_name.c_str());
  }
  // Counts sources, not entries. Only a warning: the exit status stays success.
  if (result.differing > 0) {
    report(
        "warning: %d source%s translated in more than one way; %s "
        "untranslated entries are left as they are",
        result.differing, result.differing == 1 ? " is" : "s are",
        result.differing == 1 ? "its" : "their");
  }
  return exit_success;
}
