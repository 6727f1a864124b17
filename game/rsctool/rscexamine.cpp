/*
 * Examines resource files for three commands: a listing of the entries, a check of the structure,
 * and a comparison of two files text by text. The first two work on the raw index from open_index,
 * so they can still show a file whose structure has problems; the comparison opens both files as a
 * RESOURCE_TYPE and reads whole texts. Findings go to standard output, while warnings and faults
 * go through the report functions. The exit statuses differ: the listing succeeds despite
 * problems, the check fails on them, and the comparison keeps "different" apart from "could not
 * read".
 */
#include "game/rsctool/rscexamine.h"

#include <map>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsclib/rsclinediff.h"
#include "game/rsclib/rscplan.h"
#include "game/rsclib/rscresource.h"
#include "game/rsclib/rscstructure.h"
#include "game/rsclib/rsctext.h"
#include "game/rsclib/rsctextread.h"
#include "platform/pconsole.h"

namespace {

// list reads this much of each text for its preview, and shows this many
// decoded characters of it.
constexpr int32_t preview_bytes = 48;
constexpr size_t preview_chars = 40;

// occurrence counts from 1 within one text index. The first gets no suffix, so labels run "8751",
// "8751 (entry 2)", "8751 (entry 3)".
std::string entry_label(int16_t text_index, int32_t occurrence) {
  std::string label = std::to_string(text_index);
  if (occurrence >= 2) label += " (entry " + std::to_string(occurrence) + ")";
  return label;
}

// The file's index as it stands, under a shared lock: the lock's stream,
// or null after reporting why not.
PSTREAM_TYPE* open_index(const std::string& file_name, RSC_LOCK_TYPE& lock,
                         RSC_RAW_INDEX_TYPE& index) {
  RSC_FAULT_TYPE fault;
  PSTREAM_TYPE* stream =
      open_raw_index(file_name, lock, index, fault, report_waiting);
  if (stream == nullptr) report_fault(fault);
  return stream;
}

}  // namespace

int run_list(const RSCTOOL_ARGS_TYPE& args) {
  // Declared here and not inside open_index because the stream belongs to the lock, which has to
  // live until the last read.
  RSC_LOCK_TYPE lock;
  RSC_RAW_INDEX_TYPE index;
  PSTREAM_TYPE* stream = open_index(args.file_name, lock, index);
  if (stream == nullptr) return exit_failure;
  bool json = args.has(OPT_JSON);
  if (json) {
    out_printf("[");
  } else {
    out_printf("%8s  %6s  %10s  %8s  %s\n", "position", "index", "offset",
               "size", "text");
  }
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const RSC_ENTRY_TYPE& entry = index.entries[i];
    // Found by the count the header declares and not by being last: with 3 declared entries it is
    // position 2, even if the index holds more.
    bool end_marker = static_cast<int32_t>(i) == index.declared_entries - 1;
    bool has_next = i + 1 < index.entries.size();
    // An entry stores no size, so it is the distance to the next offset: 100 and 148 give 48.
    // Widening the first operand widens the subtraction, so the wild offsets of a damaged index
    // cannot overflow it.
    long long size =
        has_next
            ? static_cast<long long>(index.entries[i + 1].offset) - entry.offset
            : 0;
    std::string decoded =
        plain_decode(read_text_start(stream, index, i, preview_bytes));
    // Must be worked out before the resize, after which the length no longer tells. The second
    // test covers bytes that were never read: a text of 60 bytes is cut even if its first 48
    // decode to few characters.
    bool cut = decoded.size() > preview_chars || size > preview_bytes;
    if (decoded.size() > preview_chars) decoded.resize(preview_chars);
    if (json) {
      // The comma is printed before each object except the first, so the last one needs no special
      // case.
      out_printf(
          "%s\n  {\"position\": %zu, \"text_index\": %d, "
          "\"offset\": %d, ",
          i == 0 ? "" : ",", i, entry.text_index, entry.offset);
      // Both cases lack a usable size and print null; the end_marker field tells them apart. The
      // table shows "-" for the marker and "?" for an entry with nothing after it.
      if (end_marker || !has_next) {
        out_printf("\"size\": null, \"end_marker\": %s, \"start\": null}",
                   end_marker ? "true" : "false");
      } else {
        out_printf("\"size\": %lld, \"end_marker\": false, \"start\": \"%s\"}",
                   size, json_text(decoded, args.charset).c_str());
      }
    } else if (end_marker) {
      out_printf("%8zu  %6d  %10d  %8s  (end marker)\n", i, entry.text_index,
                 entry.offset, "-");
    } else if (!has_next) {
      out_printf("%8zu  %6d  %10d  %8s\n", i, entry.text_index, entry.offset,
                 "?");
    } else {
      out_printf("%8zu  %6d  %10d  %8lld  %s%s\n", i, entry.text_index,
                 entry.offset, size,
                 preview_text(decoded, args.charset).c_str(), cut ? "..." : "");
    }
  }
  if (json) out_printf("\n]\n");
  size_t problems = check_structure(index).size();
  if (problems > 0) {
    // Goes to standard error, so the JSON on standard output stays parseable.
    report("warning: %s has %zu structural problem%s; see 'rsctool verify'",
           args.file_name.c_str(), problems, problems == 1 ? "" : "s");
  }
  return exit_success;
}

int run_verify(const RSCTOOL_ARGS_TYPE& args) {
  RSC_LOCK_TYPE lock;
  RSC_RAW_INDEX_TYPE index;
  PSTREAM_TYPE* stream = open_index(args.file_name, lock, index);
  if (stream == nullptr) return exit_failure;
  std::vector<RSC_PROBLEM_TYPE> problems = check_structure(index);
  const char* file = args.file_name.c_str();
  for (const RSC_PROBLEM_TYPE& problem : problems) {
    // A negative entry marks a problem of the header. It must not reach the other branch, which
    // uses the number as an index into entries.
    if (problem.entry < 0) {
      out_printf("%s: header, byte %d: %s\n", file, problem.byte,
                 problem.message.c_str());
    } else {
      out_printf("%s: entry %d (text index %d), byte %d: %s\n", file,
                 problem.entry,
                 index.entries[static_cast<size_t>(problem.entry)].text_index,
                 problem.byte, problem.message.c_str());
    }
  }
  if (problems.empty()) {
    out_printf("%s: sound: %zu entries, %lld bytes\n", file,
               index.entries.size(), static_cast<long long>(index.file_size));
    return exit_success;
  }
  out_printf("%s: %zu problem%s\n", file, problems.size(),
             problems.size() == 1 ? "" : "s");
  return exit_failure;
}

int run_diff(const RSCTOOL_ARGS_TYPE& args) {
  const std::string& other_name = args.positional[0];
  RESOURCE_TYPE mine;
  RESOURCE_TYPE other;
  RSC_FAULT_TYPE fault;
  // The second file is not opened once the first has failed, so fault describes the failure that
  // stopped the run.
  if (!mine.open(args.file_name, false, fault, report_waiting) ||
      !other.open(other_name, false, fault, report_waiting)) {
    report_fault(fault);
    return exit_trouble;
  }
  std::vector<int16_t> my_texts = mine.text_indexes();
  std::vector<int16_t> other_texts = other.text_indexes();
  // The last index is the end marker's. It is set aside so that it is not paired as a text, and
  // compared on its own further down.
  int16_t my_end = my_texts.back();
  int16_t other_end = other_texts.back();
  my_texts.pop_back();
  other_texts.pop_back();
  std::vector<int32_t> pairs = pair_entries(my_texts, other_texts);
  // The inverse of pairs, which holds for each text of the other file its position in mine, or a
  // negative number for none. Pairs of {1, -1, 0} give partners of {2, 0}.
  std::vector<int32_t> partner(my_texts.size(), -1);
  for (size_t j = 0; j < pairs.size(); ++j) {
    if (pairs[j] >= 0) {
      partner[static_cast<size_t>(pairs[j])] = static_cast<int32_t>(j);
    }
  }
  int differences = 0;
  std::map<int16_t, int32_t> seen;
  std::string my_bytes;
  std::string other_bytes;
  for (size_t i = 0; i < my_texts.size(); ++i) {
    // The increment comes first, so the first entry of an index counts as 1, as entry_label
    // expects.
    std::string label = entry_label(my_texts[i], ++seen[my_texts[i]]);
    if (partner[i] < 0) {
      out_printf("%s: only in %s\n", label.c_str(), args.file_name.c_str());
      ++differences;
      continue;
    }
    if (!mine.read_text(static_cast<int32_t>(i), my_bytes, args.file_name,
                        fault) ||
        !other.read_text(partner[i], other_bytes, other_name, fault)) {
      report_fault(fault);
      return exit_trouble;
    }
    if (my_bytes != other_bytes) {
      out_printf("%s: texts differ\n", label.c_str());
      ++differences;
      if (args.has(OPT_TEXT)) {
        // The lines in the lossless form, so that every code shows.
        out_printf("%s", unified_line_diff(
                             lossless_export(my_bytes, args.charset),
                             lossless_export(other_bytes, args.charset),
                             args.file_name + " " + label,
                             other_name + " " + label, pout_is_terminal())
                             .c_str());
      }
    }
  }
  // The second pass labels the other file's texts, so its counts start again. It prints only texts
  // without a partner; pairs were compared above.
  seen.clear();
  int32_t last_partner = -1;
  bool same_order = true;
  for (size_t j = 0; j < other_texts.size(); ++j) {
    std::string label = entry_label(other_texts[j], ++seen[other_texts[j]]);
    if (pairs[j] < 0) {
      out_printf("%s: only in %s\n", label.c_str(), other_name.c_str());
      ++differences;
      continue;
    }
    // Shared texts stand in the same order while their positions in mine keep rising: {0, 2, 1}
    // breaks it at the 1. Unpaired texts are skipped above, so an added text alone is no change of
    // order.
    if (pairs[j] < last_partner) same_order = false;
    last_partner = pairs[j];
  }
  if (my_end != other_end) {
    out_printf("end marker: %d in %s, %d in %s\n", my_end,
               args.file_name.c_str(), other_end, other_name.c_str());
    ++differences;
  }
  if (!same_order) {
    out_printf("the texts the two files share stand in a different order\n");
    // Counts once however many texts moved, which is enough to change the exit status.
    ++differences;
  }
  if (differences == 0) {
    out_printf("%s and %s hold the same texts\n", args.file_name.c_str(),
               other_name.c_str());
    return exit_success;
  }
  return exit_failure;
}
