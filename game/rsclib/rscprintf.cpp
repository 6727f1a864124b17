/*
 * Finds the printf conversions in a text, works out which argument each one takes, and decides
 * whether the text counts as a format. take_conversion reads the syntax at one "%" and reports
 * argument numbers only where they are written out; parse_printf walks the text and hands out the
 * running numbers for the rest. is_printf_text then judges the parsed result. The take_ helpers
 * share a position that they move past what they accept.
 */
#include "game/rsclib/rscprintf.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Digits at pos followed by "$": their value, no more than one above
// printf_max_argument, with pos moved past the "$"; 0 when there are none.
int32_t take_argument_number(std::string_view text, size_t& pos) {
  size_t at = pos;
  int32_t value = 0;
  while (at < text.size() && is_digit(text[at])) {
    // The cap at each digit keeps a long run of digits from overflowing, and the result is still
    // one that parse_printf finds too high.
    value = std::min(value * 10 + (text[at] - '0'), printf_max_argument + 1);
    ++at;
  }
  // pos stays where it was on failure, so the same digits can be read again as flags or width: in
  // "%12d" no "$" follows and 12 becomes the width.
  if (at == pos || at >= text.size() || text[at] != '$' || text[pos] == '0') {
    return 0;
  }
  pos = at + 1;
  return value;
}

// A width or precision at pos: digits, or "*" with its own "N$". Appends
// what form keeps and notes the argument a "*" takes (-1: the next one).
void take_count(std::string_view text, size_t& pos, std::string& form,
                std::vector<int32_t>& stars, bool& numbered) {
  if (pos < text.size() && text[pos] == '*') {
    form += '*';
    ++pos;
    // The number is left out of form, so "%2$*1$d" and "%*d" both have the form "%*d" and differ
    // only in their arguments.
    int32_t number = take_argument_number(text, pos);
    if (number > 0) numbered = true;
    stars.push_back(number > 0 ? number : -1);
    return;
  }
  while (pos < text.size() && is_digit(text[pos])) form += text[pos++];
}

// The length modifiers, longest first so that "hh" wins over "h".
constexpr const char* length_modifiers[] = {"hh", "ll", "h", "l", "j",
                                            "z",  "t",  "L", "q"};
constexpr const char* conversion_letters = "diouxXfFeEgGaAcspn";

// The conversion beginning at the "%" at start; false for a "%" that
// begins none. "%%" is one with no argument.
bool take_conversion(std::string_view text, size_t start,
                     PRINTF_CONVERSION_TYPE& out, std::vector<int32_t>& stars,
                     int32_t& own_number) {
  size_t pos = start + 1;
  out = PRINTF_CONVERSION_TYPE();
  out.offset = start;
  stars.clear();
  if (pos < text.size() && text[pos] == '%') {
    out.length = 2;
    out.form = "%%";
    own_number = 0;
    return true;
  }
  std::string form = "%";
  own_number = take_argument_number(text, pos);
  bool numbered = own_number > 0;
  // strchr also matches the terminating NUL of its string, so a NUL in the text needs a test of
  // its own, here and before the conversion letter.
  while (pos < text.size() && std::strchr("-+ #0'", text[pos]) != nullptr &&
         text[pos] != '\0') {
    form += text[pos++];
  }
  take_count(text, pos, form, stars, numbered);
  if (pos < text.size() && text[pos] == '.') {
    form += text[pos++];
    take_count(text, pos, form, stars, numbered);
  }
  for (const char* modifier : length_modifiers) {
    if (text.substr(pos, std::strlen(modifier)) == modifier) {
      form += modifier;
      pos += std::strlen(modifier);
      break;
    }
  }
  if (pos >= text.size() || text[pos] == '\0' ||
      std::strchr(conversion_letters, text[pos]) == nullptr) {
    return false;
  }
  form += text[pos++];
  // length counts the bytes in the text, including any "N$" that form lacks: "%2$d" has length 4
  // and form "%d".
  out.length = pos - start;
  out.form = std::move(form);
  out.numbered = numbered;
  return true;
}

}  // namespace

PRINTF_TEXT_TYPE parse_printf(std::string_view text) {
  PRINTF_TEXT_TYPE parsed;
  int32_t next_argument = 1;
  bool any_numbered = false;
  bool any_unnumbered = false;
  std::vector<int32_t> stars;
  for (size_t pos = text.find('%'); pos != std::string_view::npos;
       pos = text.find('%', pos)) {
    PRINTF_CONVERSION_TYPE conversion;
    int32_t own_number = 0;
    if (!take_conversion(text, pos, conversion, stars, own_number)) {
      parsed.stray_percents.push_back(pos);
      // The search resumes right behind the stray "%", so in "5% %d" the second "%" still begins a
      // conversion.
      ++pos;
      continue;
    }
    pos += conversion.length;
    if (conversion.form != "%%") {
      // Each "*" takes its argument before the conversion's own.
      for (int32_t star : stars) {
        conversion.star_arguments.push_back(star > 0 ? star : next_argument++);
      }
      // In "%*d %s" the "*" takes argument 1, the "d" 2 and the "s" 3.
      conversion.argument = own_number > 0 ? own_number : next_argument++;
      (conversion.numbered ? any_numbered : any_unnumbered) = true;
      // Numbering can be mixed inside one conversion, as in "%1$*d", where the "*" has no number
      // of its own.
      bool mixed =
          conversion.numbered &&
          (own_number == 0 || std::count(stars.begin(), stars.end(), -1) > 0);
      bool too_high = conversion.argument > printf_max_argument;
      for (int32_t star : conversion.star_arguments) {
        too_high = too_high || star > printf_max_argument;
      }
      // Only the first offence is kept, and a too high argument is recorded here too. In "%1$s %d"
      // it is offset 5, the conversion that breaks with the style before it.
      if ((mixed || too_high || (any_numbered && any_unnumbered)) &&
          parsed.mixed_at == std::string_view::npos) {
        parsed.mixed_at = conversion.offset;
      }
    }
    parsed.conversions.push_back(std::move(conversion));
  }
  return parsed;
}

bool is_printf_text(std::string_view text) {
  PRINTF_TEXT_TYPE parsed = parse_printf(text);
  if (!parsed.stray_percents.empty() ||
      parsed.mixed_at != std::string_view::npos) {
    return false;
  }
  std::vector<bool> used;
  for (const PRINTF_CONVERSION_TYPE& conversion : parsed.conversions) {
    if (conversion.argument == 0) continue;
    // A space flag is more likely prose: "100% done" parses as the conversion "% d".
    if (conversion.form.find(' ') != std::string::npos) return false;
    std::vector<int32_t> taken = conversion.star_arguments;
    taken.push_back(conversion.argument);
    for (int32_t argument : taken) {
      auto index = static_cast<size_t>(argument);
      // The numbers are bounded here, since a text with one above printf_max_argument was turned
      // away through mixed_at.
      if (used.size() <= index) used.resize(index + 1, false);
      used[index] = true;
    }
  }
  // A text with no conversion but "%%" ends here. Otherwise used has at least two slots, as
  // arguments count from 1, and slot 0 is skipped below; "%1$s %3$s" leaves slot 2 unset and is
  // refused.
  if (used.empty()) return false;
  // gettext refuses a format that skips an argument.
  return std::all_of(used.begin() + 1, used.end(), [](bool b) { return b; });
}
