#include "game/rsclib/rsccheck.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "game/COMMON/mernfile1.h"
#include "game/rsclib/rscchars.h"
#include "game/rsclib/rscfind.h"
#include "game/rsclib/rsctext.h"

namespace {

// A code a translation must keep, by the token the lossless form writes
// for it; line breaks may move and are no such code.
std::string code_name(unsigned char byte) {
  switch (byte) {
    case rsc_code_centred_break:
      return "{centre}";
    case rsc_code_end_of_text:
      return "{end}";
    case rsc_code_variant:
      return "{variant}";
    case 0x00:
      return "{nul}";
    case '\t':
      return "{tab}";
    default:
      return format_text("{%02X}", byte);
  }
}

bool is_kept_code(unsigned char byte) {
  return byte == rsc_code_centred_break || byte == rsc_code_end_of_text ||
         byte == rsc_code_variant || byte < 0x20;
}

// Each thing found, with the line of each place it stands on.
using FOUND_TYPE = std::map<std::string, std::vector<int32_t>>;

FOUND_TYPE codes_of(const std::string& record) {
  FOUND_TYPE found;
  size_t length = record.size();
  // The record's own last end code is no code of the text.
  if (length > 0 &&
      static_cast<unsigned char>(record[length - 1]) == rsc_code_end_of_text) {
    --length;
  }
  int32_t line = 1;
  for (size_t i = 0; i < length; ++i) {
    auto byte = static_cast<unsigned char>(record[i]);
    if (is_kept_code(byte)) found[code_name(byte)].push_back(line);
    if (byte == rsc_code_line_break || byte == rsc_code_centred_break) ++line;
  }
  return found;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The text for the placeholder pattern: as the reader sees it, but each
// code a space, so that a code between two words never joins them.
std::string words_of(const std::string& record) {
  std::string out;
  for (char ch : record) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte == rsc_code_line_break || byte == rsc_code_centred_break) {
      out += '\n';
    } else if (is_kept_code(byte)) {
      out += ' ';
    } else if (byte >= 0x80) {
      out += cp437_utf8(byte);
    } else {
      out += ch;
    }
  }
  return out;
}

// Compares what the source has with what the text has, kind by kind: each
// kind the text has fewer of is missing (at the text's first line, or its
// first place of that kind), each it has more of is extra (at the first
// place beyond the source's count).
void compare(const FOUND_TYPE& source, const FOUND_TYPE& text, const char* what,
             std::vector<CHECK_PROBLEM_TYPE>& problems) {
  std::map<std::string, bool> kinds;
  for (const auto& [name, lines] : source) kinds[name] = true;
  for (const auto& [name, lines] : text) kinds[name] = true;
  for (const auto& [name, unused] : kinds) {
    auto in_source = source.find(name);
    auto in_text = text.find(name);
    size_t wanted = in_source == source.end() ? 0 : in_source->second.size();
    size_t has = in_text == text.end() ? 0 : in_text->second.size();
    if (wanted == has) continue;
    int32_t line = has == 0       ? 1
                   : has > wanted ? in_text->second[wanted]
                                  : in_text->second[0];
    problems.push_back({line, format_text("%s %s: %zu in the source, %zu here",
                                          what, name.c_str(), wanted, has)});
  }
}

}  // namespace

TEXT_CHECK_TYPE::TEXT_CHECK_TYPE() = default;
TEXT_CHECK_TYPE::~TEXT_CHECK_TYPE() = default;

bool TEXT_CHECK_TYPE::prepare(const CHECK_OPTIONS_TYPE& wanted,
                              std::string& error) {
  options = wanted;
  placeholder.reset();
  if (options.placeholder.empty()) return true;
  PATTERN_REFUSAL_TYPE refusal = PATTERN_ACCEPTED;
  std::string reason;
  auto compiled =
      compile_budgeted_pattern(options.placeholder, true, refusal, reason);
  if (compiled == nullptr) {
    error = refusal == PATTERN_OVER_BUDGET
                ? "--placeholder: the pattern is too large: " + reason
                : "--placeholder: " + reason;
    return false;
  }
  placeholder = std::move(compiled);
  return true;
}

std::vector<CHECK_PROBLEM_TYPE> TEXT_CHECK_TYPE::check(
    const std::string& record, const std::string* source) const {
  std::vector<CHECK_PROBLEM_TYPE> problems;
  // As the reader sees it: line breaks as lines, bytes above 0x7F one
  // character each.
  std::vector<std::string> shown =
      split_lines(plain_export(plain_decode(record), CHARSET_CP437));
  for (size_t i = 0; i < shown.size(); ++i) {
    size_t wide = utf8_characters(shown[i]);
    if (options.width > 0 && wide > static_cast<size_t>(options.width)) {
      problems.push_back(
          {static_cast<int32_t>(i + 1),
           format_text("%zu characters, more than %d", wide, options.width)});
    }
  }
  if (options.lines > 0 && shown.size() > static_cast<size_t>(options.lines)) {
    problems.push_back(
        {options.lines + 1,
         format_text("%zu lines, more than %d", shown.size(), options.lines)});
  }
  if (source != nullptr) {
    compare(codes_of(*source), codes_of(record), "code", problems);
    if (placeholder != nullptr) {
      auto placeholders_of = [&](const std::string& bytes) {
        FOUND_TYPE found;
        std::vector<std::string> lines = split_lines(words_of(bytes));
        for (size_t i = 0; i < lines.size(); ++i) {
          re2::StringPiece rest(lines[i]);
          re2::StringPiece hit;
          while (!rest.empty() &&
                 placeholder->Match(rest, 0, rest.size(), RE2::UNANCHORED, &hit,
                                    1)) {
            found[std::string(hit)].push_back(static_cast<int32_t>(i + 1));
            size_t next = static_cast<size_t>(hit.data() - rest.data()) +
                          std::max<size_t>(hit.size(), 1);
            rest.remove_prefix(std::min(next, rest.size()));
          }
        }
        return found;
      };
      compare(placeholders_of(*source), placeholders_of(record), "placeholder",
              problems);
    }
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const CHECK_PROBLEM_TYPE& a,
                      const CHECK_PROBLEM_TYPE& b) { return a.line < b.line; });
  return problems;
}
