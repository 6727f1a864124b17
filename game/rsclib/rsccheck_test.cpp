#include "game/rsclib/rsccheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string describe(const std::vector<CHECK_PROBLEM_TYPE>& problems) {
  std::string out;
  for (const CHECK_PROBLEM_TYPE& problem : problems) {
    out += std::to_string(problem.line) + ": " + problem.message + "\n";
  }
  return out;
}

TEST(TextCheck, FindsLostCodesPlaceholdersAndOverlongLines) {
  CHECK_OPTIONS_TYPE options;
  options.width = 16;
  options.lines = 3;
  TEXT_CHECK_TYPE checker;
  std::string error;
  ASSERT_TRUE(checker.prepare(options, error)) << error;
  // Lines: "" (the centred break comes first), "Hello %pc", "you have
  // %dgold".
  const std::string source =
      "\xFD"
      "Hello %pc\xFCyou have %d\xFFgold\xFE";
  struct {
    const char* label;
    std::string text;
    const char* problems;
  } cases[] = {
      {"as the source", source, ""},
      {"codes and placeholders moved, breaks changed",
       "\xFD%d Gold\xFF\xFC"
       "f\x81r %pc\xFE",
       ""},
      {"a centred break lost",
       "Hallo %pc\xFC"
       "du hast %d\xFFGold\xFE",
       "1: code {centre}: 1 in the source, 0 here\n"},
      {"a variant twice", "\xFDHallo %pc\xFC%d\xFFGold\xFFSilber\xFE",
       "3: code {variant}: 1 in the source, 2 here\n"},
      {"a placeholder lost and one made up",
       "\xFDHallo %name\xFC%d\xFFGold\xFE",
       "1: placeholder %pc: 1 in the source, 0 here\n"
       "2: placeholder %name: 0 in the source, 1 here\n"},
      {"too wide and too long",
       "\xFDHallo %pc, sei gegr\x81\xE1t\xFC%d\xFC\xFFGold\xFC\xFE",
       "2: 22 characters, more than 16\n"
       "4: 5 lines, more than 3\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.problems, describe(checker.check(c.text, &source))) << c.label;
  }
  EXPECT_EQ("", describe(checker.check("\xFF\xFE", nullptr)))
      << "without a source only the size counts";

  options.placeholder = "(";
  EXPECT_FALSE(checker.prepare(options, error));
  EXPECT_NE(std::string::npos, error.find("--placeholder")) << error;
  options.placeholder = "\\{[a-z]+\\}";
  ASSERT_TRUE(checker.prepare(options, error));
  const std::string braced = "Hi {name}\xFE";
  EXPECT_EQ("1: placeholder {name}: 1 in the source, 0 here\n",
            describe(checker.check("Hi\xFE", &braced)));
}

}  // namespace
