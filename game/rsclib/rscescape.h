#ifndef GAME_RSCLIB_RSCESCAPE_H
#define GAME_RSCLIB_RSCESCAPE_H

#include <cstddef>
#include <string>
#include <string_view>

// Bytes that come from a file, or from a name the user did not type, as
// they may be shown on a terminal, in a pipe or in a log: no such byte may
// drive the reader's terminal (retitle it, move the cursor, clear or
// overwrite what was printed before a question).

// Whether "\n" in the bytes is a line break to keep (a text shown as its
// lines) or a byte to show like any other (a name, a message's one line).
enum SHOWN_BREAKS_TYPE { SHOW_BREAKS_ESCAPED, SHOW_BREAKS_KEPT };

// The bytes with every control character (0x00-0x1F, 0x7F), each byte of
// a C1 control (U+0080-U+009F in UTF-8) and each byte that is no part of
// valid UTF-8 written as \xHH ("\x1B"); every other byte, a backslash too,
// unchanged. So ordinary text is shown as it is, and showing what was shown
// once changes nothing more.
std::string shown_text(std::string_view bytes,
                       SHOWN_BREAKS_TYPE breaks = SHOW_BREAKS_ESCAPED);

#endif
