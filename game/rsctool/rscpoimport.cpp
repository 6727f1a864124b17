#include "game/rsctool/rscpoimport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "game/COMMON/rsccommit.h"
#include "game/rsclib/rsclinediff.h"
#include "game/rsclib/rscpofile.h"
#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscporecord.h"
#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscpowrite.h"
#include "game/rsclib/rscresource.h"
#include "game/rsclib/rscsum.h"
#include "game/rsclib/rsctextread.h"
#include "platform/pconsole.h"
#include "platform/pwork.h"

namespace {

// Faults of the entries are listed up to this many, as the reader's are.
constexpr size_t max_listed_faults = po_max_errors;

// One translated entry that passed every check.
struct TRANSLATED_TYPE {
  size_t entry;  // in the PO file
  int32_t position;
  std::string context;
  std::string record;
  uint64_t checksum = 0;         // of the record
  uint64_t source_checksum = 0;  // of the msgid
  PO_OUTCOME_TYPE outcome = PO_CONFLICT;
  std::string current;  // with --show only
  // Why the encoder refused the msgstr, if it did: every character the
  // game cannot show, or the one fault that stopped it.
  std::vector<RSC_FAULT_TYPE> refusals;
  bool unread = false;       // its current text could not be read
  bool read_first = false;   // short: its current text read beforehand
  bool later_entry = false;  // applies to a later entry: left out
  bool stale = false;        // made from another source or Language: left out
  std::string short_current;
};

// A current text no longer than this is read before the comparisons, in
// file order through the file's buffer, so that one host read serves many
// of them: a read of its own would cost more than comparing it.
constexpr int64_t short_text_bytes = 4096;

// Runs work(i) for every i below count, in parts of about equal bytes run
// at once; bytes is what they have between them.
void run_in_parts(size_t count, size_t bytes,
                  const std::function<void(size_t)>& work) {
  size_t parts = std::min(count, pwork_parts(bytes));
  if (parts < 2) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  bool ran = pwork_run(parts, [&](size_t part) {
    for (size_t i = part * count / parts; i < (part + 1) * count / parts; ++i) {
      work(i);
    }
    return true;
  });
  // Memory is the one thing a part can run out of; the command's outer
  // net reports it, as it does where the caller's own thread runs out.
  if (!ran) throw std::bad_alloc();
}

// A fault of an entry on its own, listed later among the encoder's in file
// order.
struct ENTRY_FAULT_TYPE {
  size_t entry;
  PO_PLACE_TYPE place;
  std::string message;
};

struct PO_IMPORT_TYPE {
  const RSCTOOL_ARGS_TYPE& args;
  const std::string& po_name;
  PO_FILE_TYPE po;
  RESOURCE_TYPE resource;
  PO_RECORD_TYPE record;
  bool record_found = false;
  std::vector<TRANSLATED_TYPE> translated;
  size_t faults = 0;
  int32_t untranslated = 0;
  int32_t fuzzy = 0;
  int32_t obsolete = 0;
  int32_t later_entries = 0;      // translated, but not the first of an index
  std::string language;           // the PO header's Language
  bool language_changed = false;  // from the last import's
  size_t stale = 0;               // changes left out as stale
  std::string bytes;
  bool bytes_read = false;

  PO_IMPORT_TYPE(const RSCTOOL_ARGS_TYPE& run_args, const std::string& name)
      : args(run_args), po_name(name) {}

  // The file's bytes, read again only to place a fault inside a string.
  const std::string& file_bytes() {
    if (!bytes_read) {
      bytes_read = true;
      RSC_FAULT_TYPE failure;
      if (!read_po_file(
              po_name, [this](std::string_view piece) { bytes.append(piece); },
              failure)) {
        report_fault(failure);
      }
    }
    return bytes;
  }
  void fault(PO_PLACE_TYPE place, const std::string& message) {
    if (faults++ < max_listed_faults) {
      report("%s:%d:%d: %s", po_name.c_str(), place.line, place.column,
             message.c_str());
    }
  }
  bool read_po();
  bool read_record();
  bool check_entries();
  size_t collect_translations(std::vector<ENTRY_FAULT_TYPE>& entry_faults);
  void read_short_texts();
  void encode_and_compare(size_t translation_bytes);
  void list_faults(const std::vector<ENTRY_FAULT_TYPE>& entry_faults);
  void compare_with_current(TRANSLATED_TYPE& text, const std::string& current);
  bool report_current_texts();
  void read_language();
  void settle_stale();
  size_t settle_conflicts();
  std::vector<RSC_CHANGE_TYPE> changes();
  void print_plan(size_t changes, size_t conflicts) const;
  bool write_record();
};

bool PO_IMPORT_TYPE::read_po() {
  std::vector<RSC_FAULT_TYPE> read_faults;
  bool read = read_po_entries(po_name, po, read_faults);
  RSC_FAULT_TYPE charset;
  if (po_charset_fault(po_name, po, charset)) {
    report_placed_faults({charset});
    return false;
  }
  report_placed_faults(read_faults);
  return read;
}

bool PO_IMPORT_TYPE::read_record() {
  std::string name = po_record_name(args.file_name);
  if (!path_exists(name)) return true;
  std::string text;
  RSC_FAULT_TYPE failure;
  if (!read_whole_file(name, text, failure)) {
    report_fault(failure);
    return false;
  }
  RSC_FAULT_TYPE error;
  if (!parse_po_record(text, record, error)) {
    report(
        "%s:%d: %s; remove it, and every text that differs from its "
        "source counts as changed by another tool",
        name.c_str(), error.line, error.message.c_str());
    return false;
  }
  record_found = true;
  return true;
}

// Every check of every entry; the translated ones are kept. The checks of
// an entry alone come first, in file order; then every translation is
// encoded and compared at once; then the faults of both are listed in file
// order.
bool PO_IMPORT_TYPE::check_entries() {
  std::vector<ENTRY_FAULT_TYPE> entry_faults;
  size_t translation_bytes = collect_translations(entry_faults);
  read_short_texts();
  encode_and_compare(translation_bytes);
  list_faults(entry_faults);
  return faults == 0;
}

// The checks of each entry alone; the translated entries go to translated,
// still to be encoded. Returns the bytes of their translations.
size_t PO_IMPORT_TYPE::collect_translations(
    std::vector<ENTRY_FAULT_TYPE>& entry_faults) {
  std::vector<std::string> contexts = po_contexts_of(resource);
  std::map<std::string, int32_t> positions;
  for (size_t i = 0; i < contexts.size(); ++i) {
    positions[contexts[i]] = static_cast<int32_t>(i);
  }
  std::map<std::string, int32_t> first_line;
  size_t translation_bytes = 0;
  for (size_t k = 0; k < po.entries.size(); ++k) {
    PO_ENTRY_TYPE& entry = po.entries[k];
    if (entry.obsolete) {
      ++obsolete;
      continue;
    }
    if (k == 0 && entry.is_header()) continue;
    // The reference our export writes beside msgctxt names the same text.
    // The exchange tools keep it but drop msgctxt (xliff2po, csv2po without
    // a template), or make one of their own for the first of the entries of
    // one source: the reference twice ("2020" for 20). Any other
    // disagreement means one of the two was changed, and neither is taken.
    std::string referenced;
    if (entry.references.size() == 1 &&
        po_reference_context(entry.references[0], referenced)) {
      if (!entry.msgctxt.present) {
        entry.msgctxt.present = true;
        entry.msgctxt.keyword = entry.msgid.keyword;
      } else if (entry.msgctxt.text != referenced &&
                 entry.msgctxt.text != referenced + referenced) {
        entry_faults.push_back(
            {k, entry.msgctxt.keyword,
             "msgctxt \"" + entry.msgctxt.text + "\" and the reference " +
                 entry.references[0] +
                 " name different texts; one of them was changed"});
        continue;
      }
      entry.msgctxt.text = referenced;
    }
    if (!entry.msgctxt.present) {
      entry_faults.push_back(
          {k, entry.msgid.keyword,
           "an entry without msgctxt names no text (msgctxt is the text "
           "index)"});
      continue;
    }
    const std::string& context = entry.msgctxt.text;
    auto [seen, first] =
        first_line.emplace(context, entry.msgctxt.keyword.line);
    if (!first) {
      entry_faults.push_back(
          {k, entry.msgctxt.keyword,
           format_text("text %s is in the file twice, at line %d and here",
                       context.c_str(), seen->second)});
      continue;
    }
    if (entry.msgid_plural.present) {
      entry_faults.push_back(
          {k, entry.msgid_plural.keyword, "no text has plural forms"});
      continue;
    }
    // An entry that is not imported may name a text this file lacks: a
    // template of another version of the game.
    if (entry.is_fuzzy()) {
      ++fuzzy;
      continue;
    }
    if (entry.msgstr.empty() || entry.msgstr[0].text.empty()) {
      ++untranslated;
      continue;
    }
    auto found = positions.find(context);
    if (found == positions.end()) {
      entry_faults.push_back(
          {k, entry.msgctxt.keyword,
           "msgctxt \"" + context + "\" names no text of " + args.file_name});
      continue;
    }
    TRANSLATED_TYPE text;
    text.entry = k;
    text.position = found->second;
    text.context = context;
    translation_bytes += entry.msgstr[0].text.size();
    translated.push_back(std::move(text));
  }
  return translation_bytes;
}

// A short current text is read here, in file order through the file's
// buffer, so that one host read serves many.
void PO_IMPORT_TYPE::read_short_texts() {
  const auto& entries = resource.rsc->entries;
  for (TRANSLATED_TYPE& text : translated) {
    int64_t size = int64_t{entries[text.position + 1].offset} -
                   entries[text.position].offset;
    if (size > short_text_bytes) continue;
    text.read_first = true;
    text.unread = !read_text_bytes(resource.stream, *resource.rsc,
                                   static_cast<int16_t>(text.position),
                                   text.short_current);
  }
}

// Each translation is encoded and compared with the file's text while both
// are fresh in the processor's cache, in parts at once.
void PO_IMPORT_TYPE::encode_and_compare(size_t translation_bytes) {
  bool show = args.has(OPT_SHOW);
  run_in_parts(translated.size(), translation_bytes, [&](size_t i) {
    TRANSLATED_TYPE& text = translated[i];
    std::string& msgstr = po.entries[text.entry].msgstr[0].text;
    if (!po_record_of_text(msgstr, text.record, text.refusals,
                           max_listed_faults, nullptr)) {
      return;
    }
    text.checksum = text_checksum(text.record);
    text.source_checksum = text_checksum(po.entries[text.entry].msgid.text);
    // Only the diffs of --show print a translation once it is encoded; its
    // memory goes to the records that follow.
    if (!show) std::string().swap(msgstr);
    if (text.read_first) {
      if (!text.unread) compare_with_current(text, text.short_current);
      std::string().swap(text.short_current);
      return;
    }
    thread_local std::string current;
    if (!resource.read_text_at(text.position, current)) {
      text.unread = true;
      return;
    }
    compare_with_current(text, current);
  });
}

// The faults of the entries and the encoder's refusals, in file order; the
// refused translations are dropped.
void PO_IMPORT_TYPE::list_faults(
    const std::vector<ENTRY_FAULT_TYPE>& entry_faults) {
  auto next_fault = entry_faults.begin();
  auto list_entry_faults_before = [&](size_t entry) {
    for (; next_fault != entry_faults.end() && next_fault->entry < entry;
         ++next_fault) {
      fault(next_fault->place, next_fault->message);
    }
  };
  std::vector<TRANSLATED_TYPE> encoded;
  encoded.reserve(translated.size());
  for (TRANSLATED_TYPE& text : translated) {
    list_entry_faults_before(text.entry);
    if (text.refusals.empty()) {
      encoded.push_back(std::move(text));
      continue;
    }
    const PO_STRING_TYPE& msgstr = po.entries[text.entry].msgstr[0];
    for (const RSC_FAULT_TYPE& refusal : text.refusals) {
      PO_PLACE_TYPE place = msgstr.keyword;
      if (refusal.line > 0) {
        place = po_place_of(
            file_bytes(), msgstr,
            po_text_offset(msgstr.text, refusal.line, refusal.column));
      }
      fault(place, refusal.message);
    }
  }
  list_entry_faults_before(po.entries.size());
  translated = std::move(encoded);
  if (faults > max_listed_faults) {
    report("%s: %zu faults in all; the first %zu are listed", po_name.c_str(),
           faults, max_listed_faults);
  }
}

void PO_IMPORT_TYPE::compare_with_current(TRANSLATED_TYPE& text,
                                          const std::string& current) {
  auto found = record.texts.find(text.context);
  const PO_RECORD_TEXT_TYPE* last =
      found == record.texts.end() ? nullptr : &found->second;
  text.outcome =
      po_outcome(po.entries[text.entry].msgid.text, text.record, current,
                 last == nullptr ? nullptr : &last->written);
  // A change made from another source than the last import's translated,
  // or of another Language: an older PO, or another language's.
  text.stale = text.outcome == PO_APPLY &&
               (language_changed || (last != nullptr && last->has_source &&
                                     last->source != text.source_checksum));
  if (args.has(OPT_SHOW)) text.current = current;
}

bool PO_IMPORT_TYPE::report_current_texts() {
  std::string current;
  RSC_FAULT_TYPE failure;
  for (TRANSLATED_TYPE& text : translated) {
    // Read again to report why not, and to go on should it read now.
    if (text.unread) {
      if (!resource.read_text(text.position, current, args.file_name,
                              failure)) {
        report_fault(failure);
        return false;
      }
      compare_with_current(text, current);
    }
    if (text.outcome != PO_KEPT) continue;
    const PO_ENTRY_TYPE& entry = po.entries[text.entry];
    report(
        "%s:%d:%d: text %s was changed in %s since it was imported, "
        "and its translation was not; the file's text is kept",
        po_name.c_str(), entry.msgctxt.keyword.line,
        entry.msgctxt.keyword.column, text.context.c_str(),
        args.file_name.c_str());
  }
  return true;
}

// The PO's Language against the last import's: another one makes every
// change stale.
void PO_IMPORT_TYPE::read_language() {
  if (!po.entries.empty() && po.entries[0].is_header()) {
    language = po_header_field(po.entries[0], "Language");
  }
  language_changed = !language.empty() && !record.language.empty() &&
                     language != record.language;
  if (language_changed) {
    const PO_PLACE_TYPE& place = po.entries[0].msgid.keyword;
    report(
        "%s:%d:%d: Language %s, but the last import into %s was of %s: "
        "every change is stale",
        po_name.c_str(), place.line, place.column, language.c_str(),
        args.file_name.c_str(), record.language.c_str());
  }
}

// A stale change is listed, and left out unless --allow-stale applies it.
void PO_IMPORT_TYPE::settle_stale() {
  if (args.has(OPT_ALLOW_STALE)) {
    for (TRANSLATED_TYPE& text : translated) text.stale = false;
    return;
  }
  for (const TRANSLATED_TYPE& text : translated) {
    if (!text.stale || text.later_entry) continue;
    if (stale++ >= max_listed_faults) continue;
    const PO_PLACE_TYPE& place = po.entries[text.entry].msgctxt.keyword;
    report(
        "%s:%d:%d: text %s: stale: %s; left as it is (--allow-stale "
        "applies it)",
        po_name.c_str(), place.line, place.column, text.context.c_str(),
        language_changed ? "a translation into another Language"
                         : "translated from another source than the last "
                           "import's");
  }
  if (stale > max_listed_faults) {
    report("%s: %zu stale in all; the first %zu are listed", po_name.c_str(),
           stale, max_listed_faults);
  }
}

// A conflict is a text that differs from the source this translation was
// made from and from what the last import wrote: someone changed it. It is
// listed (with --show both sides), and only --on-conflict lets the import
// go on. Returns the conflicts that no --on-conflict settled.
size_t PO_IMPORT_TYPE::settle_conflicts() {
  size_t conflicts = 0;
  for (TRANSLATED_TYPE& text : translated) {
    if (text.outcome != PO_CONFLICT) continue;
    const PO_ENTRY_TYPE& entry = po.entries[text.entry];
    text.outcome = settle_merge_conflict(text.outcome, args.on_conflict);
    if (text.outcome != PO_CONFLICT) continue;
    ++conflicts;
    report(
        "%s:%d:%d: text %s: conflict: its text in %s is neither the "
        "source this translation was made from (the msgid) nor what an "
        "import wrote",
        po_name.c_str(), entry.msgctxt.keyword.line,
        entry.msgctxt.keyword.column, text.context.c_str(),
        args.file_name.c_str());
    if (args.has(OPT_SHOW)) {
      std::string now = po_text_of_record(text.current);
      out_printf("%s", unified_line_diff(now, entry.msgstr[0].text,
                                         args.file_name + " " + text.context,
                                         po_name + " " + text.context,
                                         pout_is_terminal())
                           .c_str());
    }
  }
  return conflicts;
}

// The rebuild changes the first entry of a text index only: a later one's
// translation is left out, with a warning that names it.
std::vector<RSC_CHANGE_TYPE> PO_IMPORT_TYPE::changes() {
  std::vector<RSC_CHANGE_TYPE> out;
  for (TRANSLATED_TYPE& text : translated) {
    if (text.outcome != PO_APPLY || text.stale) continue;
    int16_t index = 0;
    int32_t occurrence = 0;
    parse_po_context(text.context, index, occurrence);
    if (occurrence >= 2) {
      const PO_PLACE_TYPE& place = po.entries[text.entry].msgctxt.keyword;
      report(
          "warning: %s:%d:%d: text %s: the rebuild changes only the first "
          "entry of a text index; its translation is skipped",
          po_name.c_str(), place.line, place.column, text.context.c_str());
      text.later_entry = true;
      ++later_entries;
      continue;
    }
    RSC_CHANGE_TYPE change;
    change.text_index = index;
    change.record = text.record.data();
    change.length = static_cast<uint32_t>(text.record.size());
    out.push_back(change);
  }
  return out;
}

// The whole plan, whatever stops the import: the diffs of the changes
// (with --show), then the counts.
void PO_IMPORT_TYPE::print_plan(size_t changes, size_t conflicts) const {
  int32_t already = 0;
  int32_t kept = 0;
  for (const TRANSLATED_TYPE& text : translated) {
    already += text.outcome == PO_ALREADY;
    kept += text.outcome == PO_KEPT;
  }
  if (args.has(OPT_SHOW)) {
    for (const TRANSLATED_TYPE& text : translated) {
      if (text.outcome != PO_APPLY || text.later_entry || text.stale) {
        continue;
      }
      out_printf("%s", unified_line_diff(po_text_of_record(text.current),
                                         po_text_of_record(text.record),
                                         args.file_name + " " + text.context,
                                         po_name + " " + text.context,
                                         pout_is_terminal())
                           .c_str());
    }
  }
  std::string more;
  if (stale > 0) more += format_text(", %zu stale", stale);
  if (conflicts > 0) more += format_text(", %zu in conflict", conflicts);
  out_printf(
      "%zu text%s change%s%s, %d already translated, %d kept as changed in "
      "the file; skipped: %d untranslated, %d fuzzy, %d obsolete",
      changes, changes == 1 ? "" : "s", changes == 1 ? "s" : "", more.c_str(),
      already, kept, untranslated, fuzzy, obsolete);
  if (later_entries > 0) {
    out_printf(", %d later entr%s of a text index", later_entries,
               later_entries == 1 ? "y" : "ies");
  }
  out_printf("\n");
}

// The checksum of every text that now holds its translation, so that the
// next import of an updated translation can replace it without asking.
bool PO_IMPORT_TYPE::write_record() {
  PO_RECORD_TYPE updated = record;
  if (!language.empty()) updated.language = language;
  for (const TRANSLATED_TYPE& text : translated) {
    if ((text.outcome == PO_APPLY && !text.later_entry && !text.stale) ||
        text.outcome == PO_ALREADY) {
      updated.texts[text.context] = {text.checksum, text.source_checksum, true};
    }
  }
  if (record_found && updated == record) return true;
  // Not synced: a record lost at a power cut makes the next import ask
  // (conflicts), never overwrite.
  std::string name = po_record_name(args.file_name);
  RSC_SIDE_FILE_TYPE out(name, false);
  if (!open_side_file(out)) return false;
  out.write(write_po_record(updated));
  return commit_side_file(out, name);
}

}  // namespace

int run_po_import(const RSCTOOL_ARGS_TYPE& args) {
  PO_IMPORT_TYPE job(args, args.positional[0]);
  bool dry_run = args.has(OPT_DRY_RUN);
  // The PO on standard input leaves no input for the answer to the question.
  if (job.po_name == standard_input_name && !dry_run && !args.has(OPT_YES)) {
    report(
        "po import - reads the PO file from standard input, so it cannot ask: "
        "give --yes or --dry-run");
    return exit_usage;
  }
  if (!job.read_po()) {
    report("nothing changed");
    return exit_failure;
  }
  // Held from reading the texts to the commit, so that no other run's
  // change comes between the plan and the rebuild.
  RSC_FAULT_TYPE failure;
  if (!job.resource.open(args.file_name, !dry_run, failure, report_waiting)) {
    report_fault(failure);
    return exit_failure;
  }
  if (!job.read_record()) {
    report("nothing changed");
    return exit_failure;
  }
  job.read_language();
  if (!job.check_entries()) {
    report("nothing changed");
    return exit_failure;
  }
  if (!job.report_current_texts()) return exit_failure;
  size_t conflicts = job.settle_conflicts();
  job.settle_stale();
  std::vector<RSC_CHANGE_TYPE> changes = job.changes();
  // A dry run shows the whole plan, conflicts and all.
  if (dry_run || conflicts == 0) job.print_plan(changes.size(), conflicts);
  if (conflicts > 0) {
    report(
        "%zu conflict%s; nothing changed. --on-conflict keep keeps the "
        "file's texts, --on-conflict replace takes the translations",
        conflicts, conflicts == 1 ? "" : "s");
    return exit_failure;
  }
  if (dry_run) return exit_success;
  // A run that changes nothing writes nothing, its record included. A text
  // found already translated and left out of the record is only asked
  // about, never overwritten, by a later import that changes it.
  if (changes.empty()) {
    out_printf("Nothing to change.\n");
    return exit_success;
  }
  if (!args.has(OPT_YES) && !confirm_rebuild(args.file_name)) {
    report("nothing changed");
    return exit_failure;
  }
  if (!commit_changes(job.resource, args.file_name, changes)) {
    return exit_failure;
  }
  if (!job.write_record()) {
    report(
        "warning: without the import record, a later import lists the "
        "texts of this one as conflicts");
  }
  return exit_success;
}
