#include "game/rsctool/rscexport.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/rscbuild.h"
#include "game/COMMON/rscformat.h"
#include "game/rsctool/rscplan.h"
#include "game/rsctool/rscresource.h"
#include "game/rsctool/rsctext.h"
#include "platform/pconsole.h"
#include "platform/pfile.h"
#include "platform/ppath.h"

namespace {

struct IMPORT_TYPE {
  const RSCTOOL_ARGS_TYPE& args;
  const std::string& dir;
  RESOURCE_TYPE resource;
  MANIFEST_TYPE manifest;
  std::vector<int16_t> current;
  std::vector<WANTED_ENTRY_TYPE> wanted;
  // The record of each wanted entry the rebuild needs, by position.
  std::map<int32_t, std::string> records;
  std::vector<PLAN_STEP_TYPE> steps;

  bool read_manifest();
  bool read_texts();
  bool make_steps();
  bool load_moved_records();
  void warn_unlisted_files();
  bool nothing_to_do() const;
  void print_plan() const;
  bool apply();
};

bool IMPORT_TYPE::read_manifest() {
  std::string path = join_path(dir, manifest_name);
  std::string bytes;
  if (!read_directory_file(dir, manifest_name, bytes)) return false;
  TEXT_ERROR_TYPE error;
  if (!parse_manifest(bytes, manifest, error)) {
    report("%s:%d:%d: %s", path.c_str(), error.line, error.column,
           error.message.c_str());
    return false;
  }
  if (manifest.texts.size() + 1 > size_t{rsc_max_file_entries}) {
    report("%s: %zu entries: %s", path.c_str(), manifest.texts.size() + 1,
           mern_err_msg[MERN_TOO_MANY_RECORDS]);
    return false;
  }
  return true;
}

// Parses every text file, compares it with the text it pairs with, and
// keeps the records that the rebuild will need.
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
  for (size_t j = 0; j < wanted_indexes.size(); ++j) {
    WANTED_ENTRY_TYPE entry{wanted_indexes[j], pairs[j], true};
    std::string record;
    if (j < manifest.texts.size()) {
      std::string path = join_path(dir, manifest.texts[j].file_name);
      if (!read_directory_file(dir, manifest.texts[j].file_name, bytes)) {
        return false;
      }
      TEXT_ERROR_TYPE error;
      bool parsed =
          manifest.lossless
              ? lossless_import(bytes, manifest.charset, record, error)
              : plain_import(bytes, manifest.charset, record, error);
      if (!parsed && error.line > 0) {
        report("%s:%d:%d: %s", path.c_str(), error.line, error.column,
               error.message.c_str());
        return false;
      }
      if (!parsed) {
        report("%s: %s", path.c_str(), error.message.c_str());
        return false;
      }
    }
    if (entry.current >= 0) {
      // A text of another length has changed; only one of the same length
      // is read to tell, so an import of edited texts reads little twice.
      const RSC_TYPE& rsc = *resource.rsc;
      int32_t position = entry.current;
      bool same_length = position + 1 >= rsc.num_entries ||
                         int64_t{rsc.entries[position + 1].offset} -
                                 rsc.entries[position].offset ==
                             static_cast<int64_t>(record.size());
      if (!same_length) {
        entry.changed = true;
      } else if (!resource.read_text(position, old_text, args.file_name)) {
        return false;
      } else {
        entry.changed = old_text != record;
      }
    }
    if (entry.changed) records[static_cast<int32_t>(j)] = std::move(record);
    wanted.push_back(entry);
  }
  return true;
}

// An unchanged text that moves is written anew from its current bytes.
bool IMPORT_TYPE::load_moved_records() {
  for (const PLAN_STEP_TYPE& step : steps) {
    if (step.wanted < 0 || records.count(step.wanted) != 0) continue;
    if (!resource.read_text(wanted[step.wanted].current, records[step.wanted],
                            args.file_name)) {
      return false;
    }
  }
  return true;
}

bool IMPORT_TYPE::make_steps() {
  int16_t code = 0;
  if (plan_steps(current, wanted, false, steps, code) ||
      plan_steps(current, wanted, true, steps, code)) {
    return load_moved_records();
  }
  if (code == PLAN_ORDER_UNREACHABLE) {
    report(
        "%s: the rebuild cannot put the texts in the manifest's order "
        "(a text index that occurs more than once must keep its place "
        "and, but for its first entry, its text); nothing changed",
        args.file_name.c_str());
  } else {
    report("%s: %s; nothing changed", args.file_name.c_str(),
           mern_err_msg[code]);
  }
  return false;
}

void IMPORT_TYPE::warn_unlisted_files() {
  std::set<std::string> listed;
  for (const MANIFEST_TEXT_TYPE& text : manifest.texts) {
    listed.insert(text.file_name);
  }
  std::vector<std::string> names;
  std::string host = map_dos_path(dir.c_str());
  if (pfile_ops()->list_dir(host.c_str(), names) != 0) return;
  for (const std::string& name : names) {
    bool looks_exported =
        name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
        ((name[0] >= '0' && name[0] <= '9') || name[0] == ',');
    if (looks_exported && listed.count(name) == 0) {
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

void IMPORT_TYPE::print_plan() const {
  size_t texts = wanted.size() - 1;
  auto current_end = static_cast<int32_t>(current.size()) - 1;
  int changed = 0, added = 0, unchanged = 0, moved = 0;
  std::vector<bool> paired(current.size(), false);
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (wanted[j].current >= 0) paired[wanted[j].current] = true;
  }
  bool dry_run = args.has(OPT_DRY_RUN);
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
    }
    if (what != nullptr && dry_run) {
      out_printf("  %-9s %6d  %s\n", what, entry.text_index,
                 manifest.texts[j].file_name.c_str());
    }
  }
  int removed = 0;
  for (int32_t i = 0; i < current_end; ++i) {
    bool kept_as_text = paired[i] && wanted.back().current != i;
    if (kept_as_text) continue;
    ++removed;
    if (dry_run) out_printf("  %-9s %6d\n", "removed", current[i]);
  }
  for (const PLAN_STEP_TYPE& step : steps) {
    bool was_there = step.wanted >= 0 && wanted[step.wanted].current >= 0;
    if (step.inserted && was_there &&
        step.wanted < static_cast<int32_t>(texts)) {
      ++moved;
      if (dry_run) out_printf("  %-9s %6d\n", "moved", step.text_index);
    }
  }
  out_printf("%d changed, %d added, %d removed, %d unchanged", changed, added,
             removed, unchanged);
  if (moved > 0) out_printf(", %d moved", moved);
  out_printf("\n");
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
  return resource.rebuild(args.file_name, changes);
}

}  // namespace

int run_export(const RSCTOOL_ARGS_TYPE& args) {
  const std::string& dir = args.positional[0];
  if (!is_directory(dir)) {
    report("%s: no such directory; create it first", dir.c_str());
    return exit_failure;
  }
  RESOURCE_TYPE resource;
  if (!resource.open(args.file_name, false)) return exit_failure;
  const RSC_TYPE& rsc = *resource.rsc;
  MANIFEST_TYPE manifest;
  manifest.lossless = args.has(OPT_LOSSLESS);
  manifest.charset = args.charset;
  manifest.end_marker = rsc.entries[rsc.num_entries - 1].text_index;
  std::map<int16_t, int32_t> occurrences;
  std::string bytes;
  for (int16_t i = 0; i + 1 < rsc.num_entries; ++i) {
    int16_t text_index = rsc.entries[i].text_index;
    if (!resource.read_text(i, bytes, args.file_name)) return exit_failure;
    std::string name = export_file_name(text_index, ++occurrences[text_index]);
    std::string text =
        manifest.lossless
            ? lossless_export(bytes, args.charset)
            : plain_export(plain_extent(bytes, rsc.entries[i].offset,
                                        rsc.entries[i + 1].offset),
                           args.charset);
    if (!write_directory_file(dir, name, text)) return exit_failure;
    manifest.texts.push_back({text_index, name, 0});
  }
  // Written last: a directory whose export broke off has no manifest to
  // import from.
  if (!write_directory_file(dir, manifest_name, write_manifest(manifest))) {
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
  IMPORT_TYPE job{args, args.positional[0], {}, {}, {}, {}, {}, {}};
  bool dry_run = args.has(OPT_DRY_RUN);
  // Held from reading the index to the commit, so that no other run's
  // change comes between the plan and the rebuild.
  if (!job.resource.open(args.file_name, !dry_run)) return exit_failure;
  if (!job.read_manifest() || !job.read_texts()) return exit_failure;
  job.warn_unlisted_files();
  if (job.nothing_to_do()) {
    job.print_plan();
    out_printf("Nothing to change.\n");
    return exit_success;
  }
  if (!job.make_steps()) return exit_failure;
  job.print_plan();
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
