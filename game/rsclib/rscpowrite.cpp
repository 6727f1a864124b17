#include "game/rsclib/rscpowrite.h"

#include <array>

#include "game/rsclib/rsctext.h"

namespace {

// Bytes a string writes as they are.
constexpr auto plain_string_bytes = [] {
  std::array<bool, 256> table{};
  for (size_t byte = 0x20; byte < 0x100; ++byte) table[byte] = byte != 0x7F;
  table['\\'] = false;
  table['"'] = false;
  return table;
}();

void append_escaped(std::string& out, const std::string& text, size_t from,
                    size_t to) {
  size_t at = from;
  while (at < to) {
    size_t run = at;
    while (run < to &&
           plain_string_bytes[static_cast<unsigned char>(text[run])]) {
      ++run;
    }
    out.append(text, at, run - at);
    if (run >= to) break;
    char ch = text[run];
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += format_text("\\%03o", static_cast<unsigned char>(ch));
    }
    at = run + 1;
  }
}

void write_string(std::string& out, const char* prefix,
                  const std::string& keyword, const std::string& text) {
  size_t first_break = text.find('\n');
  bool several_lines =
      first_break != std::string::npos && first_break + 1 < text.size();
  out += prefix;
  out += keyword;
  out += " \"";
  if (!several_lines) {
    append_escaped(out, text, 0, text.size());
    out += "\"\n";
    return;
  }
  out += "\"\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    out += prefix;
    out += '"';
    append_escaped(out, text, start, end);
    out += "\"\n";
    start = end;
  }
}

std::string plural_label(size_t n) {
  return "msgstr[" + std::to_string(n) + "]";
}

}  // namespace

std::string write_po_entry(const PO_ENTRY_TYPE& entry) {
  std::string out;
  for (const std::string& comment : entry.translator_comments) {
    out += "#" + comment + "\n";
  }
  for (const std::string& comment : entry.extracted_comments) {
    out += "#. " + comment + "\n";
  }
  for (const std::string& reference : entry.references) {
    out += "#: " + reference + "\n";
  }
  if (!entry.flags.empty()) {
    out += "#, ";
    for (size_t i = 0; i < entry.flags.size(); ++i) {
      out += (i > 0 ? ", " : "") + entry.flags[i];
    }
    out += "\n";
  }
  const char* previous = entry.obsolete ? "#~| " : "#| ";
  if (entry.previous_msgctxt.present) {
    write_string(out, previous, "msgctxt", entry.previous_msgctxt.text);
  }
  if (entry.previous_msgid.present) {
    write_string(out, previous, "msgid", entry.previous_msgid.text);
  }
  if (entry.previous_msgid_plural.present) {
    write_string(out, previous, "msgid_plural",
                 entry.previous_msgid_plural.text);
  }
  const char* prefix = entry.obsolete ? "#~ " : "";
  if (entry.msgctxt.present) {
    write_string(out, prefix, "msgctxt", entry.msgctxt.text);
  }
  write_string(out, prefix, "msgid", entry.msgid.text);
  if (entry.msgid_plural.present) {
    write_string(out, prefix, "msgid_plural", entry.msgid_plural.text);
    for (size_t n = 0; n < entry.msgstr.size(); ++n) {
      write_string(out, prefix, plural_label(n), entry.msgstr[n].text);
    }
  } else {
    write_string(out, prefix, "msgstr",
                 entry.msgstr.empty() ? std::string() : entry.msgstr[0].text);
  }
  out += "\n";
  return out;
}

std::string write_po(const PO_FILE_TYPE& po) {
  std::string out;
  for (const PO_ENTRY_TYPE& entry : po.entries) out += write_po_entry(entry);
  return out;
}
