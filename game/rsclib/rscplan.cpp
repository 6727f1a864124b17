#include "game/rsclib/rscplan.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "game/COMMON/merngen.h"
#include "game/COMMON/rscformat.h"
#include "game/rsclib/rscsum.h"

namespace {

// The first line of every manifest; the number changes only with its form.
constexpr const char* manifest_signature = "rsctool manifest 1";
// A negative text index is named by this offset plus the index, so that
// names sort as the signed numbers do.
constexpr int32_t negative_name_offset = 32768;

std::vector<std::string> split_fields(const std::string& line,
                                      std::vector<int32_t>& columns) {
  std::vector<std::string> fields;
  columns.clear();
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size()) break;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    fields.push_back(line.substr(start, pos - start));
    columns.push_back(static_cast<int32_t>(start) + 1);
  }
  return fields;
}

bool parse_text_index(const std::string& field, int16_t& value) {
  size_t pos = field[0] == '-' ? 1 : 0;
  if (pos >= field.size() || field.size() - pos > 5) return false;
  int32_t number = 0;
  for (; pos < field.size(); ++pos) {
    if (field[pos] < '0' || field[pos] > '9') return false;
    number = number * 10 + (field[pos] - '0');
  }
  if (field[0] == '-') number = -number;
  if (number < INT16_MIN || number > INT16_MAX) return false;
  value = static_cast<int16_t>(number);
  return true;
}

// A text's file must lie in the directory itself.
bool is_plain_file_name(const std::string& name) {
  return name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

bool fail_at(RSC_FAULT_TYPE& error, int32_t line, int32_t column,
             const std::string& message) {
  error.line = line;
  error.column = column;
  error.message = message;
  return false;
}

struct MANIFEST_READER_TYPE {
  MANIFEST_TYPE& manifest;
  RSC_FAULT_TYPE& error;
  bool seen_form = false;
  bool seen_charset = false;
  bool seen_end = false;

  bool take_line(const std::vector<std::string>& fields,
                 const std::vector<int32_t>& columns, int32_t line);
};

bool MANIFEST_READER_TYPE::take_line(const std::vector<std::string>& fields,
                                     const std::vector<int32_t>& columns,
                                     int32_t line) {
  const std::string& key = fields[0];
  if (seen_end) {
    return fail_at(error, line, columns[0],
                   "nothing may follow the end marker's line");
  }
  if (key == "exported") {
    if (!seen_form || !seen_charset || !manifest.texts.empty() ||
        manifest.has_exported) {
      return fail_at(error, line, columns[0],
                     "the \"exported\" line comes once, after the settings "
                     "and before the texts");
    }
    for (size_t k = 1; k < fields.size(); ++k) {
      int16_t text_index = 0;
      if (!parse_text_index(fields[k], text_index)) {
        return fail_at(error, line, columns[k],
                       "\"" + fields[k] + "\" is no text index");
      }
      manifest.exported.push_back(text_index);
    }
    manifest.has_exported = true;
    return true;
  }
  bool text_line = key != "end" && key != "form" && key != "charset";
  if (fields.size() != 2 && !(text_line && fields.size() == 4)) {
    return fail_at(error, line, columns[0],
                   "expected two fields: a text index and its file (and "
                   "its two checksums), \"end\" and a text index, or a "
                   "setting and its value");
  }
  const std::string& value = fields[1];
  if (key == "form" || key == "charset") {
    if (!manifest.texts.empty()) {
      return fail_at(error, line, columns[0],
                     "settings must come before the texts");
    }
    if (key == "form") {
      if (value != "lossless" && value != "plain") {
        return fail_at(error, line, columns[1],
                       "the form is \"lossless\" or \"plain\"");
      }
      manifest.lossless = value == "lossless";
      seen_form = true;
    } else {
      if (value != "raw" && value != "cp437") {
        return fail_at(error, line, columns[1],
                       "the charset is \"raw\" or \"cp437\"");
      }
      manifest.charset = value == "raw" ? CHARSET_RAW : CHARSET_CP437;
      seen_charset = true;
    }
    return true;
  }
  if (!seen_form || !seen_charset) {
    return fail_at(error, line, columns[0],
                   "the \"form\" and \"charset\" lines must come first");
  }
  bool is_end = key == "end";
  const std::string& number = is_end ? value : key;
  int16_t text_index = 0;
  if (!parse_text_index(number, text_index)) {
    return fail_at(error, line, columns[is_end ? 1 : 0],
                   "\"" + number +
                       "\" is no text index (a whole number from -32768 to "
                       "32767)");
  }
  if (is_end) {
    manifest.end_marker = text_index;
    seen_end = true;
    return true;
  }
  if (!is_plain_file_name(value)) {
    return fail_at(error, line, columns[1],
                   "\"" + value + "\" is no file name inside the directory");
  }
  MANIFEST_TEXT_TYPE text{text_index, value, line};
  if (fields.size() == 4) {
    for (size_t k : {size_t{2}, size_t{3}}) {
      uint64_t& checksum = k == 2 ? text.exported_checksum : text.file_checksum;
      if (!parse_checksum_hex(fields[k], checksum)) {
        return fail_at(error, line, columns[k],
                       "\"" + fields[k] + "\" is no checksum (16 hex digits)");
      }
    }
    text.has_checksums = true;
  }
  manifest.texts.push_back(text);
  return true;
}

// Applies the steps by the rebuild's own function: PLAN_FOUND, the
// rebuild's refusal, or PLAN_ORDER_UNREACHABLE when the result is not the
// wanted index.
PLAN_RESULT_TYPE try_steps(const std::vector<int16_t>& current,
                           const std::vector<WANTED_ENTRY_TYPE>& wanted,
                           std::vector<PLAN_STEP_TYPE>& steps) {
  // The rules look at no record's bytes, only at whether there is one.
  static const char some_record = 0;
  std::vector<RSC_CHANGE_TYPE> changes;
  for (const PLAN_STEP_TYPE& step : steps) {
    RSC_CHANGE_TYPE change;
    change.text_index = step.text_index;
    change.record = step.wanted < 0 ? nullptr : &some_record;
    changes.push_back(change);
  }
  std::vector<RSC_PLACED_TYPE> placed;
  std::vector<bool> inserted;
  int16_t code = rsc_apply_changes(current, changes.data(), changes.size(),
                                   placed, &inserted);
  if (code != MERN_OK) return {PLAN_REBUILD_REFUSED, code};
  for (size_t c = 0; c < steps.size(); ++c) steps[c].inserted = inserted[c];
  if (placed.size() != wanted.size()) return {PLAN_ORDER_UNREACHABLE, MERN_OK};
  for (size_t k = 0; k < placed.size(); ++k) {
    const WANTED_ENTRY_TYPE& entry = wanted[k];
    bool same_text =
        placed[k].old_position < 0
            ? steps[static_cast<size_t>(placed[k].change)].wanted ==
                  static_cast<int32_t>(k)
            : placed[k].old_position == entry.current && !entry.changed;
    if (placed[k].text_index != entry.text_index || !same_text) {
      return {PLAN_ORDER_UNREACHABLE, MERN_OK};
    }
  }
  return {PLAN_FOUND, MERN_OK};
}

// The steps that keep the shared start and the last entries in place.
bool keep_steps(const std::vector<int16_t>& current,
                const std::vector<WANTED_ENTRY_TYPE>& wanted,
                std::vector<PLAN_STEP_TYPE>& steps) {
  size_t count = wanted.size();
  size_t tail = std::min<size_t>(2, count);
  size_t tail_start = count - tail;
  int32_t previous = -1;
  for (size_t j = tail_start; j < count; ++j) {
    if (wanted[j].current <= previous) return false;
    previous = wanted[j].current;
  }
  int32_t tail_first = tail > 0 ? wanted[tail_start].current
                                : static_cast<int32_t>(current.size());
  size_t prefix = 0;
  previous = -1;
  while (prefix < tail_start && wanted[prefix].current > previous &&
         wanted[prefix].current < tail_first) {
    previous = wanted[prefix].current;
    ++prefix;
  }
  std::vector<bool> stays(current.size(), false);
  for (size_t j = 0; j < count; ++j) {
    if (j < prefix || j >= tail_start) {
      stays[static_cast<size_t>(wanted[j].current)] = true;
    }
  }
  for (size_t i = 0; i < current.size(); ++i) {
    if (!stays[i]) steps.push_back({current[i], -1, false});
  }
  for (size_t j = 0; j < count; ++j) {
    bool kept = j < prefix || j >= tail_start;
    if (kept && wanted[j].changed) {
      steps.push_back({wanted[j].text_index, static_cast<int32_t>(j), false});
    }
  }
  for (size_t j = prefix; j < tail_start; ++j) {
    steps.push_back({wanted[j].text_index, static_cast<int32_t>(j), false});
  }
  return true;
}

// The steps that insert every wanted entry anew: the last two first, while
// two current entries still stand for the insertion to go before, then the
// rest in order in front of them.
void rearrange_steps(const std::vector<int16_t>& current,
                     const std::vector<WANTED_ENTRY_TYPE>& wanted,
                     std::vector<PLAN_STEP_TYPE>& steps) {
  size_t count = wanted.size();
  size_t tail_start = count - std::min<size_t>(2, count);
  std::set<int16_t> tail_indexes;
  for (size_t j = tail_start; j < count; ++j) {
    tail_indexes.insert(wanted[j].text_index);
  }
  std::vector<int16_t> rest;
  for (int16_t text_index : current) {
    if (tail_indexes.count(text_index) != 0) {
      steps.push_back({text_index, -1, false});
    } else {
      rest.push_back(text_index);
    }
  }
  size_t standing = std::min<size_t>(2, rest.size());
  for (size_t i = 0; i + standing < rest.size(); ++i) {
    steps.push_back({rest[i], -1, false});
  }
  for (size_t j = tail_start; j < count; ++j) {
    steps.push_back({wanted[j].text_index, static_cast<int32_t>(j), false});
  }
  for (size_t i = rest.size() - standing; i < rest.size(); ++i) {
    steps.push_back({rest[i], -1, false});
  }
  for (size_t j = 0; j < tail_start; ++j) {
    steps.push_back({wanted[j].text_index, static_cast<int32_t>(j), false});
  }
}

}  // namespace

std::string write_manifest(const MANIFEST_TYPE& manifest) {
  std::string out = manifest_signature;
  out += "\n";
  out += manifest.lossless ? "form lossless\n" : "form plain\n";
  out +=
      manifest.charset == CHARSET_CP437 ? "charset cp437\n" : "charset raw\n";
  out +=
      "# One line per entry of the index, in file order: the text index and "
      "the\n# file that holds its text; the end marker's line comes last.\n"
      "# The checksums tell an import what the export saw; a line without "
      "them\n# is imported as it stands.\n";
  if (manifest.has_exported) {
    out += "exported";
    for (int16_t text_index : manifest.exported) {
      out += " " + std::to_string(text_index);
    }
    out += "\n";
  }
  for (const MANIFEST_TEXT_TYPE& text : manifest.texts) {
    out += std::to_string(text.text_index) + " " + text.file_name;
    if (text.has_checksums) {
      out += " " + checksum_hex(text.exported_checksum) + " " +
             checksum_hex(text.file_checksum);
    }
    out += "\n";
  }
  out += "end " + std::to_string(manifest.end_marker) + "\n";
  return out;
}

bool parse_manifest(const std::string& bytes, MANIFEST_TYPE& manifest,
                    RSC_FAULT_TYPE& error) {
  manifest = MANIFEST_TYPE{};
  MANIFEST_READER_TYPE reader{manifest, error};
  bool seen_signature = false;
  int32_t line = 0;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string text = bytes.substr(pos, end - pos);
    pos = end + 1;
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<int32_t> columns;
    std::vector<std::string> fields = split_fields(text, columns);
    if (fields.empty() || fields[0][0] == '#') continue;
    if (!seen_signature) {
      if (text != manifest_signature) {
        return fail_at(
            error, line, 1,
            std::string("not a manifest: the first line must be \"") +
                manifest_signature + "\"");
      }
      seen_signature = true;
      continue;
    }
    if (!reader.take_line(fields, columns, line)) return false;
  }
  if (!seen_signature) {
    return fail_at(error, line + 1, 1, "the manifest is empty");
  }
  if (!reader.seen_end) {
    return fail_at(error, line + 1, 1,
                   "the end marker's line (\"end\" and its text index) is "
                   "missing");
  }
  return true;
}

std::string export_file_name(int16_t text_index, int32_t occurrence) {
  char name[48];
  if (text_index >= 0) {
    std::snprintf(name, sizeof name, "%05d", text_index);
  } else {
    std::snprintf(name, sizeof name, ",%05d=%d",
                  negative_name_offset + text_index, text_index);
  }
  std::string result = name;
  if (occurrence >= 2) {
    std::snprintf(name, sizeof name, "_%04d", occurrence);
    result += name;
  }
  return result + ".txt";
}

std::vector<int32_t> pair_entries(const std::vector<int16_t>& current,
                                  const std::vector<int16_t>& wanted) {
  std::map<int16_t, std::vector<int32_t>> positions;
  for (size_t i = 0; i < current.size(); ++i) {
    positions[current[i]].push_back(static_cast<int32_t>(i));
  }
  std::map<int16_t, size_t> used;
  std::vector<int32_t> pairs;
  for (int16_t text_index : wanted) {
    size_t& next = used[text_index];
    auto found = positions.find(text_index);
    if (found != positions.end() && next < found->second.size()) {
      pairs.push_back(found->second[next]);
    } else {
      pairs.push_back(-1);
    }
    ++next;
  }
  return pairs;
}

bool plan_steps(const std::vector<int16_t>& current,
                const std::vector<WANTED_ENTRY_TYPE>& wanted, bool rearrange,
                std::vector<PLAN_STEP_TYPE>& steps, PLAN_RESULT_TYPE& result) {
  steps.clear();
  if (rearrange) {
    rearrange_steps(current, wanted, steps);
  } else if (!keep_steps(current, wanted, steps)) {
    result = {PLAN_ORDER_UNREACHABLE, MERN_OK};
    return false;
  }
  result = try_steps(current, wanted, steps);
  return result.outcome == PLAN_FOUND;
}
