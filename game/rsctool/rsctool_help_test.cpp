// The command table is the one source of each command's synopsis and
// options: the usage, each command's help and the manual page must say what
// it says, and the manual must document no command it lacks.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/rsctool/rsccommand.h"
#include "game/rsctool/rsctool.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

std::string lower(std::string text) {
  for (char& ch : text) {
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of the roff escapes the manual uses: \- a minus, \e a
// backslash, \& nothing, \(xx a named character (shown as '?').
std::string unescape(const std::string& roff) {
  std::string out;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] != '\\' || i + 1 == roff.size()) {
      out += roff[i];
      continue;
    }
    char next = roff[++i];
    if (next == 'e') {
      out += '\\';
    } else if (next == '(') {
      out += '?';
      i += 2;
    } else if (next != '&') {
      out += next;
    }
  }
  return out;
}

// The arguments of a macro line: words, or strings in double quotes.
std::vector<std::string> macro_arguments(const std::string& rest) {
  std::vector<std::string> arguments;
  size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == ' ') {
      ++i;
    } else if (rest[i] == '"') {
      size_t close = rest.find('"', i + 1);
      if (close == std::string::npos) close = rest.size();
      arguments.push_back(rest.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t space = rest.find(' ', i);
      if (space == std::string::npos) space = rest.size();
      arguments.push_back(rest.substr(i, space - i));
      i = space;
    }
  }
  return arguments;
}

// One line of the manual as a reader sees it. .B and .I join their
// arguments with spaces, the font-alternating macros (.BR, .IR, ...)
// without; the macro's name is set apart ("" for a text line).
struct ROFF_LINE_TYPE {
  std::string macro;
  std::string text;
};

ROFF_LINE_TYPE render(const std::string& line) {
  if (line.empty() || line[0] != '.') return {"", unescape(line)};
  size_t space = line.find(' ');
  std::string macro = line.substr(
      1, space == std::string::npos ? std::string::npos : space - 1);
  std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  std::vector<std::string> arguments = macro_arguments(rest);
  bool alternating =
      macro.size() == 2 && macro.find_first_not_of("BIR") == std::string::npos;
  std::string text;
  for (size_t k = 0; k < arguments.size(); ++k) {
    if (k > 0 && !alternating) text += ' ';
    text += arguments[k];
  }
  return {macro, unescape(text)};
}

// The manual's sections by name, each as its rendered lines.
std::map<std::string, std::vector<ROFF_LINE_TYPE>> sections_of(
    const std::string& manual) {
  std::map<std::string, std::vector<ROFF_LINE_TYPE>> sections;
  std::string current;
  for (const std::string& line : lines_of(manual)) {
    ROFF_LINE_TYPE rendered = render(line);
    if (rendered.macro == "SH") {
      current = rendered.text;
    } else {
      sections[current].push_back(rendered);
    }
  }
  return sections;
}

// The synopsis lines: what lies between the breaks, joined by spaces.
std::vector<std::string> synopsis_lines(
    const std::vector<ROFF_LINE_TYPE>& synopsis) {
  std::vector<std::string> lines(1);
  for (const ROFF_LINE_TYPE& line : synopsis) {
    if (line.macro == "br" || line.macro == "PP") {
      lines.emplace_back();
    } else {
      if (!lines.back().empty()) lines.back() += ' ';
      lines.back() += line.text;
    }
  }
  return lines;
}

// The tags of a section's .TP paragraphs, each with the line after it.
struct TAGGED_TYPE {
  std::string tag;
  std::string next;
};
std::vector<TAGGED_TYPE> tagged_paragraphs(
    const std::vector<ROFF_LINE_TYPE>& lines) {
  std::vector<TAGGED_TYPE> tagged;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].macro != "TP") continue;
    std::string next = i + 2 < lines.size() ? lines[i + 2].text : "";
    tagged.push_back({lines[i + 1].text, next});
  }
  return tagged;
}

std::vector<std::string> split(const std::string& text,
                               const std::string& separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The option names a tag or a help line lists before its description:
// "-y, --yes", "--charset CS", "--file PATH" give -y and --yes, --charset,
// --file.
std::vector<std::string> listed_option_names(const std::string& listing) {
  std::vector<std::string> names;
  for (const std::string& item :
       split(listing.substr(0, listing.find("  ")), ", ")) {
    std::string name = item.substr(0, item.find(' '));
    if (name.size() > 1 && name[0] == '-') names.push_back(name);
  }
  return names;
}

struct TABLE_VIEW_TYPE {
  std::vector<const RSCTOOL_COMMAND_TYPE*> commands;
  std::vector<RSCTOOL_OPTION_NAME_TYPE> options = rsctool_option_names();

  TABLE_VIEW_TYPE() {
    const RSCTOOL_COMMANDS_TYPE& table = rsctool_commands();
    for (size_t i = 0; i < table.count; ++i) {
      commands.push_back(&table.rows[i]);
    }
  }
  // The command whose name begins text, the longest such ("po export"
  // before a "po"); null for none.
  const RSCTOOL_COMMAND_TYPE* command_starting(const std::string& text) const {
    const RSCTOOL_COMMAND_TYPE* found = nullptr;
    for (const RSCTOOL_COMMAND_TYPE* command : commands) {
      std::string name = command->name;
      bool starts = text.compare(0, name.size(), name) == 0 &&
                    (text.size() == name.size() || text[name.size()] == ' ');
      if (starts && (found == nullptr || name.size() > strlen(found->name))) {
        found = command;
      }
    }
    return found;
  }
  const RSCTOOL_COMMAND_TYPE* command_named(const std::string& name) const {
    for (const RSCTOOL_COMMAND_TYPE* command : commands) {
      if (name == command->name) return command;
    }
    return nullptr;
  }
  // The names of the options the command takes of its own (not those that
  // every command takes).
  std::vector<std::string> own_options(
      const RSCTOOL_COMMAND_TYPE& command) const {
    std::vector<std::string> names;
    for (const RSCTOOL_OPTION_NAME_TYPE& option : options) {
      if ((command.options & option.option) != 0) names.push_back(option.name);
    }
    return names;
  }
  // Whether every command takes the option of that name: --file and the
  // global options.
  bool is_global(const std::string& name) const {
    for (const RSCTOOL_OPTION_NAME_TYPE& option : options) {
      if (name == option.name) {
        return option.option == 0 || (option.option & global_options) != 0;
      }
    }
    return false;
  }
  bool takes(const RSCTOOL_COMMAND_TYPE& command,
             const std::string& name) const {
    for (const std::string& own : own_options(command)) {
      if (own == name) return true;
    }
    return is_global(name);
  }
};

// What the manual says of the commands and options, held against the table:
// every disagreement, one line each.
std::vector<std::string> manual_disagreements(const std::string& manual,
                                              const TABLE_VIEW_TYPE& view) {
  std::vector<std::string> faults;
  auto sections = sections_of(manual);
  const std::string prefix = "rsctool [--file path] ";

  std::set<std::string> in_synopsis;
  for (const std::string& line : synopsis_lines(sections["SYNOPSIS"])) {
    if (lower(line).compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = line.substr(prefix.size());
    const RSCTOOL_COMMAND_TYPE* command = view.command_starting(rest);
    if (command == nullptr) {
      faults.push_back("SYNOPSIS: no command of the table: " + line);
    } else if (lower(rest) != lower(command->synopsis)) {
      faults.push_back("SYNOPSIS: '" + rest + "', the table: '" +
                       command->synopsis + "'");
    }
    if (command != nullptr) in_synopsis.insert(command->name);
  }

  std::set<std::string> described;
  for (const TAGGED_TYPE& entry : tagged_paragraphs(sections["COMMANDS"])) {
    const RSCTOOL_COMMAND_TYPE* command = view.command_starting(entry.tag);
    if (command == nullptr) {
      faults.push_back("COMMANDS: no command of the table: " + entry.tag);
    } else {
      described.insert(command->name);
    }
  }

  // Each option's commands, "" for an option said to be every command's.
  std::map<std::string, std::set<std::string>> documented;
  for (const TAGGED_TYPE& entry : tagged_paragraphs(sections["OPTIONS"])) {
    std::vector<std::string> users;
    const std::string& next = entry.next;
    if (next.size() > 2 && next.front() == '(' && next.back() == ')') {
      users = split(next.substr(1, next.size() - 2), ", ");
    } else {
      users = {""};
    }
    for (const std::string& name : listed_option_names(entry.tag)) {
      for (const std::string& user : users) {
        documented[name].insert(user);
        if (user.empty()) continue;
        const RSCTOOL_COMMAND_TYPE* command = view.command_named(user);
        if (command == nullptr) {
          faults.push_back("OPTIONS: " + name + " of " + user +
                           ", no command of the table");
        } else if (!view.takes(*command, name)) {
          faults.push_back("OPTIONS: " + name + " of " + user +
                           ", which does not take it");
        }
      }
    }
  }

  for (const RSCTOOL_COMMAND_TYPE* command : view.commands) {
    std::string name = command->name;
    if (in_synopsis.count(name) == 0) {
      faults.push_back("SYNOPSIS: " + name + " is missing");
    }
    if (described.count(name) == 0) {
      faults.push_back("COMMANDS: " + name + " is missing");
    }
    for (const std::string& option : view.own_options(*command)) {
      if (documented[option].count(name) == 0) {
        faults.push_back("OPTIONS: " + option + " is not given for " + name);
      }
    }
  }
  for (const RSCTOOL_OPTION_NAME_TYPE& option : view.options) {
    if (view.is_global(option.name) && documented[option.name].count("") == 0) {
      faults.push_back(std::string("OPTIONS: ") + option.name +
                       ", which every command takes, is missing");
    }
  }
  return faults;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(RsctoolHelp, TheManualAgreesWithTheCommandTable) {
  std::string manual = read_host_file(RSCTOOL_MANUAL);
  ASSERT_FALSE(manual.empty()) << RSCTOOL_MANUAL;
  TABLE_VIEW_TYPE view;
  EXPECT_EQ("", joined(manual_disagreements(manual, view)));
}

// The same reading finds each kind of disagreement: a synopsis that
// differs, a command or option the table lacks, one the manual leaves out.
TEST(RsctoolHelp, EachKindOfDisagreementIsFound) {
  std::string manual = read_host_file(RSCTOOL_MANUAL);
  TABLE_VIEW_TYPE view;
  struct {
    const char* from;
    const char* to;
    const char* found;
  } cases[] = {
      {".B verify\n.br", ".B verify\n.RB [ \\-\\-json ]\n.br",
       "SYNOPSIS: 'verify [--json]', the table: 'verify'"},
      {".B verify\n.br",
       ".B verify\n.br\n.B rsctool\n.RB [ \\-\\-file\n.IR path ]\n.B undo\n.br",
       "SYNOPSIS: no command of the table: rsctool [--file path] undo"},
      {".TP\n.B verify\n", ".TP\n.B undo\n",
       "COMMANDS: no command of the table: undo"},
      {".TP\n.B verify\n", ".TP\n.B undo\n", "COMMANDS: verify is missing"},
      {".RB ( diff )", ".RB ( diff \", \" verify )",
       "OPTIONS: --text of verify, which does not take it"},
      {".RB ( find \", \" replace )\nUpper", ".RB ( replace )\nUpper",
       "OPTIONS: --ignore-case is not given for find"},
      {".B \\-\\-log\nWrite", ".B \\-\\-log\n.RB ( list )\nWrite",
       "OPTIONS: --log, which every command takes, is missing"},
  };
  for (const auto& c : cases) {
    std::string changed = manual;
    size_t at = changed.find(c.from);
    ASSERT_NE(std::string::npos, at) << c.from;
    changed.replace(at, strlen(c.from), c.to);
    EXPECT_TRUE(contains(joined(manual_disagreements(changed, view)), c.found))
        << c.found;
  }
}

// The usage lists every command's synopsis and the options every command
// takes; each command's help gives its synopsis and describes exactly the
// options it takes, which its synopsis shows too.
TEST(RsctoolHelp, TheHelpAgreesWithTheCommandTable) {
  TABLE_VIEW_TYPE view;
  RSCTOOL_RUN_TYPE usage = run_rsctool({"--help"});
  ASSERT_EQ(0, usage.status);
  for (const RSCTOOL_COMMAND_TYPE* command : view.commands) {
    EXPECT_TRUE(contains(
        usage.out, std::string("\n  rsctool ") + command->synopsis + "\n"))
        << command->name;
  }
  std::set<std::string> usage_options;
  for (const std::string& line : lines_of(usage.out)) {
    if (line.compare(0, 3, "  -") != 0) continue;
    for (const std::string& name : listed_option_names(line.substr(2))) {
      usage_options.insert(name);
    }
  }
  for (const RSCTOOL_OPTION_NAME_TYPE& option : view.options) {
    if (view.is_global(option.name)) {
      EXPECT_EQ(1u, usage_options.count(option.name)) << option.name;
    }
  }

  for (const RSCTOOL_COMMAND_TYPE* command : view.commands) {
    std::vector<std::string> args = split(command->name, " ");
    args.push_back("--help");
    RSCTOOL_RUN_TYPE help = run_rsctool(args);
    ASSERT_EQ(0, help.status) << command->name;
    EXPECT_EQ(0u, help.out.find(std::string("Usage: rsctool [--file PATH] ") +
                                command->synopsis + "\n"))
        << help.out;
    std::set<std::string> described;
    for (const std::string& line : lines_of(help.out)) {
      if (line.compare(0, 3, "  -") != 0) continue;
      for (const std::string& name : listed_option_names(line.substr(2))) {
        described.insert(name);
        EXPECT_TRUE(view.takes(*command, name))
            << command->name << " describes " << name;
      }
    }
    for (const std::string& option : view.own_options(*command)) {
      EXPECT_EQ(1u, described.count(option))
          << command->name << " does not describe " << option;
      if (option.compare(0, 2, "--") == 0) {
        EXPECT_TRUE(contains(command->synopsis, "[" + option))
            << command->name << "'s synopsis lacks " << option;
      }
    }
  }
}

}  // namespace
