#include "game/rsclib/rscescape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Bytes a terminal would act on come out as \xHH; ordinary text, UTF-8
// and the backslashes of DOS paths come out as they went in.
TEST(ShownText, EscapesWhatDrivesATerminalAndNothingElse) {
  struct {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"arena2\\text.rsc: cannot be read", "arena2\\text.rsc: cannot be read"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0"},
      {"a\x1B!", "a\\x1B!"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
      {"over\rwrite\x08\x08", "over\\x0Dwrite\\x08\\x08"},
      {"tab\tdel\x7F", "tab\\x09del\\x7F"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"two\nlines", "two\\x0Alines"},
      // C1 controls in UTF-8: U+009B is a CSI of its own.
      {"\xC2\x9B[2J \xC2\x80 \xC2\x9F", "\\xC2\\x9B[2J \\xC2\\x80 \\xC2\\x9F"},
      // Invalid UTF-8: each byte alone, the sound bytes after kept.
      {"\xFFz", "\\xFFz"},
      {"\xE2\x82z", "\\xE2\\x82z"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\x80\xC3\xA9", "\\x80\xC3\xA9"},
      {"end\xE2", "end\\xE2"},
  };
  for (const auto& c : cases) {
    std::string shown = shown_text(c.bytes);
    EXPECT_EQ(c.shown, shown) << c.shown;
    EXPECT_EQ(shown, shown_text(shown)) << "shown twice: " << c.shown;
  }
}

TEST(ShownText, KeepsLineBreaksOnlyWhenAsked) {
  EXPECT_EQ("a\nb\\x1B\n", shown_text("a\nb\x1B\n", SHOW_BREAKS_KEPT));
  EXPECT_EQ("a\\x0Ab\\x0D\\x0A", shown_text("a\nb\r\n"));
}

}  // namespace
