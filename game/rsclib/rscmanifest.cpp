/*
 * Writes and reads the manifest of an export directory and makes the names of its text files.
 * parse_manifest cuts the bytes into lines, checks the signature and hands each further line that
 * is neither blank nor a comment to take_line, which fills the manifest and remembers what it has
 * seen. The accepted order is settings, an optional "exported" line, texts, end marker, and
 * write_manifest writes in that order. Reading stops at the first fault, whose line and column
 * fail_at records. Names are checked by making them again with export_file_name, so the naming
 * rule stands in one place.
 */
#include "game/rsclib/rscmanifest.h"

#include <cstdio>

#include "game/rsclib/rscsum.h"

namespace {

// The first line of every manifest; the number changes only with its form.
constexpr const char* manifest_signature = "rsctool manifest 1";
// A negative text index is named by this offset plus the index, so that
// names sort as the signed numbers do.
constexpr int32_t negative_name_offset = 32768;

// Cuts a line at blanks and tabs; columns runs parallel to the result and holds the 1-based byte
// where each field starts. "  5   00005.txt" gives the columns 3 and 7. No field is ever empty,
// which lets callers read fields[k][0] freely.
std::vector<std::string> split_fields(const std::string& line,
                                      std::vector<int32_t>& columns) {
  std::vector<std::string> fields;
  columns.clear();
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    // Blanks at the end of a line would otherwise add an empty last field and upset the field
    // count.
    if (pos >= line.size()) break;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    fields.push_back(line.substr(start, pos - start));
    columns.push_back(static_cast<int32_t>(start) + 1);
  }
  return fields;
}

// Takes an optional minus and one to five digits, so number stays within 99999 and cannot overflow
// before the range check: "-32768" passes, "32768" and "+5" do not. value is left alone on
// failure.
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

// The result is always false, so that a caller can record the fault and leave in one return
// statement.
bool fail_at(RSC_FAULT_TYPE& error, int32_t line, int32_t column,
             const std::string& message) {
  error.line = line;
  error.column = column;
  error.message = message;
  return false;
}

// The state carried from line to line while one manifest is read. The form and the charset have
// defaults in the manifest, so only these flags tell a missing setting from one that names its
// default. Both references must outlive the reader.
struct MANIFEST_READER_TYPE {
  MANIFEST_TYPE& manifest;
  RSC_FAULT_TYPE& error;
  bool seen_form = false;
  bool seen_charset = false;
  bool seen_end = false;

  bool take_line(const std::vector<std::string>& fields,
                 const std::vector<int32_t>& columns, int32_t line);
};

// Handles one line that has at least one field; columns must be as long as fields. The checks
// depend on their order: the end marker closes the file first, then "exported" is taken before the
// field count is tested, because its number of fields is free.
bool MANIFEST_READER_TYPE::take_line(const std::vector<std::string>& fields,
                                     const std::vector<int32_t>& columns,
                                     int32_t line) {
  const std::string& key = fields[0];
  if (seen_end) {
    return fail_at(error, line, columns[0],
                   "nothing may follow the end marker's line");
  }
  if (key == "exported") {
    // has_exported is tested and not the list, since "exported" alone is a valid line with an
    // empty list and still counts as the one allowed.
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
  // A first field that is no keyword is taken for a text index here and only parsed further down.
  // Such a line has two or four fields; with three, one checksum would lack its partner.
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
    // The index stands in the second field of an "end" line and in the first of a text's line, so
    // "end x" is reported at column 5.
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
  // Only a text's own file: the manifest, or any other file beside the
  // texts, would be imported as a text.
  if (value == manifest_name) {
    return fail_at(
        error, line, columns[1],
        "\"" + value + "\" is the manifest itself, not a text's file");
  }
  // This check would refuse a path and the manifest's name too; the two before it give those cases
  // a clearer message.
  if (!is_export_file_name(value)) {
    return fail_at(error, line, columns[1],
                   "\"" + value +
                       "\" is not a text's file as the export names them "
                       "(such as 08751.txt or 08751_0002.txt)");
  }
  // The text joins the manifest only after both checksums are read, so a refused line leaves no
  // half-filled entry behind.
  MANIFEST_TEXT_TYPE text{text_index, value, line};
  if (fields.size() == 4) {
    // Field 2 is the checksum of the text as exported and field 3 that of its file, the order in
    // which write_manifest puts them.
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
  // An empty list is still written as a bare "exported", which keeps it apart from a manifest
  // without that line.
  if (manifest.has_exported) {
    out += "exported";
    for (int16_t text_index : manifest.exported) {
      out += ' ';
      out += std::to_string(text_index);
    }
    out += "\n";
  }
  for (const MANIFEST_TEXT_TYPE& text : manifest.texts) {
    out += std::to_string(text.text_index) + " " + text.file_name;
    if (text.has_checksums) {
      out += ' ';
      out += checksum_hex(text.exported_checksum);
      out += ' ';
      out += checksum_hex(text.file_checksum);
    }
    out += "\n";
  }
  out += "end " + std::to_string(manifest.end_marker) + "\n";
  return out;
}

// The manifest is reset first, so nothing from an earlier call remains; after a false return it
// holds whatever was read before the fault.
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
    // For a last line without a newline this steps past the size, which ends the loop.
    pos = end + 1;
    ++line;
    // Files with CR LF line ends thus read the same, and the signature still matches.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::vector<int32_t> columns;
    std::vector<std::string> fields = split_fields(text, columns);
    if (fields.empty() || fields[0][0] == '#') continue;
    if (!seen_signature) {
      // The whole line is compared, not its fields, so blanks around the signature are refused,
      // while blank and comment lines may precede it.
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

bool is_export_file_name(const std::string& name) {
  // The index and the occurrence that name would be of, read back and named
  // again: only the very name export_file_name gives is one.
  size_t pos = 0;
  // Reads digits from pos and moves past them. Ten digits at most fit easily in 64 bits, so the
  // test against INT32_MAX sees the true number.
  auto number_at = [&](int32_t& value) {
    size_t start = pos;
    int64_t number = 0;
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9' &&
           pos - start < 10) {
      number = number * 10 + (name[pos++] - '0');
    }
    value = static_cast<int32_t>(number);
    return pos > start && number <= INT32_MAX;
  };
  int32_t text_index = 0;
  if (name.compare(0, 1, ",") == 0) {
    ++pos;
    int32_t offset = 0;
    int32_t index_again = 0;
    if (!number_at(offset) || name.compare(pos, 2, "=-") != 0) return false;
    pos += 2;
    if (!number_at(index_again)) return false;
    // ",32767=-1.txt" gives 32767 - 32768 = -1. The index after "=-" is not compared here; for
    // ",32767=-2.txt" the name made again differs and refuses it.
    text_index = offset - negative_name_offset;
  } else if (!number_at(text_index)) {
    return false;
  }
  int32_t occurrence = 1;
  if (name.compare(pos, 1, "_") == 0) {
    ++pos;
    if (!number_at(occurrence)) return false;
  }
  if (text_index < INT16_MIN || text_index > INT16_MAX) return false;
  // Making the name again catches wrong padding, a wrong ending and needless suffixes:
  // "08751_0001.txt" reads as occurrence 1, whose name is "08751.txt".
  return export_file_name(static_cast<int16_t>(text_index), occurrence) == name;
}

std::string export_file_name(int16_t text_index, int32_t occurrence) {
  char name[48];
  if (text_index >= 0) {
    std::snprintf(name, sizeof name, "%05d", text_index);
  } else {
    // Adding 32768 makes negative indexes rise with their value: -32768 gives 00000, -100 gives
    // 32668 and -1 gives 32767.
    std::snprintf(name, sizeof name, ",%05d=%d",
                  negative_name_offset + text_index, text_index);
  }
  std::string result = name;
  // The first entry has no suffix and still sorts first, since "." comes before "_". Four digits
  // keep the order up to occurrence 9999.
  if (occurrence >= 2) {
    std::snprintf(name, sizeof name, "_%04d", occurrence);
    result += name;
  }
  return result + ".txt";
}
