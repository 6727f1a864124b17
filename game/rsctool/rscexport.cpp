#include "game/rsctool/rscexport.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/rscbuild.h"
#include "game/COMMON/rscformat.h"
#include "game/rsclib/rscescape.h"
#include "game/rsclib/rsclinediff.h"
#include "game/rsclib/rscmanifest.h"
#include "game/rsclib/rscplan.h"
#include "game/rsclib/rscresource.h"
#include "game/rsclib/rscsum.h"
#include "game/rsclib/rsctext.h"
#include "platform/pconsole.h"
#include "platform/pfile.h"
#include "platform/ppath.h"
#include "platform/pprintf.h"

namespace {

// Faults of the text files are listed up to this many in one run.
constexpr int32_t max_listed_faults = 20;

struct IMPORT_TYPE {
  const RSCTOOL_ARGS_TYPE& args;
  const std::string& dir;
  RESOURCE_TYPE resource;
  MANIFEST_TYPE manifest;
  std::vector<int16_t> current;
  std::vector<WANTED_ENTRY_TYPE> wanted;
  // What the import makes of each wanted entry, against the text it pairs
  // with in the resource file.
  std::vector<MERGE_FATE_TYPE> fates;
  // The record of each wanted entry the rebuild needs, by position.
  std::map<int32_t, std::string> records;
  // The current record of each text the plan shows as a diff.
  std::map<int32_t, std::string> old_records;
  std::vector<PLAN_STEP_TYPE> steps;
  int32_t faults = 0;
  int32_t losing_codes = 0;  // edited plain files whose text had codes
  // By manifest line: the position of a text added to the resource file
  // since the export, which the import keeps as it is; -1 for a line of
  // the manifest itself.
  std::vector<int32_t> kept_positions;
  int32_t early_conflicts = 0;  // edited texts removed from the file since
  std::set<std::string> dropped_files;  // of texts not put back

  IMPORT_TYPE(const RSCTOOL_ARGS_TYPE& run_args, const std::string& run_dir)
      : args(run_args), dir(run_dir) {}

  void fault(const char* format, ...) PPRINTF_FORMAT(2, 3);
  bool read_manifest();
  bool check_duplicates();
  bool reconcile_with_file();
  bool read_texts();
  MERGE_FATE_TYPE fate_of(size_t j, int32_t position, const std::string& record,
                          const std::string& old_text);
  int32_t settle_conflicts();
  void report_conflicts(int32_t conflicts) const;
  bool make_steps();
  bool load_moved_records();
  void warn_unlisted_files();
  bool nothing_to_do() const;
  void print_diff(size_t j) const;
  void print_plan() const;
  bool apply();
};

bool IMPORT_TYPE::read_manifest() {
  std::string path = join_path(dir, manifest_name);
  std::string bytes;
  RSC_FAULT_TYPE failure;
  if (!read_directory_file(dir, manifest_name, bytes, failure)) {
    report_fault(failure);
    return false;
  }
  RSC_FAULT_TYPE error;
  if (!parse_manifest(bytes, manifest, error)) {
    // Not through "%s": a name in the message may hold a NUL.
    error.file = path;
    report_placed_faults({error});
    return false;
  }
  if (manifest.texts.size() + 1 > size_t{rsc_max_file_entries}) {
    report("%s: %zu entries: %s", path.c_str(), manifest.texts.size() + 1,
           mern_err_msg[MERN_TOO_MANY_RECORDS]);
    return false;
  }
  return true;
}

void IMPORT_TYPE::fault(const char* format, ...) {
  if (++faults > max_listed_faults) return;
  va_list list;
  va_start(list, format);
  std::string words = format_words(format, list);
  va_end(list);
  report("%s", words.c_str());
}

// The rebuild cannot add a second entry of a text index: a text listed
// more often than the file holds it is named with the lines that list it.
bool IMPORT_TYPE::check_duplicates() {
  std::map<int16_t, int32_t> in_file;
  for (int16_t text_index : resource.text_indexes()) ++in_file[text_index];
  std::map<int16_t, std::vector<int32_t>> lines;
  for (const MANIFEST_TEXT_TYPE& text : manifest.texts) {
    lines[text.text_index].push_back(text.line);
  }
  std::string path = join_path(dir, manifest_name);
  bool sound = true;
  for (const auto& [text_index, listed] : lines) {
    if (listed.size() < 2 ||
        static_cast<int32_t>(listed.size()) <= in_file[text_index]) {
      continue;
    }
    fault(
        "%s:%d:1: text %d is listed twice, at lines %d and %d; the file "
        "holds it %s, and no import adds a second entry of a text index",
        path.c_str(), listed[1], text_index, listed[0], listed[1],
        in_file[text_index] == 0 ? "not at all" : "once");
    sound = false;
  }
  return sound;
}

// A text index and which of its entries, the n-th from 1.
using ENTRY_KEY_TYPE = std::pair<int16_t, int32_t>;

std::vector<ENTRY_KEY_TYPE> keys_of(const std::vector<int16_t>& indexes) {
  std::map<int16_t, int32_t> seen;
  std::vector<ENTRY_KEY_TYPE> keys;
  for (int16_t text_index : indexes) {
    keys.push_back({text_index, ++seen[text_index]});
  }
  return keys;
}

// What changed in the resource file's index since the export must not be
// undone either: a text removed from it since, whose file was not edited,
// is not put back; a text added to it since (absent from the index the
// manifest says was exported) is kept where it stands.
bool IMPORT_TYPE::reconcile_with_file() {
  std::vector<int16_t> in_file = resource.text_indexes();
  in_file.pop_back();  // the end marker
  std::vector<ENTRY_KEY_TYPE> file_keys = keys_of(in_file);
  std::set<ENTRY_KEY_TYPE> in_file_set(file_keys.begin(), file_keys.end());
  std::vector<int16_t> listed_indexes;
  for (const MANIFEST_TEXT_TYPE& text : manifest.texts) {
    listed_indexes.push_back(text.text_index);
  }
  std::vector<ENTRY_KEY_TYPE> listed = keys_of(listed_indexes);
  std::vector<MANIFEST_TEXT_TYPE> texts;
  std::vector<ENTRY_KEY_TYPE> text_keys;  // of each line kept, as listed
  std::string bytes;
  auto keep_line = [&](size_t j) {
    texts.push_back(manifest.texts[j]);
    text_keys.push_back(listed[j]);
  };
  RSC_FAULT_TYPE failure;
  for (size_t j = 0; j < manifest.texts.size(); ++j) {
    const MANIFEST_TEXT_TYPE& text = manifest.texts[j];
    if (!text.has_checksums || in_file_set.count(listed[j]) != 0) {
      keep_line(j);
      continue;
    }
    std::string path = join_path(dir, text.file_name);
    std::string record;
    RSC_FAULT_TYPE error;
    bool parsed = read_directory_file(dir, text.file_name, bytes, failure) &&
                  (manifest.lossless
                       ? lossless_import(bytes, manifest.charset, record, error)
                       : plain_import(bytes, manifest.charset, record, error));
    if (!parsed) {
      keep_line(j);  // read_texts reports the fault
      continue;
    }
    // A text removed from the file has changed there.
    MERGE_SIDES_TYPE sides{false, true,
                           text_checksum(record) != text.file_checksum};
    MERGE_FATE_TYPE fate =
        settle_merge_conflict(merge_fate(sides), args.on_conflict);
    if (fate == MERGE_KEEP) {
      report(
          "%s: text %d was removed from %s since the export; it is not "
          "put back",
          path.c_str(), text.text_index, args.file_name.c_str());
      dropped_files.insert(text.file_name);
      continue;
    }
    if (fate == MERGE_CONFLICT) {
      report(
          "%s: text %d: conflict: removed from %s since the export, and "
          "edited in the directory",
          path.c_str(), text.text_index, args.file_name.c_str());
      ++early_conflicts;
    }
    keep_line(j);
  }
  // The texts added since: kept, each behind the nearest text before it in
  // the file that the import keeps (or first).
  std::set<ENTRY_KEY_TYPE> exported;
  if (manifest.has_exported) {
    std::vector<ENTRY_KEY_TYPE> keys = keys_of(manifest.exported);
    exported.insert(keys.begin(), keys.end());
  }
  std::set<ENTRY_KEY_TYPE> listed_set(listed.begin(), listed.end());
  std::vector<int32_t> positions(texts.size(), -1);
  for (size_t i = 0; manifest.has_exported && i < file_keys.size(); ++i) {
    if (exported.count(file_keys[i]) != 0 ||
        listed_set.count(file_keys[i]) != 0) {
      continue;
    }
    report("text %d was added to %s since the export; it is kept",
           file_keys[i].first, args.file_name.c_str());
    std::map<ENTRY_KEY_TYPE, size_t> line_of;
    for (size_t j = 0; j < text_keys.size(); ++j) line_of[text_keys[j]] = j;
    size_t at = 0;
    for (size_t back = i; back-- > 0;) {
      auto found = line_of.find(file_keys[back]);
      if (found != line_of.end()) {
        at = found->second + 1;
        break;
      }
    }
    auto offset = static_cast<std::ptrdiff_t>(at);
    texts.insert(texts.begin() + offset, {file_keys[i].first, "", 0});
    text_keys.insert(text_keys.begin() + offset, file_keys[i]);
    positions.insert(positions.begin() + offset, static_cast<int32_t>(i));
  }
  manifest.texts = std::move(texts);
  kept_positions = std::move(positions);
  return true;
}

// Parses every text file (every fault is reported), decides the fate of
// each text against the one it pairs with, and keeps the records that the
// rebuild will need.
bool IMPORT_TYPE::read_texts() {
  current = resource.text_indexes();
  std::vector<int16_t> wanted_indexes;
  for (const MANIFEST_TEXT_TYPE& text : manifest.texts) {
    wanted_indexes.push_back(text.text_index);
  }
  wanted_indexes.push_back(manifest.end_marker);
  std::vector<int32_t> pairs = pair_entries(current, wanted_indexes);
  std::string bytes;
  std::string old_text;
  RSC_FAULT_TYPE failure;
  for (size_t j = 0; j < wanted_indexes.size(); ++j) {
    WANTED_ENTRY_TYPE entry{wanted_indexes[j], pairs[j], true};
    MERGE_FATE_TYPE fate = MERGE_APPLY;
    std::string record;
    bool kept_from_file = j < kept_positions.size() && kept_positions[j] >= 0;
    if (kept_from_file) {
      if (!resource.read_text(kept_positions[j], record, args.file_name,
                              failure)) {
        report_fault(failure);
        return false;
      }
    } else if (j < manifest.texts.size()) {
      std::string path = join_path(dir, manifest.texts[j].file_name);
      RSC_FAULT_TYPE error;
      if (!read_directory_file(dir, manifest.texts[j].file_name, bytes,
                               failure)) {
        report_fault(failure);
        ++faults;
      } else if (!(manifest.lossless
                       ? lossless_import(bytes, manifest.charset, record, error)
                       : plain_import(bytes, manifest.charset, record,
                                      error))) {
        if (error.line > 0) {
          fault("%s:%d:%d: %s", path.c_str(), error.line, error.column,
                error.message.c_str());
        } else {
          fault("%s: %s", path.c_str(), error.message.c_str());
        }
      }
    }
    if (entry.current >= 0 && faults == 0) {
      if (!resource.read_text(entry.current, old_text, args.file_name,
                              failure)) {
        report_fault(failure);
        return false;
      }
      // A text added to the file since the export, and the end marker,
      // have no export to compare with: they are taken as they come.
      fate = j < manifest.texts.size() && !kept_from_file
                 ? fate_of(j, entry.current, record, old_text)
                 : merge_fate({record == old_text, false, true});
      entry.changed = fate == MERGE_APPLY || fate == MERGE_CONFLICT;
      // Only a diff shows the text it replaces.
      if (entry.changed && args.has(OPT_SHOW)) {
        old_records[static_cast<int32_t>(j)] = std::move(old_text);
      }
    }
    if (entry.changed) records[static_cast<int32_t>(j)] = std::move(record);
    wanted.push_back(entry);
    fates.push_back(fate);
  }
  if (faults > max_listed_faults) {
    report("%s: %d faults in all; the first %d are listed", dir.c_str(), faults,
           max_listed_faults);
  }
  return faults == 0;
}

// Who changed the text since the export. The manifest's checksums say what
// the export saw; without them (an older manifest, a line added by hand) a
// file still as the export would write it for the current text leaves the
// text alone, so that the codes a plain file cannot show survive.
MERGE_FATE_TYPE IMPORT_TYPE::fate_of(size_t j, int32_t position,
                                     const std::string& record,
                                     const std::string& old_text) {
  const MANIFEST_TEXT_TYPE& text = manifest.texts[j];
  MERGE_SIDES_TYPE sides;
  sides.same = record == old_text;
  if (sides.same) return merge_fate(sides);
  // What reading the unedited file of the current text gives: in the
  // lossless form the text itself.
  std::string plain_unedited;
  if (!manifest.lossless) {
    const RSC_TYPE& rsc = *resource.rsc;
    RSC_FAULT_TYPE error;
    std::string shown =
        plain_export(plain_extent(old_text, rsc.entries[position].offset,
                                  rsc.entries[position + 1].offset),
                     manifest.charset);
    if (!plain_import(shown, manifest.charset, plain_unedited, error)) {
      plain_unedited = "";
    }
  }
  const std::string& unedited = manifest.lossless ? old_text : plain_unedited;
  sides.changed_incoming = text.has_checksums
                               ? text_checksum(record) != text.file_checksum
                               : record != unedited;
  sides.changed_in_file =
      text.has_checksums && text_checksum(old_text) != text.exported_checksum;
  MERGE_FATE_TYPE fate = merge_fate(sides);
  if (fate == MERGE_KEEP) {
    report(
        "%s: text %d was changed in %s since the export and its file was "
        "not; the file's text is kept",
        join_path(dir, text.file_name).c_str(), text.text_index,
        args.file_name.c_str());
  }
  if (fate == MERGE_APPLY && unedited != old_text) ++losing_codes;
  return fate;
}

// A text changed on both sides is listed; only --on-conflict lets the import
// go on, keeping the resource file's text or taking the directory's.
// Returns the conflicts no --on-conflict settled; in the plan, they keep
// the file's texts, so that a dry run shows the rest of it.
int32_t IMPORT_TYPE::settle_conflicts() {
  int32_t conflicts = early_conflicts;
  for (size_t j = 0; j < fates.size(); ++j) {
    if (fates[j] != MERGE_CONFLICT) continue;
    const MANIFEST_TEXT_TYPE& text = manifest.texts[j];
    fates[j] = settle_merge_conflict(fates[j], args.on_conflict);
    if (fates[j] == MERGE_CONFLICT) {
      ++conflicts;
      report(
          "%s: text %d: conflict: changed in %s since the export, and "
          "edited in the directory",
          join_path(dir, text.file_name).c_str(), text.text_index,
          args.file_name.c_str());
      if (args.has(OPT_SHOW)) print_diff(j);
    }
    if (fates[j] != MERGE_APPLY) {
      wanted[j].changed = false;
      records.erase(static_cast<int32_t>(j));
    }
  }
  return conflicts;
}

void IMPORT_TYPE::report_conflicts(int32_t conflicts) const {
  report(
      "%d conflict%s; nothing changed. --on-conflict keep keeps the "
      "file's texts, --on-conflict replace takes the directory's",
      conflicts, conflicts == 1 ? "" : "s");
}

// An unchanged text that moves is written anew from its current bytes.
bool IMPORT_TYPE::load_moved_records() {
  RSC_FAULT_TYPE failure;
  for (const PLAN_STEP_TYPE& step : steps) {
    if (step.wanted < 0 || records.count(step.wanted) != 0) continue;
    if (!resource.read_text(wanted[static_cast<size_t>(step.wanted)].current,
                            records[step.wanted], args.file_name, failure)) {
      report_fault(failure);
      return false;
    }
  }
  return true;
}

bool IMPORT_TYPE::make_steps() {
  PLAN_RESULT_TYPE result;
  if (plan_steps(current, wanted, false, steps, result) ||
      plan_steps(current, wanted, true, steps, result)) {
    return load_moved_records();
  }
  if (result.outcome == PLAN_ORDER_UNREACHABLE) {
    report(
        "%s: the rebuild cannot put the texts in the manifest's order "
        "(a text index that occurs more than once must keep its place "
        "and, but for its first entry, its text); nothing changed",
        args.file_name.c_str());
  } else {
    report("%s: %s; nothing changed", args.file_name.c_str(),
           mern_err_msg[result.rebuild_code]);
  }
  return false;
}

void IMPORT_TYPE::warn_unlisted_files() {
  std::set<std::string> listed = dropped_files;
  for (const MANIFEST_TEXT_TYPE& text : manifest.texts) {
    listed.insert(text.file_name);
  }
  std::vector<std::string> names;
  std::string host = map_dos_path(dir.c_str());
  if (pfile_ops()->list_dir(host.c_str(), names) != 0) return;
  for (const std::string& name : names) {
    if (is_export_file_name(name) && listed.count(name) == 0) {
      report("warning: %s is not in the manifest and is not imported",
             join_path(dir, name).c_str());
    }
  }
}

bool IMPORT_TYPE::nothing_to_do() const {
  if (wanted.size() != current.size()) return false;
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (wanted[j].changed || wanted[j].current != static_cast<int32_t>(j)) {
      return false;
    }
  }
  return true;
}

// The lines of the resource file's text and of the directory's that
// replaces it, as a diff.
void IMPORT_TYPE::print_diff(size_t j) const {
  auto old = old_records.find(static_cast<int32_t>(j));
  std::string before = old == old_records.end()
                           ? ""
                           : lossless_export(old->second, manifest.charset);
  std::string after =
      lossless_export(records.at(static_cast<int32_t>(j)), manifest.charset);
  out_printf(
      "%s", unified_line_diff(
                before, after,
                args.file_name + " " + std::to_string(wanted[j].text_index),
                join_path(dir, manifest.texts[j].file_name), pout_is_terminal())
                .c_str());
}

// One line per text that really changes (with --dry-run), its lines as a
// diff (with --show), and the counts.
void IMPORT_TYPE::print_plan() const {
  size_t texts = wanted.size() - 1;
  auto current_end = static_cast<int32_t>(current.size()) - 1;
  int changed = 0, added = 0, unchanged = 0, kept = 0, moved = 0;
  std::vector<bool> paired(current.size(), false);
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (wanted[j].current >= 0) {
      paired[static_cast<size_t>(wanted[j].current)] = true;
    }
  }
  bool list = args.has(OPT_DRY_RUN) || args.has(OPT_SHOW);
  for (size_t j = 0; j < texts; ++j) {
    const WANTED_ENTRY_TYPE& entry = wanted[j];
    const char* what = nullptr;
    if (entry.current < 0) {
      ++added;
      what = "added";
    } else if (entry.changed) {
      ++changed;
      what = "changed";
    } else {
      ++unchanged;
      kept += fates[j] == MERGE_KEEP;
    }
    if (what == nullptr) continue;
    const std::string& name = manifest.texts[j].file_name;
    if (list) {
      out_printf("  %-9s %6d  %s\n", what, entry.text_index,
                 shown_text(name).c_str());
    }
    if (args.has(OPT_SHOW)) print_diff(j);
  }
  int removed = 0;
  for (int32_t i = 0; i < current_end; ++i) {
    auto at = static_cast<size_t>(i);
    bool kept_as_text = paired[at] && wanted.back().current != i;
    if (kept_as_text) continue;
    ++removed;
    if (list) out_printf("  %-9s %6d\n", "removed", current[at]);
  }
  for (const PLAN_STEP_TYPE& step : steps) {
    if (step.wanted < 0) continue;
    const WANTED_ENTRY_TYPE& entry = wanted[static_cast<size_t>(step.wanted)];
    moved += step.inserted && entry.current >= 0 && !entry.changed &&
             step.wanted < static_cast<int32_t>(texts);
  }
  out_printf("%d changed, %d added, %d removed, %d unchanged", changed, added,
             removed, unchanged);
  if (kept > 0) out_printf(" (%d of them kept as changed in the file)", kept);
  out_printf("\n");
  if (moved > 0) {
    out_printf(
        "%d unchanged texts are written anew to keep the manifest's "
        "order.\n",
        moved);
  }
  if (losing_codes > 0) {
    out_printf(
        "%d edited text%s lose%s codes that the plain form cannot "
        "show (centred breaks, variants, end codes inside the text); "
        "a lossless export keeps them.\n",
        losing_codes, losing_codes == 1 ? "" : "s",
        losing_codes == 1 ? "s" : "");
  }
  int16_t old_end = current.back();
  if (old_end != manifest.end_marker || wanted.back().current != current_end) {
    out_printf("The end marker becomes text index %d (was %d).\n",
               manifest.end_marker, old_end);
  }
}

bool IMPORT_TYPE::apply() {
  std::vector<RSC_CHANGE_TYPE> changes;
  for (const PLAN_STEP_TYPE& step : steps) {
    RSC_CHANGE_TYPE change;
    change.text_index = step.text_index;
    if (step.wanted >= 0) {
      const std::string& record = records.at(step.wanted);
      change.record = record.data();
      change.length = static_cast<uint32_t>(record.size());
    }
    changes.push_back(change);
  }
  return commit_changes(resource, args.file_name, changes);
}

}  // namespace

namespace {

// A missing directory is made; one that holds anything is written into only
// with --force, so that a second export never overwrites edited files
// unasked. empty tells whether it holds nothing. False after reporting.
bool prepare_directory(const std::string& dir, bool force, bool& empty) {
  empty = true;
  std::string host = map_dos_path(dir.c_str());
  PFILE_OPS_TYPE* ops = pfile_ops();
  if (ops->kind(host.c_str()) == PATH_MISSING) {
    if (ops->make_dir(host.c_str()) == 0) return true;
    report("%s: cannot be created", dir.c_str());
    return false;
  }
  std::vector<std::string> names;
  if (!is_directory(dir) || ops->list_dir(host.c_str(), names) != 0) {
    report("%s: not a directory", dir.c_str());
    return false;
  }
  empty = names.empty();
  if (!names.empty() && !force) {
    report(
        "%s is not empty; --force writes into it, replacing files of the "
        "same names",
        dir.c_str());
    return false;
  }
  return true;
}

}  // namespace

int run_export(const RSCTOOL_ARGS_TYPE& args) {
  const std::string& dir = args.positional[0];
  RESOURCE_TYPE resource;
  RSC_FAULT_TYPE failure;
  if (!resource.open(args.file_name, false, failure, report_waiting)) {
    report_fault(failure);
    return exit_failure;
  }
  bool empty = true;
  if (!prepare_directory(dir, args.has(OPT_FORCE), empty)) return exit_failure;
  // One listing of the directory for all its names: else every new file
  // (and its temporary name) would list it again, which grows with every
  // file written.
  PPATH_DIR_PIN_TYPE listing(dir.c_str());
  const RSC_TYPE& rsc = *resource.rsc;
  MANIFEST_TYPE manifest;
  manifest.lossless = args.has(OPT_LOSSLESS);
  manifest.charset = args.charset;
  manifest.end_marker = rsc.entries[rsc.num_entries - 1].text_index;
  manifest.has_exported = true;
  for (int16_t i = 0; i + 1 < rsc.num_entries; ++i) {
    manifest.exported.push_back(rsc.entries[i].text_index);
  }
  std::map<int16_t, int32_t> occurrences;
  std::string bytes;
  for (int16_t i = 0; i + 1 < rsc.num_entries; ++i) {
    int16_t text_index = rsc.entries[i].text_index;
    if (!resource.read_text(i, bytes, args.file_name, failure)) {
      report_fault(failure);
      return exit_failure;
    }
    std::string name = export_file_name(text_index, ++occurrences[text_index]);
    MANIFEST_TEXT_TYPE entry{text_index, name, 0};
    std::string text;
    std::string read_back;
    RSC_FAULT_TYPE error;
    if (manifest.lossless) {
      text = lossless_export(bytes, args.charset);
      entry.has_checksums = true;
      read_back = bytes;
    } else {
      // The plain form stays what the one-text tool's extract writes.
      text = plain_export(
          plain_extent(bytes, rsc.entries[i].offset, rsc.entries[i + 1].offset),
          args.charset);
      entry.has_checksums = plain_import(text, args.charset, read_back, error);
    }
    entry.exported_checksum = text_checksum(bytes);
    entry.file_checksum = text_checksum(read_back);
    // Lossless files use the host's line end; both are read back.
    // Into an empty directory each file goes straight under its name: the
    // manifest, written last, vouches for the set, and a name taken
    // meanwhile is still replaced the safe way.
    if (!write_directory_file(dir, name, text, !manifest.lossless, failure,
                              empty)) {
      report_fault(failure);
      return exit_failure;
    }
    manifest.texts.push_back(entry);
  }
  // Written last: a directory whose export broke off has no manifest to
  // import from.
  if (!write_directory_file(dir, manifest_name, write_manifest(manifest), true,
                            failure)) {
    report_fault(failure);
    return exit_failure;
  }
  int32_t end_offset = rsc.entries[rsc.num_entries - 1].offset;
  if (end_offset < resource.file_size) {
    report("warning: the %d bytes behind the end marker are not exported",
           resource.file_size - end_offset);
  }
  out_printf("Exported %zu texts of %s to %s (%s, charset %s)\n",
             manifest.texts.size(), args.file_name.c_str(), dir.c_str(),
             manifest.lossless ? "lossless" : "plain",
             args.charset == CHARSET_CP437 ? "cp437" : "raw");
  return exit_success;
}

int run_import(const RSCTOOL_ARGS_TYPE& args) {
  IMPORT_TYPE job(args, args.positional[0]);
  bool dry_run = args.has(OPT_DRY_RUN);
  // Held from reading the index to the commit, so that no other run's
  // change comes between the plan and the rebuild.
  RSC_FAULT_TYPE failure;
  if (!job.resource.open(args.file_name, !dry_run, failure, report_waiting)) {
    report_fault(failure);
    return exit_failure;
  }
  if (!job.read_manifest()) return exit_failure;
  bool sound = job.check_duplicates();
  if (!job.reconcile_with_file() || !job.read_texts() || !sound) {
    report("nothing changed");
    return exit_failure;
  }
  // A dry run shows the whole plan beside the conflicts, with the file's
  // texts kept for them.
  int32_t conflicts = job.settle_conflicts();
  if (conflicts > 0 && !dry_run) {
    job.report_conflicts(conflicts);
    return exit_failure;
  }
  job.warn_unlisted_files();
  if (job.nothing_to_do()) {
    job.print_plan();
    out_printf("Nothing to change.\n");
    if (conflicts > 0) job.report_conflicts(conflicts);
    return conflicts > 0 ? exit_failure : exit_success;
  }
  if (!job.make_steps()) return exit_failure;
  job.print_plan();
  if (conflicts > 0) {
    out_printf(
        "The plan keeps the file's text for the %d text%s in "
        "conflict.\n",
        conflicts, conflicts == 1 ? "" : "s");
    job.report_conflicts(conflicts);
    return exit_failure;
  }
  const RSC_TYPE& rsc = *job.resource.rsc;
  int32_t end_offset = rsc.entries[rsc.num_entries - 1].offset;
  if (end_offset < job.resource.file_size) {
    report("warning: the rebuild drops the %d bytes behind the end marker",
           job.resource.file_size - end_offset);
  }
  if (dry_run) return exit_success;
  if (!args.has(OPT_YES) && !confirm_rebuild(args.file_name)) {
    report("nothing changed");
    return exit_failure;
  }
  return job.apply() ? exit_success : exit_failure;
}
