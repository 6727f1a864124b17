/*
 * Converts between the game's text records and the entries of a PO file. Texts pass through the
 * lossless export and import, which work on whole files, so a final line end is taken off on the
 * way out and added on the way in. A text's index and occurrence become its msgctxt, which
 * parse_po_context accepts only in the form po_context writes. Further functions build and read
 * the PO header and turn a fault's line and column into a byte offset.
 */
#include "game/rsclib/rscpotext.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "game/COMMON/mernfile1.h"
#include "game/COMMON/rscformat.h"
#include "game/rsclib/rscchars.h"
#include "game/rsclib/rscpoparse.h"
#include "game/rsclib/rscprintf.h"
#include "game/rsclib/rsctext.h"

namespace {

// The highest occurrence a msgctxt may name: no file holds more entries.
constexpr int32_t max_occurrence = rsc_max_file_entries;

}  // namespace

// Matches the name, in its exact case, only at the start of a line, so a name inside another
// field's value is not found. A missing field and an empty one both give "".
std::string po_header_field(const PO_ENTRY_TYPE& header, const char* name) {
  if (header.msgstr.empty()) return "";
  const std::string& text = header.msgstr[0].text;
  std::string key = std::string(name) + ":";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, key.size(), key) == 0) {
      size_t value = start + key.size();
      while (value < end && po_is_blank(text[value])) ++value;
      return text.substr(value, end - value);
    }
    start = end + 1;
  }
  return "";
}

bool po_header_is_utf8(const PO_ENTRY_TYPE& header) {
  std::string type = ascii_lower_case(po_header_field(header, "Content-Type"));
  size_t at = type.find("charset=");
  // A header that names no charset is taken as UTF-8.
  if (at == std::string::npos) return true;
  std::string charset = type.substr(at + 8);
  // Cuts off any parameter after the charset: "utf-8; x=1" becomes "utf-8". The type is already in
  // lower case, so "UTF-8" matches as well.
  size_t end = charset.find_first_of("; \t");
  if (end != std::string::npos) charset.resize(end);
  return charset == "utf-8" || charset == "utf8" || charset == "ascii" ||
         charset == "us-ascii";
}

PO_ENTRY_TYPE po_header_entry(const PO_HEADER_INFO_TYPE& info) {
  PO_ENTRY_TYPE header;
  header.translator_comments.push_back(" The texts of " + info.project + ".");
  std::string revision = info.date;
  std::string translator;
  std::string team;
  if (info.template_file) {
    // The placeholders that the translators' tools fill in.
    header.flags.push_back("fuzzy");
    revision = "YEAR-MO-DA HO:MI+ZONE";
    translator = "FULL NAME <EMAIL@ADDRESS>";
    team = "LANGUAGE <LL@li.org>";
  }
  // Its text stays empty, as an empty msgid is what marks the header entry in a PO file.
  header.msgid.present = true;
  header.msgstr.emplace_back();
  header.msgstr[0].present = true;
  header.msgstr[0].text =
      "Project-Id-Version: " + info.project + "\n" +
      "Report-Msgid-Bugs-To: \n" + "POT-Creation-Date: " + info.date + "\n" +
      "PO-Revision-Date: " + revision + "\n" +
      "Last-Translator: " + translator + "\n" + "Language-Team: " + team +
      "\n" + "Language: " + info.language + "\n" +
      "MIME-Version: 1.0\n"
      "Content-Type: text/plain; charset=UTF-8\n"
      "Content-Transfer-Encoding: 8bit\n"
      "X-Generator: " +
      info.generator + "\n";
  return header;
}

std::string po_context(int16_t text_index, int32_t occurrence) {
  std::string context = std::to_string(text_index);
  // The first occurrence has no suffix, so a text index used once is its plain number: 8751, and
  // then 8751#2 for the second entry.
  if (occurrence >= 2) {
    context += '#';
    context += std::to_string(occurrence);
  }
  return context;
}

std::vector<std::string> po_contexts(const std::vector<int16_t>& text_indexes) {
  std::map<int16_t, int32_t> seen;
  std::vector<std::string> contexts;
  contexts.reserve(text_indexes.size());
  for (int16_t text_index : text_indexes) {
    // Counts before it formats, so the first use is occurrence 1. The indexes 5, 7, 5 give "5",
    // "7", "5#2", in the order of the input.
    contexts.push_back(po_context(text_index, ++seen[text_index]));
  }
  return contexts;
}

bool parse_po_context(const std::string& context, int16_t& text_index,
                      int32_t& occurrence) {
  // Only the forms po_context writes: no sign but "-", no leading zeros.
  auto number = [](const std::string& digits, int64_t limit, int64_t& value) {
    // Six digits hold every int16_t and keep the sum far from overflow, whatever the length of the
    // input.
    if (digits.empty() || digits.size() > 6) return false;
    if (digits.size() > 1 && digits[0] == '0') return false;
    value = 0;
    for (char ch : digits) {
      if (ch < '0' || ch > '9') return false;
      value = value * 10 + (ch - '0');
    }
    return value <= limit;
  };
  size_t hash = context.find('#');
  // Without a "#", hash is npos and the whole string is the index.
  std::string index_part = context.substr(0, hash);
  bool negative = !index_part.empty() && index_part[0] == '-';
  int64_t value = 0;
  // The negative limit is one higher because int16_t reaches -32768. "-0" is refused below, as it
  // would be a second name for 0.
  if (!number(index_part.substr(negative ? 1 : 0), negative ? 32768 : 32767,
              value) ||
      (negative && value == 0)) {
    return false;
  }
  int64_t count = 1;
  // "8751#1" is refused because po_context writes the first occurrence as "8751". Without a "#",
  // count stays 1.
  if (hash != std::string::npos &&
      (!number(context.substr(hash + 1), max_occurrence, count) || count < 2)) {
    return false;
  }
  // The outputs are set only once both parts have passed, so a failed call leaves them as they
  // were. The sign is applied in 64 bits, where 32768 still fits.
  text_index = static_cast<int16_t>(negative ? -value : value);
  occurrence = static_cast<int32_t>(count);
  return true;
}

// Takes a reference in which a tool has percent-encoded the "#": "8751%232" becomes "8751#2". The
// context is overwritten even when the result is false.
bool po_reference_context(const std::string& reference, std::string& context) {
  constexpr std::string_view quoted_hash = "%23";
  context = reference;
  size_t at = context.find(quoted_hash);
  // Only the first one is replaced; a second leaves a "%" behind, which parse_po_context refuses.
  if (at != std::string::npos) context.replace(at, quoted_hash.size(), "#");
  int16_t text_index = 0;
  int32_t occurrence = 0;
  return parse_po_context(context, text_index, occurrence);
}

std::string po_text_of_record(const std::string& record) {
  std::string text = lossless_export(record, CHARSET_CP437);
  text.pop_back();  // the lossless file's own line end
  return text;
}

bool po_record_of_text(const std::string& text, std::string& record,
                       RSC_FAULT_TYPE& error) {
  thread_local std::vector<RSC_FAULT_TYPE> faults;
  // The vector outlives the call, and a fault left from an earlier text would otherwise be
  // reported as faults[0].
  faults.clear();
  // The limit of one fault suits a caller that reports only the first, and no origins are asked
  // for.
  if (po_record_of_text(text, record, faults, 1, nullptr)) return true;
  error = std::move(faults[0]);
  return false;
}

bool po_record_of_text(const std::string& text, std::string& record,
                       std::vector<RSC_FAULT_TYPE>& faults, size_t most_faults,
                       std::vector<uint32_t>* origins) {
  // A byte order mark would be taken for the file's own; a carriage return
  // would be read as part of a line end.
  if (has_utf8_mark(text)) {
    faults.push_back(fault_at(1, 1, no_such_letter(0xFEFF)));
    return false;
  }
  size_t carriage_return = text.find('\r');
  if (carriage_return != std::string::npos) {
    // Finds the line break before the carriage return; with none, the line starts at offset 0.
    size_t line_start = text.rfind('\n', carriage_return);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    int32_t column = 1;
    for (size_t i = line_start; i < carriage_return; ++i) {
      // Columns count characters, not bytes: a carriage return after a single two-byte letter is
      // in column 2.
      column += !is_utf8_continuation(static_cast<unsigned char>(text[i]));
    }
    auto line = static_cast<int32_t>(
        1 + std::count(text.begin(),
                       text.begin() + static_cast<std::ptrdiff_t>(line_start),
                       '\n'));
    faults.push_back(
        fault_at(line, column, "a carriage return; write it as {0D}"));
    return false;
  }
  // The lossless reader drops a file's final line end, so one is added; in
  // a buffer kept between calls, as an import reads many texts.
  thread_local std::string file;
  file.assign(text);
  file += '\n';
  // The added line end comes last, so lines and columns in the faults fit the caller's text too.
  // New faults join those already in the vector.
  return lossless_import(file, CHARSET_CP437, record, faults, most_faults,
                         origins);
}

size_t po_text_offset(const std::string& text, int32_t line, int32_t column) {
  int32_t at_line = 1;
  int32_t at_column = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (is_utf8_continuation(byte)) continue;
    // Tested before the line break is counted, so the column just after a line's last letter gives
    // the offset of its line break.
    if (at_line == line && at_column == column) return i;
    if (byte == '\n') {
      ++at_line;
      at_column = 1;
    } else {
      ++at_column;
    }
  }
  return text.size();
}

PO_ENTRY_TYPE po_text_entry(int16_t text_index, int32_t occurrence,
                            int32_t position, const std::string& record,
                            const std::string* translation,
                            const std::string* translation_source) {
  PO_ENTRY_TYPE entry;
  // Starts at 1 because breaks separate lines: an empty record has one line, and a break at the
  // very end opens another.
  int32_t lines = 1;
  for (char ch : record) {
    auto byte = static_cast<unsigned char>(ch);
    lines += byte == rsc_code_line_break || byte == rsc_code_centred_break;
  }
  entry.extracted_comments.push_back(
      format_text("position %d, %zu byte%s, %d line%s", position, record.size(),
                  record.size() == 1 ? "" : "s", lines, lines == 1 ? "" : "s"));
  if (occurrence >= 2) {
    // The rebuild changes the first entry of a text index only.
    entry.extracted_comments.push_back(
        format_text("entry %d of text index %d; an import keeps it as it is",
                    occurrence, text_index));
  }
  entry.msgctxt.present = true;
  entry.msgctxt.text = po_context(text_index, occurrence);
  // The exchange tools that drop msgctxt (CSV, XLIFF, translation
  // platforms) tell entries apart by their location.
  entry.references.push_back(entry.msgctxt.text);
  entry.msgid.present = true;
  entry.msgid.text = po_text_of_record(record);
  entry.msgstr.emplace_back();
  entry.msgstr[0].present = true;
  // Still the older source: never translated.
  if (translation != nullptr && translation_source != nullptr &&
      *translation == *translation_source) {
    // From here on it is handled like a text without a translation, so msgstr stays empty.
    translation = nullptr;
  }
  // A translation equal to the record is left out as well, so the entry shows as untranslated.
  if (translation != nullptr && *translation != record) {
    std::string text = po_text_of_record(*translation);
    const std::string& source = entry.msgid.text;
    auto starts = [](const std::string& s) {
      return !s.empty() && s.front() == '\n';
    };
    auto ends = [](const std::string& s) {
      return !s.empty() && s.back() == '\n';
    };
    // gettext's msgfmt reports an error when only one of msgid and msgstr starts or ends with a
    // line break. The fuzzy flag keeps such an entry out of its output until a translator has
    // settled it.
    if (starts(text) != starts(source) || ends(text) != ends(source)) {
      entry.translator_comments.push_back(
          " The translation starts or ends with a line break where the "
          "source does not, or the other way round.");
      entry.flags.push_back("fuzzy");
    }
    // The translation was made from another source than the present one, so it is kept as fuzzy,
    // with the older source as previous msgid to show the translator what changed.
    if (translation_source != nullptr && *translation_source != record) {
      // The line break check above may have set the flag already, and it should not be listed
      // twice.
      if (!entry.is_fuzzy()) entry.flags.push_back("fuzzy");
      entry.previous_msgid.present = true;
      entry.previous_msgid.text = po_text_of_record(*translation_source);
    }
    entry.msgstr[0].text = std::move(text);
  }
  // So that gettext's own checks compare the conversions of a translation.
  if (is_printf_text(entry.msgid.text)) entry.flags.push_back("c-format");
  return entry;
}
