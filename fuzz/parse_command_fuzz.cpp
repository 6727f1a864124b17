// A typed line and a command table through parse_command, against the
// parser's rules written out here: the trimmed line; the first row whose
// whole word begins it, or which it abbreviates whole, ignoring the case of
// A-Z; the argument behind the first space with blanks and tabs skipped;
// the list of commands when nothing matches; silence for a blank line.
//
// Input: a first byte whose low bits give the number of rows (0..5) and
// whose top bit asks for a null line, that many command words each ended by
// a NUL, then the line (up to a NUL).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "COMMON/genutil.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int max_rows = 5;
constexpr size_t max_word = 24;

struct CALL_TYPE {
  int row = -1;
  bool null_argument = false;
  const char* argument = nullptr;
  std::string argument_text;
  int calls = 0;
};
CALL_TYPE call;

template <int row>
void handler(char* argument) {
  call.row = row;
  call.null_argument = argument == nullptr;
  call.argument = argument;
  if (argument != nullptr) call.argument_text = argument;
  ++call.calls;
}

void (*const handlers[max_rows])(char*) = {handler<0>, handler<1>, handler<2>,
                                           handler<3>, handler<4>};

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t';
}

char upper(char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// The first count characters of both agree, ignoring case.
bool same_start(const std::string& a, const std::string& b, size_t count) {
  if (a.size() < count || b.size() < count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

struct EXPECTED_TYPE {
  int16_t result = 0;
  int row = -1;
  bool null_argument = true;
  std::string argument;
  std::string printed;
  std::string line_after;
};

EXPECTED_TYPE expected_parse(const std::string& line,
                             const std::vector<std::string>& words) {
  EXPECTED_TYPE expected;
  size_t end = line.size();
  while (end > 0 && is_blank(line[end - 1])) --end;
  expected.line_after = line.substr(0, end);
  size_t start = 0;
  while (start < end && is_blank(line[start])) ++start;
  if (start == end) return expected;
  const std::string text = line.substr(start, end - start);
  for (size_t row = 0; row < words.size(); ++row) {
    const std::string& word = words[row];
    bool begins = same_start(text, word, word.size());
    bool abbreviates = same_start(word, text, text.size());
    if (!begins && !abbreviates) continue;
    expected.result = 1;
    expected.row = static_cast<int>(row);
    size_t space = text.find(' ');
    if (space != std::string::npos) {
      size_t argument = space + 1;
      while (argument < text.size() && is_blank(text[argument])) ++argument;
      expected.null_argument = false;
      expected.argument = text.substr(argument);
    }
    return expected;
  }
  expected.printed = "\n   Possible commands are...";
  for (const std::string& word : words) expected.printed += "\n      " + word;
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_INPUT_TYPE input(data, size);
  uint8_t shape = input.byte();
  const bool null_line = (shape & 0x80) != 0;
  const int rows = (shape & 0x7F) % (max_rows + 1);
  std::vector<std::string> words;
  for (int row = 0; row < rows; ++row) {
    words.push_back(input.until_nul().substr(0, max_word));
  }
  const std::string line = input.until_nul();

  std::vector<COMMAND_TYPE> table;
  for (int row = 0; row < rows; ++row) {
    table.push_back({words[static_cast<size_t>(row)].c_str(), handlers[row]});
  }
  table.push_back({nullptr, nullptr});

  // Exactly the line's bytes and its NUL, so that a read or write past it
  // shows under the address sanitizer.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  FUZZ_DISK_SCOPE_TYPE scope;
  call = CALL_TYPE();
  int16_t result =
      parse_command(null_line ? nullptr : buffer.data(), table.data());

  EXPECTED_TYPE expected =
      null_line ? EXPECTED_TYPE() : expected_parse(line, words);
  FUZZ_CHECK(result == expected.result,
             "result " + std::to_string(result) + " for line '" + line + "'");
  FUZZ_CHECK(call.calls == expected.result && call.row == expected.row,
             "handler of row " + std::to_string(call.row) + " ran " +
                 std::to_string(call.calls) + " times");
  FUZZ_CHECK(scope.printed == expected.printed, "printed: " + scope.printed);
  if (null_line) return 0;
  FUZZ_CHECK(std::string(buffer.data()) == expected.line_after,
             "the line is not cut at its last non-blank");
  if (expected.result == 1) {
    FUZZ_CHECK(call.null_argument == expected.null_argument &&
                   call.argument_text == expected.argument,
               "argument '" + call.argument_text + "', expected '" +
                   expected.argument + "'");
    FUZZ_CHECK(
        call.null_argument || (call.argument >= buffer.data() &&
                               call.argument < buffer.data() + buffer.size()),
        "the argument does not point into the line");
  }
  return 0;
}
