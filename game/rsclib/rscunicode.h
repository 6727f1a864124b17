#ifndef GAME_RSCLIB_RSCUNICODE_H
#define GAME_RSCLIB_RSCUNICODE_H

#include <cstdint>
#include <string>

// The few facts of Unicode the companion needs to read a translator's
// text: the names of the characters a translator meets, and how a letter
// written decomposed (e and U+0301, as some editors write é) composes.

// "U+00B2 SUPERSCRIPT TWO"; a character outside the table of names (Latin
// letters, combining marks, punctuation, currency and common symbols) is
// "U+XXXX" alone.
std::string describe_character(uint32_t code_point);

// A combining diacritical mark, U+0300 to U+036F.
bool is_combining_mark(uint32_t code_point);

// The letter that base and mark compose to under Unicode's canonical
// composition (NFC), for bases and results up to U+024F; 0 for none.
uint32_t compose_letter(uint32_t base, uint32_t mark);

#endif
