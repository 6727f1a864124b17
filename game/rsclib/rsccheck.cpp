#include "game/rsclib/rsccheck.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "game/COMMON/mernfile1.h"
#include "game/rsclib/rscchars.h"
#include "game/rsclib/rscfind.h"
#include "game/rsclib/rscprintf.h"
#include "game/rsclib/rsctext.h"
#include "platform/psystem.h"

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

struct PLACE_TYPE {
  int32_t line;
  size_t offset;  // in the record; npos where not known
};
// Each thing found, with each place it stands on.
using FOUND_TYPE = std::map<std::string, std::vector<PLACE_TYPE>>;

bool is_break(unsigned char byte) {
  return byte == rsc_code_line_break || byte == rsc_code_centred_break;
}

// The line of each offset of a record, found by halving: a text may hold
// thousands of problems.
class LINES_TYPE {
 public:
  explicit LINES_TYPE(std::string_view record) {
    for (size_t i = 0; i < record.size(); ++i) {
      if (is_break(static_cast<unsigned char>(record[i]))) breaks.push_back(i);
    }
  }
  int32_t line_at(size_t offset) const {
    return 1 + static_cast<int32_t>(
                   std::lower_bound(breaks.begin(), breaks.end(), offset) -
                   breaks.begin());
  }

 private:
  std::vector<size_t> breaks;
};

// By byte: whether it is a kept code or a break, the bytes codes_of stops
// at.
const std::array<bool, 256>& code_marks() {
  static const std::array<bool, 256> marks = [] {
    std::array<bool, 256> made{};
    for (size_t byte = 0; byte < made.size(); ++byte) {
      auto value = static_cast<unsigned char>(byte);
      made[byte] = is_kept_code(value) || is_break(value);
    }
    return made;
  }();
  return marks;
}

// The first marked byte at or after from, or length: a loop of its own, so
// that the letters, nearly all of a text, cost one look each.
size_t next_marked(const unsigned char* bytes, size_t from, size_t length,
                   const std::array<bool, 256>& marks) {
  while (from < length && !marks[bytes[from]]) ++from;
  return from;
}

// The length of a record's text: its own last end code is no code of it.
size_t text_length(const std::string& record) {
  size_t length = record.size();
  if (length > 0 &&
      static_cast<unsigned char>(record[length - 1]) == rsc_code_end_of_text) {
    --length;
  }
  return length;
}

FOUND_TYPE codes_of(const std::string& record) {
  FOUND_TYPE found;
  size_t length = text_length(record);
  const std::array<bool, 256>& marks = code_marks();
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
  int32_t line = 1;
  for (size_t i = next_marked(bytes, 0, length, marks); i < length;
       i = next_marked(bytes, i + 1, length, marks)) {
    unsigned char byte = bytes[i];
    if (is_kept_code(byte)) found[code_name(byte)].push_back({line, i});
    if (is_break(byte)) ++line;
  }
  return found;
}

// How many bytes a and b have in common, up to most: from a and b on, or
// with forward false the bytes just before them, backward. A block at a
// time by memcmp, which compares many bytes a step, then the bytes of the
// block that differs.
size_t common_bytes(const char* a, const char* b, size_t most, bool forward) {
  constexpr size_t block = 64;
  size_t same = 0;
  auto at = [&](const char* p, size_t length) {
    return forward ? p + same : p - same - length;
  };
  while (same + block <= most &&
         std::memcmp(at(a, block), at(b, block), block) == 0) {
    same += block;
  }
  while (same < most && *at(a, 1) == *at(b, 1)) ++same;
  return same;
}

// Whether the texts hold as many of each kept code. Only the part where
// they differ is counted, between their common start and common end: a
// replace of a few words then costs no walk of the whole of both.
bool same_codes(const std::string& source, const std::string& text) {
  size_t source_end = text_length(source);
  size_t text_end = text_length(text);
  size_t shorter = std::min(source_end, text_end);
  size_t start = common_bytes(source.data(), text.data(), shorter, true);
  size_t tail = common_bytes(source.data() + source_end, text.data() + text_end,
                             shorter - start, false);
  // The kept codes of [from, to) in order of their bytes: mostly none.
  auto codes_between = [](const std::string& record, size_t from, size_t to) {
    std::string codes;
    for (size_t i = from; i < to; ++i) {
      if (is_kept_code(static_cast<unsigned char>(record[i]))) {
        codes += record[i];
      }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
  };
  return codes_between(source, start, source_end - tail) ==
         codes_between(text, start, text_end - tail);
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
    PLACE_TYPE place = has == 0       ? PLACE_TYPE{1, std::string::npos}
                       : has > wanted ? in_text->second[wanted]
                                      : in_text->second[0];
    problems.push_back({place.line,
                        format_text("%s %s: %zu in the source, %zu here", what,
                                    name.c_str(), wanted, has),
                        place.offset});
  }
}

// What takes each argument of a printf text: a conversion, by its written form,
// or a "*" of one.
struct USE_TYPE {
  std::string form;
  size_t offset;
};
std::map<int32_t, std::vector<USE_TYPE>> arguments_of(
    const PRINTF_TEXT_TYPE& parsed) {
  std::map<int32_t, std::vector<USE_TYPE>> uses;
  for (const PRINTF_CONVERSION_TYPE& conversion : parsed.conversions) {
    if (conversion.argument == 0) continue;
    for (int32_t star : conversion.star_arguments) {
      uses[star].push_back({"a * of " + conversion.form, conversion.offset});
    }
    uses[conversion.argument].push_back({conversion.form, conversion.offset});
  }
  return uses;
}

std::vector<CHECK_PROBLEM_TYPE> compare_printf(std::string_view source,
                                               std::string_view text) {
  std::vector<CHECK_PROBLEM_TYPE> problems;
  PRINTF_TEXT_TYPE wanted = parse_printf(source);
  PRINTF_TEXT_TYPE has = parse_printf(text);
  LINES_TYPE lines(text);
  auto at = [&](size_t offset, std::string message) {
    problems.push_back({offset == std::string::npos ? 1 : lines.line_at(offset),
                        std::move(message), offset});
  };
  for (size_t offset : has.stray_percents) {
    at(offset, "\"%\" begins no conversion; write %% for a percent sign");
  }
  if (has.mixed_at != std::string_view::npos) {
    at(has.mixed_at,
       format_text("numbered and unnumbered conversions mixed, or an "
                   "argument above %d",
                   printf_max_argument));
    return problems;  // its arguments have no numbers to compare
  }
  auto source_uses = arguments_of(wanted);
  auto text_uses = arguments_of(has);
  for (const auto& [argument, uses] : source_uses) {
    auto found = text_uses.find(argument);
    if (found == text_uses.end()) {
      at(std::string::npos,
         format_text("placeholder %s (argument %d) of the source is missing",
                     uses[0].form.c_str(), argument));
      continue;
    }
    for (const USE_TYPE& use : found->second) {
      if (use.form == uses[0].form) continue;
      at(use.offset,
         format_text("placeholder %s (argument %d) is %s in the source",
                     use.form.c_str(), argument, uses[0].form.c_str()));
    }
  }
  for (const auto& [argument, uses] : text_uses) {
    if (source_uses.count(argument) > 0) continue;
    at(uses[0].offset,
       format_text("placeholder %s takes argument %d, which the source has "
                   "not",
                   uses[0].form.c_str(), argument));
  }
  auto percent_signs = [](const PRINTF_TEXT_TYPE& parsed) {
    FOUND_TYPE found;
    for (const PRINTF_CONVERSION_TYPE& conversion : parsed.conversions) {
      if (conversion.argument == 0) {
        found["%%"].push_back({0, conversion.offset});
      }
    }
    return found;
  };
  FOUND_TYPE text_signs = percent_signs(has);
  for (auto& [name, places] : text_signs) {
    for (PLACE_TYPE& place : places) place.line = lines.line_at(place.offset);
  }
  compare(percent_signs(wanted), text_signs, "placeholder", problems);
  return problems;
}

void sort_by_line(std::vector<CHECK_PROBLEM_TYPE>& problems) {
  std::stable_sort(problems.begin(), problems.end(),
                   [](const CHECK_PROBLEM_TYPE& a,
                      const CHECK_PROBLEM_TYPE& b) { return a.line < b.line; });
}

// A number of 1 to 9999 and its unit ("40 columns"); 0 for none.
int32_t limit_value(const std::string& part, const char* one,
                    const char* many) {
  size_t digits = 0;
  while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 4 || part[0] == '0') return 0;
  std::string unit = part.substr(digits);
  if (unit != std::string(" ") + one && unit != std::string(" ") + many) {
    return 0;
  }
  return std::atoi(part.substr(0, digits).c_str());
}

}  // namespace

CHECK_TEXT_TYPE po_entry_check(const PO_ENTRY_TYPE& entry) {
  CHECK_TEXT_TYPE own;
  if (entry.has_flag("c-format")) own.printf_rule = CHECK_PRINTF_ALWAYS;
  if (entry.has_flag("no-c-format")) own.printf_rule = CHECK_PRINTF_NEVER;
  const std::string prefix = "limit: ";
  for (const std::string& comment : entry.extracted_comments) {
    if (comment.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = comment.substr(prefix.size());
    size_t comma = rest.find(", ");
    std::string first = rest.substr(0, comma);
    std::string second =
        comma == std::string::npos ? "" : rest.substr(comma + 2);
    int32_t width = limit_value(first, "column", "columns");
    int32_t lines = limit_value(width > 0 ? second : first, "line", "lines");
    if (width > 0 && !second.empty() && lines == 0) continue;
    if (width == 0 && lines == 0) continue;
    own.width = width;
    own.lines = lines;
  }
  return own;
}

std::string po_limit_comment(int32_t width, int32_t lines) {
  std::string comment = "limit:";
  if (width > 0) {
    comment += format_text(" %d column%s", width, width == 1 ? "" : "s");
  }
  if (width > 0 && lines > 0) comment += ',';
  if (lines > 0) {
    comment += format_text(" %d line%s", lines, lines == 1 ? "" : "s");
  }
  return comment;
}

std::vector<CHECK_PROBLEM_TYPE> compare_placeholders(std::string_view source,
                                                     std::string_view text) {
  if (!is_printf_text(source)) return {};
  std::vector<CHECK_PROBLEM_TYPE> problems = compare_printf(source, text);
  sort_by_line(problems);
  return problems;
}

TEXT_CHECK_TYPE::TEXT_CHECK_TYPE() = default;
TEXT_CHECK_TYPE::~TEXT_CHECK_TYPE() = default;

bool TEXT_CHECK_TYPE::prepare(const CHECK_OPTIONS_TYPE& wanted,
                              std::string& error) {
  options = wanted;
  placeholder.reset();
  placeholder_lead = -1;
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
  std::string least;
  std::string most;
  if (placeholder->PossibleMatchRange(&least, &most, 8) && !least.empty() &&
      !most.empty() && least[0] == most[0] && least[0] > ' ' &&
      least[0] < 0x7F) {
    placeholder_lead = least[0];
  }
  return true;
}

std::vector<CHECK_PROBLEM_TYPE> TEXT_CHECK_TYPE::check(
    const std::string& record, const std::string* source,
    const CHECK_TEXT_TYPE& own) const {
  std::vector<CHECK_PROBLEM_TYPE> problems;
  int32_t width = own.width > 0 ? own.width : options.width;
  int32_t most_lines = own.lines > 0 ? own.lines : options.lines;
  // As the reader sees it: line breaks as lines, bytes above 0x7F one
  // character each; decoded only where a limit asks for it.
  std::vector<std::string> shown;
  if (width > 0 || most_lines > 0) {
    shown = split_lines(plain_export(plain_decode(record), CHARSET_CP437));
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    size_t wide = utf8_characters(shown[i]);
    if (width > 0 && wide > static_cast<size_t>(width)) {
      problems.push_back(
          {static_cast<int32_t>(i + 1),
           format_text("%zu characters, more than %d", wide, width)});
    }
  }
  if (most_lines > 0 && shown.size() > static_cast<size_t>(most_lines)) {
    problems.push_back({most_lines + 1, format_text("%zu lines, more than %d",
                                                    shown.size(), most_lines)});
  }
  if (source != nullptr) {
    if (!same_codes(*source, record)) {
      compare(codes_of(*source), codes_of(record), "code", problems);
    }
    bool printf_text =
        own.printf_rule == CHECK_PRINTF_ALWAYS ||
        (own.printf_rule == CHECK_PRINTF_BY_SOURCE && is_printf_text(*source));
    if (printf_text) {
      std::vector<CHECK_PROBLEM_TYPE> found = compare_printf(*source, record);
      problems.insert(problems.end(), found.begin(), found.end());
    } else if (placeholder != nullptr) {
      auto placeholders_of = [&](const std::string& bytes) {
        FOUND_TYPE found;
        if (time.spent() || (placeholder_lead >= 0 &&
                             bytes.find(static_cast<char>(placeholder_lead)) ==
                                 std::string::npos)) {
          return found;
        }
        std::vector<std::string> lines = split_lines(words_of(bytes));
        // Timed for the record as a whole: the clock costs more than a
        // short line's matching on some hosts.
        int64_t started = psys_elapsed_microseconds();
        size_t matched = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
          re2::StringPiece rest(lines[i]);
          re2::StringPiece hit;
          time.given(rest.size());
          while (!rest.empty() &&
                 placeholder->Match(rest, 0, rest.size(), RE2::UNANCHORED, &hit,
                                    1)) {
            ++matched;
            found[std::string(hit)].push_back(
                {static_cast<int32_t>(i + 1), std::string::npos});
            size_t next = static_cast<size_t>(hit.data() - rest.data()) +
                          std::max<size_t>(hit.size(), 1);
            rest.remove_prefix(std::min(next, rest.size()));
          }
        }
        time.spend(matched, psys_elapsed_microseconds() - started);
        return found;
      };
      compare(placeholders_of(*source), placeholders_of(record), "placeholder",
              problems);
    }
  }
  sort_by_line(problems);
  return problems;
}
