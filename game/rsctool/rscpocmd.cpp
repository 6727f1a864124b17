#include "game/rsctool/rscpocmd.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/rscformat.h"
#include "game/rsclib/rscindex.h"
#include "game/rsclib/rsclinediff.h"
#include "game/rsclib/rscporead.h"
#include "game/rsclib/rscporecord.h"
#include "game/rsclib/rscpotext.h"
#include "game/rsclib/rscpowrite.h"
#include "game/rsclib/rscresource.h"
#include "game/rsclib/rscsum.h"
#include "game/rsclib/rscversion.h"
#include "platform/pconsole.h"
#include "platform/pfile.h"
#include "platform/ppath.h"
#include "platform/psystem.h"
#include "platform/pwork.h"

namespace {

// Faults of the entries are listed up to this many, as the reader's are.
constexpr size_t max_listed_faults = po_max_errors;

std::string base_name(const std::string& dos_name) {
  size_t slash = dos_name.find_last_of("\\/");
  return slash == std::string::npos ? dos_name : dos_name.substr(slash + 1);
}

// The local time as the PO header writes it. The host gives no zone, so
// none is claimed.
std::string header_date() {
  PDATE_TYPE date;
  PTIME_TYPE time;
  psys_date(&date);
  psys_time(&time);
  return format_text("%04d-%02d-%02d %02d:%02d", date.year, date.month,
                     date.day, time.hour, time.minute);
}

bool path_exists(const std::string& dos_name) {
  std::string host = map_dos_path(dos_name.c_str());
  return pfile_ops()->kind(host.c_str()) != PATH_MISSING;
}

// A file written whole under a second name and then renamed over its own,
// so that a failed or interrupted write leaves what was there, and a link of
// that name is replaced rather than written through.
class NEW_FILE_TYPE {
 public:
  // A durable file is synced before it takes its name, and the directory
  // after.
  NEW_FILE_TYPE(const std::string& name, bool durable)
      : name(name), temp(name + ".new"), durable(durable) {}
  ~NEW_FILE_TYPE() { abandon(); }
  NEW_FILE_TYPE(const NEW_FILE_TYPE&) = delete;
  NEW_FILE_TYPE& operator=(const NEW_FILE_TYPE&) = delete;

  bool open() {
    if (path_exists(temp)) remove_file(temp);
    stream = openfile(temp.c_str(), "wbx", FALSE);
    if (stream == nullptr) report("%s: cannot be created", temp.c_str());
    return stream != nullptr;
  }
  void write(const std::string& text) {
    auto size = static_cast<int32_t>(text.size());
    if (ok && pstream_write(text.data(), size, stream) != size) ok = false;
  }
  // Syncs, closes and renames; false after reporting.
  bool commit() {
    ok = ok && (durable ? pstream_sync(stream) : pstream_flush(stream)) == 0;
    ok = pstream_close(stream) == 0 && ok;
    stream = nullptr;
    if (ok && pfile_ops()->rename(map_dos_path(temp.c_str()).c_str(),
                                  map_dos_path(name.c_str()).c_str()) != 0) {
      ok = false;
    }
    if (!ok) {
      report("%s: cannot be written", name.c_str());
      remove_file(temp);
      return false;
    }
    if (durable) {
      std::string host = map_dos_path(name.c_str());
      pfile_ops()->sync_dir(host_dir_of(host).c_str());
    }
    return true;
  }

 private:
  void abandon() {
    if (stream == nullptr) return;
    pstream_close(stream);
    stream = nullptr;
    remove_file(temp);
  }
  static void remove_file(const std::string& dos_name) {
    pfile_ops()->remove(map_dos_path(dos_name.c_str()).c_str());
  }

  std::string name;
  std::string temp;
  bool durable;
  PSTREAM_TYPE* stream = nullptr;
  bool ok = true;
};

// The msgctxt of every text of the index, in file order.
std::vector<std::string> contexts_of(const RESOURCE_TYPE& resource) {
  std::vector<int16_t> indexes = resource.text_indexes();
  indexes.pop_back();  // the end marker is no text
  return po_contexts(indexes);
}

// A PO file is read through buffers of this size.
constexpr int64_t po_read_piece = 1024 * 1024;

// A PO file open for reading, up to the largest the reader takes; null after
// reporting why.
PSTREAM_TYPE* open_po_file(const std::string& name, int64_t& size) {
  PSTREAM_TYPE* stream = openfile(name.c_str(), "rb", FALSE);
  if (stream == nullptr) {
    report("%s: %s", name.c_str(),
           pfile_last_failure_not_regular() ? "not a regular file"
                                            : "cannot be opened");
    return nullptr;
  }
  size = pstream_size(stream);
  if (size < 0 || size > po_max_file) {
    report("%s: larger than the %lld bytes a translation file may have",
           name.c_str(), static_cast<long long>(po_max_file));
    pstream_close(stream);
    return nullptr;
  }
  return stream;
}

// The whole of an open PO file of size bytes handed to take in pieces of
// one buffer; false after reporting why.
bool read_po_stream(const std::string& name, PSTREAM_TYPE* stream, int64_t size,
                    const std::function<void(std::string_view)>& take) {
  if (pstream_seek(stream, 0) != 0) {
    report("%s: cannot be read", name.c_str());
    return false;
  }
  std::vector<char> buffer(static_cast<size_t>(std::min(size, po_read_piece)));
  for (int64_t left = size; left > 0;) {
    auto wanted = static_cast<int32_t>(std::min(left, po_read_piece));
    if (pstream_read(buffer.data(), wanted, stream) != wanted) {
      report("%s: cannot be read", name.c_str());
      return false;
    }
    take(std::string_view(buffer.data(), static_cast<size_t>(wanted)));
    left -= wanted;
  }
  return true;
}

// The same for a file named, opened for the purpose.
bool read_po_file(const std::string& name,
                  const std::function<void(std::string_view)>& take) {
  int64_t size = 0;
  PSTREAM_TYPE* stream = open_po_file(name, size);
  if (stream == nullptr) return false;
  bool ok = read_po_stream(name, stream, size, take);
  pstream_close(stream);
  return ok;
}

// Each part of an open PO file read at its own offset, through a buffer of
// each thread's own.
PO_SOURCE_TYPE po_stream_source(PSTREAM_TYPE* stream) {
  return [stream](int64_t from, int64_t to,
                  const std::function<void(std::string_view)>& take) {
    // Not zeroed first: the reads fill what is used of it.
    thread_local std::unique_ptr<char[]> buffer(
        new char[static_cast<size_t>(po_read_piece)]);
    for (int64_t at = from; at < to;) {
      auto wanted = static_cast<int32_t>(std::min(to - at, po_read_piece));
      if (pstream_read_at(stream, at, buffer.get(), wanted) != wanted) {
        return false;
      }
      take(std::string_view(buffer.get(), static_cast<size_t>(wanted)));
      at += wanted;
    }
    return true;
  };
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
    same = same || pfile_ops()->same_file(handle, host_other.c_str()) == 1;
  }
  pfile_ops()->close(handle);
  return same;
}

}  // namespace

bool read_po_entries(const std::string& name, PO_FILE_TYPE& po) {
  int64_t size = 0;
  PSTREAM_TYPE* stream = open_po_file(name, size);
  if (stream == nullptr) return false;
  std::vector<RSC_FAULT_TYPE> errors;
  bool sound = read_po(size, pwork_parts(static_cast<size_t>(size)),
                       po_stream_source(stream), po, errors);
  pstream_close(stream);
  if (!sound && errors.empty()) {
    report("%s: cannot be read", name.c_str());
    return false;
  }
  for (const RSC_FAULT_TYPE& error : errors) {
    report("%s:%d:%d: %s", name.c_str(), error.line, error.column,
           error.message.c_str());
  }
  return sound;
}

// ---- po export ------------------------------------------------------------

int run_po_export(const RSCTOOL_ARGS_TYPE& args) {
  const std::string& out_name = args.positional[0];
  bool translated = args.has(OPT_TRANSLATION);
  if (is_resource_or_backup(out_name, args.file_name)) {
    report("%s is the resource file or its backup; nothing written",
           out_name.c_str());
    return exit_failure;
  }
  if (path_exists(out_name) && !args.has(OPT_FORCE)) {
    report("%s already exists; --force replaces it", out_name.c_str());
    return exit_failure;
  }
  RESOURCE_TYPE resource;
  RSC_FAULT_TYPE failure;
  if (!resource.open(args.file_name, false, failure)) {
    report_fault(failure);
    return exit_failure;
  }
  RESOURCE_TYPE other;
  std::map<std::string, int32_t> other_positions;
  if (translated) {
    if (!other.open(args.translation, false, failure)) {
      report_fault(failure);
      return exit_failure;
    }
    std::vector<std::string> contexts = contexts_of(other);
    for (size_t i = 0; i < contexts.size(); ++i) {
      other_positions[contexts[i]] = static_cast<int32_t>(i);
    }
  }
  NEW_FILE_TYPE out(out_name, true);
  if (!out.open()) return exit_failure;
  PO_HEADER_INFO_TYPE info{base_name(args.file_name), header_date(),
                           rsctool_version_text, !translated};
  out.write(write_po_entry(po_header_entry(info)));
  const RSC_TYPE& rsc = *resource.rsc;
  std::vector<std::string> contexts = contexts_of(resource);
  std::map<int16_t, int32_t> seen;
  int32_t with_translation = 0;
  int32_t fuzzy = 0;
  std::string record;
  std::string other_record;
  for (int32_t i = 0; i < static_cast<int32_t>(contexts.size()); ++i) {
    if (!resource.read_text(i, record, args.file_name, failure)) {
      report_fault(failure);
      return exit_failure;
    }
    const std::string* translation = nullptr;
    auto found = other_positions.find(contexts[i]);
    if (found != other_positions.end()) {
      if (!other.read_text(found->second, other_record, args.translation,
                           failure)) {
        report_fault(failure);
        return exit_failure;
      }
      translation = &other_record;
      other_positions.erase(found);
    }
    int16_t text_index = rsc.entries[i].text_index;
    PO_ENTRY_TYPE entry =
        po_text_entry(text_index, ++seen[text_index], i, record, translation);
    with_translation += !entry.msgstr[0].text.empty();
    fuzzy += entry.is_fuzzy();
    out.write(write_po_entry(entry));
  }
  if (!out.commit()) return exit_failure;
  out_printf("Exported %zu texts of %s to %s", contexts.size(),
             args.file_name.c_str(), out_name.c_str());
  if (translated) {
    out_printf(" (%d with their text in %s, %d of them marked fuzzy)",
               with_translation, args.translation.c_str(), fuzzy);
  }
  out_printf("\n");
  if (!other_positions.empty()) {
    report("warning: %zu texts of %s have no text in %s and are not exported",
           other_positions.size(), args.translation.c_str(),
           args.file_name.c_str());
  }
  return exit_success;
}

// ---- po import ------------------------------------------------------------

namespace {

// One translated entry that passed every check.
struct TRANSLATED_TYPE {
  size_t entry;  // in the PO file
  int32_t position;
  std::string context;
  std::string record;
  uint64_t checksum = 0;  // of the record
  PO_OUTCOME_TYPE outcome = PO_CONFLICT;
  std::string current;      // with --show only
  RSC_FAULT_TYPE refusal;   // why the encoder refused the msgstr, if it did
  bool unread = false;      // its current text could not be read
  bool read_first = false;  // short: its current text read beforehand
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
  pwork_run(parts, [&](size_t part) {
    for (size_t i = part * count / parts; i < (part + 1) * count / parts; ++i) {
      work(i);
    }
    return true;
  });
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
  std::string bytes;
  bool bytes_read = false;

  PO_IMPORT_TYPE(const RSCTOOL_ARGS_TYPE& args, const std::string& po_name)
      : args(args), po_name(po_name) {}

  // The file's bytes, read again only to place a fault inside a string.
  const std::string& file_bytes() {
    if (!bytes_read) {
      bytes_read = true;
      read_po_file(po_name,
                   [this](std::string_view piece) { bytes.append(piece); });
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
  bool settle_conflicts();
  void print_plan(size_t changes) const;
  bool write_record();
};

bool PO_IMPORT_TYPE::read_po() {
  if (!read_po_entries(po_name, po)) return false;
  if (!po.entries.empty() && po.entries[0].is_header() &&
      !po_header_is_utf8(po.entries[0])) {
    report(
        "%s:%d:%d: the file declares %s; only UTF-8 is read (msgconv "
        "--to-code=UTF-8 converts it)",
        po_name.c_str(), po.entries[0].msgid.keyword.line,
        po.entries[0].msgid.keyword.column,
        po_header_field(po.entries[0], "Content-Type").c_str());
    return false;
  }
  return true;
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
  std::vector<std::string> contexts = contexts_of(resource);
  std::map<std::string, int32_t> positions;
  for (size_t i = 0; i < contexts.size(); ++i) {
    positions[contexts[i]] = static_cast<int32_t>(i);
  }
  std::map<std::string, int32_t> first_line;
  size_t translation_bytes = 0;
  for (size_t k = 0; k < po.entries.size(); ++k) {
    const PO_ENTRY_TYPE& entry = po.entries[k];
    if (entry.obsolete) {
      ++obsolete;
      continue;
    }
    if (k == 0 && entry.is_header()) continue;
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
    if (!po_record_of_text(msgstr, text.record, text.refusal)) return;
    text.refusal = RSC_FAULT_TYPE();
    text.checksum = text_checksum(text.record);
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
    if (text.refusal.message.empty()) {
      encoded.push_back(std::move(text));
      continue;
    }
    const PO_STRING_TYPE& msgstr = po.entries[text.entry].msgstr[0];
    PO_PLACE_TYPE place = msgstr.keyword;
    if (text.refusal.line > 0) {
      place = po_place_of(
          file_bytes(), msgstr,
          po_text_offset(msgstr.text, text.refusal.line, text.refusal.column));
    }
    fault(place, text.refusal.message);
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
  auto found = record.find(text.context);
  const uint64_t* last = found == record.end() ? nullptr : &found->second;
  text.outcome =
      po_outcome(po.entries[text.entry].msgid.text, text.record, current, last);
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

// A conflict is a text that differs from the source this translation was
// made from and from what the last import wrote: someone changed it. It is
// listed, and only --on-conflict lets the import go on.
bool PO_IMPORT_TYPE::settle_conflicts() {
  size_t conflicts = 0;
  for (TRANSLATED_TYPE& text : translated) {
    if (text.outcome != PO_CONFLICT) continue;
    ++conflicts;
    const PO_ENTRY_TYPE& entry = po.entries[text.entry];
    if (args.on_conflict.empty()) {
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
    } else {
      text.outcome = args.on_conflict == "replace" ? PO_APPLY : PO_KEPT;
    }
  }
  if (conflicts > 0 && args.on_conflict.empty()) {
    report(
        "%zu conflict%s; nothing changed. --on-conflict keep keeps the "
        "file's texts, --on-conflict replace takes the translations",
        conflicts, conflicts == 1 ? "" : "s");
    return false;
  }
  return true;
}

void PO_IMPORT_TYPE::print_plan(size_t changes) const {
  int32_t already = 0;
  int32_t kept = 0;
  for (const TRANSLATED_TYPE& text : translated) {
    already += text.outcome == PO_ALREADY;
    kept += text.outcome == PO_KEPT;
  }
  if (args.has(OPT_SHOW)) {
    for (const TRANSLATED_TYPE& text : translated) {
      if (text.outcome != PO_APPLY) continue;
      out_printf("%s", unified_line_diff(po_text_of_record(text.current),
                                         po_text_of_record(text.record),
                                         args.file_name + " " + text.context,
                                         po_name + " " + text.context,
                                         pout_is_terminal())
                           .c_str());
    }
  }
  out_printf(
      "%zu text%s change%s, %d already translated, %d kept as changed in "
      "the file; skipped: %d untranslated, %d fuzzy, %d obsolete\n",
      changes, changes == 1 ? "" : "s", changes == 1 ? "s" : "", already, kept,
      untranslated, fuzzy, obsolete);
}

// The checksum of every text that now holds its translation, so that the
// next import of an updated translation can replace it without asking.
bool PO_IMPORT_TYPE::write_record() {
  PO_RECORD_TYPE updated = record;
  for (const TRANSLATED_TYPE& text : translated) {
    if (text.outcome == PO_APPLY || text.outcome == PO_ALREADY) {
      updated[text.context] = text.checksum;
    }
  }
  if (record_found && updated == record) return true;
  // Not synced: a record lost at a power cut makes the next import ask
  // (conflicts), never overwrite.
  NEW_FILE_TYPE out(po_record_name(args.file_name), false);
  if (!out.open()) return false;
  out.write(write_po_record(updated));
  return out.commit();
}

}  // namespace

int run_po_import(const RSCTOOL_ARGS_TYPE& args) {
  PO_IMPORT_TYPE job(args, args.positional[0]);
  bool dry_run = args.has(OPT_DRY_RUN);
  if (!job.read_po()) {
    report("nothing changed");
    return exit_failure;
  }
  // Held from reading the texts to the commit, so that no other run's
  // change comes between the plan and the rebuild.
  RSC_FAULT_TYPE failure;
  if (!job.resource.open(args.file_name, !dry_run, failure)) {
    report_fault(failure);
    return exit_failure;
  }
  if (!job.read_record() || !job.check_entries()) {
    report("nothing changed");
    return exit_failure;
  }
  if (!job.report_current_texts() || !job.settle_conflicts()) {
    return exit_failure;
  }
  std::vector<RSC_CHANGE_TYPE> changes;
  for (const TRANSLATED_TYPE& text : job.translated) {
    if (text.outcome != PO_APPLY) continue;
    int16_t index = 0;
    int32_t occurrence = 0;
    parse_po_context(text.context, index, occurrence);
    if (occurrence >= 2) {
      const PO_PLACE_TYPE& place = job.po.entries[text.entry].msgctxt.keyword;
      report(
          "%s:%d:%d: text %s: the rebuild changes only the first entry of "
          "a text index; nothing changed",
          job.po_name.c_str(), place.line, place.column, text.context.c_str());
      return exit_failure;
    }
    RSC_CHANGE_TYPE change;
    change.text_index = index;
    change.record = text.record.data();
    change.length = static_cast<uint32_t>(text.record.size());
    changes.push_back(change);
  }
  job.print_plan(changes.size());
  if (dry_run) return exit_success;
  if (changes.empty()) {
    out_printf("Nothing to change.\n");
  } else {
    if (!args.has(OPT_YES) && !confirm_rebuild(args.file_name)) {
      report("nothing changed");
      return exit_failure;
    }
    if (!commit_changes(job.resource, args.file_name, changes)) {
      return exit_failure;
    }
  }
  if (!job.write_record()) {
    report(
        "warning: without the import record, a later import lists the "
        "texts of this one as conflicts");
  }
  return exit_success;
}
