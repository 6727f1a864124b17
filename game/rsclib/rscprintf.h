#ifndef GAME_RSCLIB_RSCPRINTF_H
#define GAME_RSCLIB_RSCPRINTF_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The printf conversions of a text, as C's grammar has them:
//   %[N$][flags][width][.precision][length]conversion
// flags from "-+ #0'", width and precision digits or "*" (or "*N$"),
// length one of hh h l ll j z t L q, conversion one of
// d i o u x X f F e E g G a A c s p n; "%%" is a percent sign. Works on the
// bytes of a record or on its lossless form alike: no conversion holds a
// brace or a byte outside printable ASCII, so both give the same.

struct PRINTF_CONVERSION_TYPE {
  size_t offset = 0;  // of its "%" in the text
  size_t length = 0;  // up to and with the conversion character
  // The argument it takes (from 1): its "N$", else its place among the
  // conversions that take one; 0 for "%%".
  int32_t argument = 0;
  bool numbered = false;  // written with "N$" (or a "*N$" in it)
  // Its text without the "N$" parts: what a translation must keep ("%-12s",
  // "%*d", "%%").
  std::string form;
  // Arguments "*" takes for the width and precision (by number), which the
  // conversion itself follows.
  std::vector<int32_t> star_arguments;
};

struct PRINTF_TEXT_TYPE {
  std::vector<PRINTF_CONVERSION_TYPE> conversions;  // in text order
  // Offsets of each "%" that begins no conversion.
  std::vector<size_t> stray_percents;
  // The first conversion that mixes "N$" with unnumbered conversions, or
  // names an argument above printf_max_argument; npos for none.
  size_t mixed_at = std::string_view::npos;
};

// Higher argument numbers are refused: no text of the game passes more.
constexpr int32_t printf_max_argument = 99;

PRINTF_TEXT_TYPE parse_printf(std::string_view text);

// Whether gettext's c-format checks read text as the author meant: it has
// at least one conversion that takes an argument, every "%" begins a
// conversion, numbered and unnumbered ones are not mixed, numbered
// arguments leave no gap, and no conversion uses the space flag (in prose
// "100% sure" reads as "% s"). The export flags exactly these msgids
// c-format, and check compares the placeholders of exactly these sources.
bool is_printf_text(std::string_view text);

#endif
