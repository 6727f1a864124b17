/*
 * Turns an argument list into an RSCTOOL_ARGS_TYPE checked against the caller's command table, and
 * holds the console side of a run: help, error reports, the rebuild question and the commit of
 * changes. parse_arguments walks argv once and stores option values through the take functions of
 * option_names; which options the command accepts is checked only after the walk, so options may
 * stand before or after the command. Errors pass through report_line, which escapes them and sends
 * them to standard error or to the shared report_sink. commit_changes starts the log, rebuilds the
 * resource, and asks through confirm_rebuild when the backup cannot be kept.
 */
#include "game/rsctool/rsccommand.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/merngen.h"
#include "game/COMMON/rscformat.h"
#include "game/rsclib/rscescape.h"
#include "platform/pconsole.h"
#include "platform/pprintf.h"

namespace {

constexpr const char* program_name = "rsctool";
constexpr const char* log_name = "rsctool.log";

// Not owned: whoever sets it must keep the string alive until it is set back to null. Null means
// standard error.
std::string* report_sink = nullptr;

// A value option checks its value here and keeps it in args; it returns
// the usage error's text, or an empty text when the value is taken.
using TAKE_VALUE_TYPE = std::string (*)(const std::string& value,
                                        RSCTOOL_ARGS_TYPE& args);

// Stored as typed, without a look at the disk; a wrong name shows up only when a command opens the
// file.
std::string take_file(const std::string& value, RSCTOOL_ARGS_TYPE& args) {
  args.file_name = value;
  return "";
}

std::string take_charset(const std::string& value, RSCTOOL_ARGS_TYPE& args) {
  if (value != "raw" && value != "cp437") {
    return "--charset takes raw or cp437, not '" + value + "'";
  }
  // The check above lets only two values through, so whatever is not raw here is cp437. A third
  // charset needs both places changed.
  args.charset = value == "raw" ? CHARSET_RAW : CHARSET_CP437;
  return "";
}

std::string take_port(const std::string& value, RSCTOOL_ARGS_TYPE& args) {
  constexpr int32_t max_port = 65535;
  int32_t port = 0;
  for (char ch : value) {
    // The size test runs before the next digit is added, so port stops growing once it is past the
    // limit. "99999999999" reaches 99999 after five digits and is refused at the sixth, long
    // before an int32_t could overflow.
    if (ch < '0' || ch > '9' || port > max_port) {
      return "--port takes a number from 0 to 65535, not '" + value + "'";
    }
    port = port * 10 + (ch - '0');
  }
  // Catches a number whose last digit took it over the limit: "65536" leaves the loop as 65536
  // without having met the test inside it.
  if (port > max_port) {
    return "--port takes a number from 0 to 65535, not '" + value + "'";
  }
  args.port = port;
  return "";
}

std::string take_bind(const std::string& value, RSCTOOL_ARGS_TYPE& args) {
  args.bind = value;
  return "";
}

std::string take_translation(const std::string& value,
                             RSCTOOL_ARGS_TYPE& args) {
  args.translation = value;
  return "";
}

std::string take_language(const std::string& value, RSCTOOL_ARGS_TYPE& args) {
  // A language code as the header holds it (de, pt_BR, sr@latin): a line
  // break or a quote would end the field or the string.
  for (char ch : value) {
    // The ranges are written out instead of calling isalpha, so the result does not depend on the
    // locale and a byte above 127 is simply refused.
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    bool digit = ch >= '0' && ch <= '9';
    if (!letter && !digit && ch != '_' && ch != '-' && ch != '@') {
      return "--language takes a language code such as de or pt_BR, not '" +
             value + "'";
    }
  }
  // parse_arguments refuses an empty value before it calls a take function; this keeps the rule
  // for a direct call, where the loop above would accept it.
  if (value.empty()) return "--language takes a language code such as de";
  args.language = value;
  return "";
}

std::string take_translation_source(const std::string& value,
                                    RSCTOOL_ARGS_TYPE& args) {
  args.translation_source = value;
  return "";
}

std::string take_on_conflict(const std::string& value,
                             RSCTOOL_ARGS_TYPE& args) {
  if (value != "keep" && value != "replace") {
    return "--on-conflict takes keep or replace, not '" + value + "'";
  }
  // Without the option on_conflict stays MERGE_ASK, so a handler can tell "not given" from both
  // choices.
  args.on_conflict = value == "keep" ? MERGE_KEEP_FILE : MERGE_TAKE_INCOMING;
  return "";
}

std::string take_source(const std::string& value, RSCTOOL_ARGS_TYPE& args) {
  args.source = value;
  return "";
}

// A count from 1 to 9999 for --width and --lines.
std::string take_count(const std::string& name, const std::string& value,
                       int32_t& count) {
  constexpr int32_t max_count = 9999;
  count = 0;
  for (char ch : value) {
    if (ch < '0' || ch > '9' || count > max_count) {
      // Zero lies outside the accepted range, so it also marks a value that is not a number: "12x"
      // ends here and gets the same message as "0".
      count = 0;
      break;
    }
    count = count * 10 + (ch - '0');
  }
  // Also refuses a number that passed the limit on its last digit, such as "10000". The count then
  // keeps that value, which does no harm because the parse ends with the usage error.
  if (count < 1 || count > max_count) {
    return name + " takes a number from 1 to 9999, not '" + value + "'";
  }
  return "";
}

std::string take_width(const std::string& value, RSCTOOL_ARGS_TYPE& args) {
  return take_count("--width", value, args.width);
}

std::string take_lines(const std::string& value, RSCTOOL_ARGS_TYPE& args) {
  return take_count("--lines", value, args.lines);
}

std::string take_placeholder(const std::string& value,
                             RSCTOOL_ARGS_TYPE& args) {
  args.placeholder = value;
  return "";
}

// A list of text indexes, "8751,100": each a signed 16-bit number.
std::string take_only(const std::string& value, RSCTOOL_ARGS_TYPE& args) {
  // Built once at the top because two exits below return it, and both should quote the whole list
  // and not just the number that failed.
  std::string refused =
      "--only takes text indexes separated by commas "
      "(-32768 to 32767), not '" +
      value + "'";
  // A repeated --only replaces the earlier list instead of adding to it.
  args.only.clear();
  size_t pos = 0;
  for (;;) {
    // find gives npos when no comma is left; the min turns that into the end of the text. For
    // "8751,100" the first round has comma 4 and the second has comma 8, the size, which ends the
    // loop.
    size_t comma = std::min(value.find(',', pos), value.size());
    std::string number = value.substr(pos, comma - pos);
    // The position of the first digit: 1 after a minus sign, else 0.
    size_t digits = number.size() > 0 && number[0] == '-' ? 1 : 0;
    // Refuses a number without digits ("-", the gap in "1,,2", the end of "5,") and anything but
    // digits after the sign. With at most five digits, stol below can neither throw nor overflow.
    // The limit counts leading zeros too, so "000100" is refused.
    if (number.size() == digits || number.size() - digits > 5 ||
        number.find_first_not_of("0123456789", digits) != std::string::npos) {
      return refused;
    }
    long parsed = std::stol(number);
    // Five digits still reach 99999, so the range must be tested before the cast, which would
    // otherwise turn 40000 into a negative index.
    if (parsed < INT16_MIN || parsed > INT16_MAX) return refused;
    args.only.push_back(static_cast<int16_t>(parsed));
    if (comma == value.size()) return "";
    pos = comma + 1;
  }
}

// Every option by name. option 0 is accepted by every command; a row with
// a take function takes a value ("--name=value" or the next argument).
struct OPTION_NAME_TYPE {
  const char* name;
  uint32_t option;
  // Null for a flag, which takes no value.
  TAKE_VALUE_TYPE take;
};
// Rows with the same bit are two names of one option. check_against_command names the first row
// whose bit matches, so the long name stands first: a refused "-y" is reported as "--yes".
const OPTION_NAME_TYPE option_names[] = {
    {"--file", 0, take_file},
    {"--json", OPT_JSON, nullptr},
    {"--lossless", OPT_LOSSLESS, nullptr},
    {"--dry-run", OPT_DRY_RUN, nullptr},
    {"--yes", OPT_YES, nullptr},
    {"-y", OPT_YES, nullptr},
    {"--log", OPT_LOG, nullptr},
    {"--charset", OPT_CHARSET, take_charset},
    {"--ignore-case", OPT_IGNORE_CASE, nullptr},
    {"-i", OPT_IGNORE_CASE, nullptr},
    {"--regex", OPT_REGEX, nullptr},
    {"--port", OPT_PORT, take_port},
    {"--bind", OPT_BIND, take_bind},
    {"--no-open", OPT_NO_OPEN, nullptr},
    {"--translation", OPT_TRANSLATION, take_translation},
    {"--language", OPT_LANGUAGE, take_language},
    {"--allow-stale", OPT_ALLOW_STALE, nullptr},
    {"--translation-source", OPT_TRANSLATION_SOURCE, take_translation_source},
    {"--not-fuzzy", OPT_NOT_FUZZY, nullptr},
    {"--show", OPT_SHOW, nullptr},
    {"--force", OPT_FORCE, nullptr},
    {"--on-conflict", OPT_ON_CONFLICT, take_on_conflict},
    {"--text", OPT_TEXT, nullptr},
    {"--source", OPT_SOURCE, take_source},
    {"--width", OPT_WIDTH, take_width},
    {"--lines", OPT_LINES, take_lines},
    {"--placeholder", OPT_PLACEHOLDER, take_placeholder},
    {"--whole-word", OPT_WHOLE_WORD, nullptr},
    {"--only", OPT_ONLY, take_only},
    {"--skip-refused", OPT_SKIP_REFUSED, nullptr},
};

int usage_error(const char* format, ...) PPRINTF_FORMAT(1, 2);
int usage_error(const char* format, ...) {
  char buffer[512];
  va_list list;
  va_start(list, format);
  std::vsnprintf(buffer, sizeof buffer, format, list);
  va_end(list);
  // The text goes in as an argument and not as the format, since it may quote a per cent sign the
  // user typed.
  report("%s", buffer);
  report("try 'rsctool --help'");
  return exit_usage;
}

// Matches the full name only, with no abbreviations. The result points into the table's rows, so
// the table must outlive the args that keep it.
const RSCTOOL_COMMAND_TYPE* find_command(const RSCTOOL_COMMANDS_TYPE& table,
                                         const std::string& name) {
  for (size_t i = 0; i < table.count; ++i) {
    if (name == table.rows[i].name) return &table.rows[i];
  }
  return nullptr;
}

// The second words of the commands whose first word is first ("export or
// import" for "po"); empty when there are none.
std::string second_words_of(const RSCTOOL_COMMANDS_TYPE& table,
                            const std::string& first) {
  std::vector<std::string> words;
  // The space keeps "po" from matching a one-word command that merely begins with the same
  // letters, such as "port".
  std::string prefix = first + " ";
  for (size_t i = 0; i < table.count; ++i) {
    std::string name = table.rows[i].name;
    if (name.compare(0, prefix.size(), prefix) == 0) {
      words.push_back(name.substr(prefix.size()));
    }
  }
  std::string out;
  for (size_t k = 0; k < words.size(); ++k) {
    // Puts " or " before the last word and a comma before the others: three words come out as "a,
    // b or c", two as "a or b".
    if (k > 0) out += k + 1 == words.size() ? " or " : ", ";
    out += words[k];
  }
  return out;
}

const OPTION_NAME_TYPE* find_option(const std::string& name) {
  for (const OPTION_NAME_TYPE& option : option_names) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Takes an option's value from "--name=value" or the next argument.
bool take_value(int argc, char** argv, int& i, const std::string& argument,
                std::string& value) {
  // Splits at the first equals sign, so the value may hold more of them: "--source=a=b" gives
  // "a=b".
  size_t equals = argument.find('=');
  if (equals != std::string::npos) {
    value = argument.substr(equals + 1);
    return true;
  }
  // The next argument is taken even if it begins with a dash, which is what lets "--only -5" work.
  // Moving i, the caller's loop counter, keeps the value from being read again as an argument.
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

// The given options the command does not take, and the count of its
// arguments.
int check_against_command(const RSCTOOL_ARGS_TYPE& args) {
  // Needs args.command to be set; parse_arguments calls this only after its own null test.
  const RSCTOOL_COMMAND_TYPE& command = *args.command;
  for (const OPTION_NAME_TYPE& option : option_names) {
    // --file has no bit, so its row can never match here and every command accepts it.
    if ((args.given & option.option) != 0 &&
        ((command.options | global_options) & option.option) == 0) {
      return usage_error("%s takes no option %s", command.name, option.name);
    }
  }
  auto count = static_cast<int>(args.positional.size());
  // A command with an empty missing text gets through with too few arguments, so its handler must
  // look at the size of positional before it reads from it.
  if (count < command.positional && command.missing[0] != '\0') {
    return usage_error("%s needs %s", command.name, command.missing);
  }
  if (count > command.positional) {
    return usage_error(
        "%s: unexpected argument '%s'", command.name,
        args.positional[static_cast<size_t>(command.positional)].c_str());
  }
  return 0;
}

}  // namespace

int parse_arguments(int argc, char** argv, const RSCTOOL_COMMANDS_TYPE& table,
                    RSCTOOL_ARGS_TYPE& args) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    std::string name = argument.substr(0, argument.find('='));
    // A lone "-" is an ordinary argument, and after "--" so is everything else, so a search text
    // may begin with a dash.
    bool is_option = !options_end && argument.size() > 1 && argument[0] == '-';
    if (!is_option) {
      if (args.command == nullptr) {
        args.command = find_command(table, argument);
        // A command of two words ("po export") takes the next argument.
        if (args.command == nullptr && i + 1 < argc) {
          // The single word was tried first, so a one-word command would hide a two-word command
          // that starts with the same word. The second word is skipped only when the pair matches.
          args.command =
              find_command(table, argument + " " + std::string(argv[i + 1]));
          if (args.command != nullptr) ++i;
        }
        if (args.command == nullptr) {
          std::string second_words = second_words_of(table, argument);
          if (!second_words.empty()) {
            return usage_error("%s takes %s", argument.c_str(),
                               second_words.c_str());
          }
          return usage_error("unknown command '%s'", argument.c_str());
        }
      } else {
        args.positional.push_back(argument);
      }
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      // The walk goes on, so a command named after --help is still found and a later unknown
      // option is still an error.
      args.help = true;
      continue;
    }
    if (argument == "--version") {
      args.version = true;
      continue;
    }
    const OPTION_NAME_TYPE* option = find_option(name);
    if (option != nullptr && option->take != nullptr) {
      std::string value;
      // An empty value counts as none, so "--file=" is refused as well as a "--file" at the end of
      // the line.
      if (!take_value(argc, argv, i, argument, value) || value.empty()) {
        return usage_error("option %s needs a value", name.c_str());
      }
      std::string error = option->take(value, args);
      if (!error.empty()) return usage_error("%s", error.c_str());
    } else if (option != nullptr && argument == option->name) {
      // A flag is given by its whole name: "--json=1" is no flag.
    } else {
      return usage_error("unknown option '%s'", argument.c_str());
    }
    args.given |= option->option;
  }
  // Help and version need no complete command line, so they skip the checks below. args.command
  // may therefore be null on a return of 0, and the caller must test these two flags before using
  // it.
  if (args.help || args.version) return 0;
  if (args.command == nullptr) return usage_error("no command given");
  return check_against_command(args);
}

std::vector<RSCTOOL_OPTION_NAME_TYPE> rsctool_option_names() {
  std::vector<RSCTOOL_OPTION_NAME_TYPE> names;
  for (const OPTION_NAME_TYPE& option : option_names) {
    names.push_back({option.name, option.option});
  }
  return names;
}

void print_usage(const RSCTOOL_COMMANDS_TYPE& table) {
  out_printf("Usage: rsctool [--file PATH] COMMAND [ARGUMENTS]\n\n");
  out_printf("Works on every text of a text resource file at once.\n\n");
  out_printf("Commands:\n");
  for (size_t i = 0; i < table.count; ++i) {
    out_printf("  rsctool %s\n", table.rows[i].synopsis);
  }
  out_printf(
      "\nOptions:\n"
      "  --file PATH   the resource file, a DOS path (default "
      "arena2\\text.rsc)\n"
      "  -h, --help    this text; after a command, that command's help\n"
      "  --log         write rsctool.log also for a run that changes nothing\n"
      "  --version     the program's version\n\n"
      "Exit status: 0 success, 1 failure, 2 usage error.\n");
}

void print_command_help(const RSCTOOL_COMMAND_TYPE& command) {
  // The --file line follows the command's help directly, so that text has to end with its own
  // newline.
  out_printf("Usage: rsctool [--file PATH] %s\n\n%s", command.synopsis,
             command.help);
  out_printf(
      "  --file PATH      the resource file (default "
      "arena2\\text.rsc)\n");
}

namespace {

// Every line of ours on standard error goes out here, shown escaped: its
// names and reasons may hold bytes of a file or a name found on disk.
void report_line(const std::string& words) {
  // Only the words are escaped; the closing newline is added afterwards so that it still ends the
  // line.
  std::string line =
      std::string(program_name) + ": " + shown_text(words) + "\n";
  if (report_sink != nullptr) {
    *report_sink += line;
    return;
  }
  out_flush();  // so that the two streams keep their order on one terminal
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::string format_words(const char* format, va_list list) {
  va_list again;
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy and leaves the
  // original for the second pass.
  va_copy(again, list);
  int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0) return "";
  // One byte more than the length, for the zero vsnprintf writes at the end; pop_back drops it
  // again. "abc" is measured as 3, written into 4 bytes and returned with size 3.
  std::string words(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(words.data(), words.size(), format, list);
  words.pop_back();
  return words;
}

void report(const char* format, ...) {
  va_list list;
  va_start(list, format);
  std::string words = format_words(format, list);
  va_end(list);
  report_line(words);
}

void report_fault(const RSC_FAULT_TYPE& fault) {
  // Skips report, as the fault's text is finished and must not be read as a format.
  report_line(fault_text(fault));
}

void report_waiting(const char* file_name) {
  report("waiting for another run on %s", file_name);
}

void report_placed_faults(const std::vector<RSC_FAULT_TYPE>& faults) {
  for (const RSC_FAULT_TYPE& fault : faults) {
    // A fault without a line has no place to show and falls back to the library's own wording.
    if (fault.line > 0) {
      report_line(fault.file + ":" + std::to_string(fault.line) + ":" +
                  std::to_string(fault.column) + ": " + fault.message);
    } else {
      report_fault(fault);
    }
  }
}

bool open_side_file(RSC_SIDE_FILE_TYPE& out) {
  if (out.open() == MERN_OK) return true;
  report("%s: cannot be created", out.temp_name().c_str());
  return false;
}

bool commit_side_file(RSC_SIDE_FILE_TYPE& out, const std::string& name) {
  if (out.commit() == MERN_OK) return true;
  // The name serves only the message; commit takes none.
  report("%s: cannot be written", name.c_str());
  return false;
}

bool confirm_rebuild(const std::string& file_name) {
  out_printf("Rebuild %s with these changes [y/N]? ", file_name.c_str());
  // A plan that did not reach its reader whole (a pipe closed early, a full
  // disk) was never seen, so no key may accept it: the run declines, and
  // ends with standard output's failure.
  if (pout_failed()) return false;
  for (;;) {
    int key = getch();
    // The end of input is tested on the int, before the cast to char could make it look like some
    // key.
    char pressed =
        key == KEY_END_OF_INPUT ? 'n' : tolower(static_cast<char>(key));
    // Enter and Escape (27) decline like "n"; any other key is ignored and the loop waits for the
    // next.
    if (pressed == 'y' || pressed == 'n' || pressed == '\r' ||
        pressed == '\n' || pressed == 27) {
      out_printf("%s\n", pressed == 'y' ? "y" : "n");
      return pressed == 'y';
    }
  }
}

bool commit_changes(RESOURCE_TYPE& resource, const std::string& file_name,
                    std::vector<RSC_CHANGE_TYPE>& changes) {
  start_run_log();
  auto ask_without_backup = [](const char* name) {
    out_printf("Cannot keep the previous file as %s. ",
               rsc_backup_name(name).c_str());
    return confirm_rebuild(name);
  };
  RSC_FAULT_TYPE fault;
  if (!resource.rebuild(file_name, changes, ask_without_backup, fault)) {
    report_fault(fault);
    return false;
  }
  out_printf("Rebuilt %s; the previous file is kept as %s\n", file_name.c_str(),
             rsc_backup_name(file_name).c_str());
  return true;
}

void start_run_log() {
  // log_file_open makes a second call do nothing, so --log and commit_changes may both start the
  // log in one run.
  if (!log_file_open) open_log_file(log_name);
}

void set_report_sink(std::string* sink) {
  report_sink = sink;
}
