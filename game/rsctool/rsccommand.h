#ifndef GAME_RSCTOOL_RSCCOMMAND_H
#define GAME_RSCTOOL_RSCCOMMAND_H

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "game/COMMON/rsccommit.h"
#include "game/rsclib/rscfault.h"
#include "game/rsclib/rscmerge.h"
#include "game/rsclib/rscresource.h"
#include "game/rsclib/rsctext.h"
#include "platform/pprintf.h"

// The companion's command line: its options, its commands as rows of one
// table (rsctool.cpp), the parse of an argument list against that table,
// the help texts, and the one way its errors are reported.

// Exit statuses, as scripts read them.
constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
// The commands that answer a question (find, diff, check) say "yes", "no"
// or "could not tell" as grep and diff do: 0, 1, and this for a file that
// cannot be read or output that cannot be written.
constexpr int exit_trouble = 2;

// One bit per option a command may take. A command's row lists the bits it
// accepts; any other given option is a usage error.
enum RSCTOOL_OPTION_TYPE : uint32_t {
  OPT_JSON = 1u << 0,
  OPT_LOSSLESS = 1u << 1,
  OPT_CHARSET = 1u << 2,
  OPT_DRY_RUN = 1u << 3,
  OPT_YES = 1u << 4,
  OPT_LOG = 1u << 5,
  OPT_IGNORE_CASE = 1u << 6,
  OPT_REGEX = 1u << 7,
  OPT_PORT = 1u << 8,
  OPT_BIND = 1u << 9,
  OPT_NO_OPEN = 1u << 10,
  OPT_TRANSLATION = 1u << 11,
  OPT_SHOW = 1u << 12,
  OPT_FORCE = 1u << 13,
  OPT_ON_CONFLICT = 1u << 14,
  OPT_TEXT = 1u << 15,
  OPT_SOURCE = 1u << 16,
  OPT_WIDTH = 1u << 17,
  OPT_LINES = 1u << 18,
  OPT_PLACEHOLDER = 1u << 19,
  OPT_WHOLE_WORD = 1u << 20,
  OPT_ONLY = 1u << 21,
  OPT_SKIP_REFUSED = 1u << 22,
  OPT_LANGUAGE = 1u << 23,
  OPT_ALLOW_STALE = 1u << 24,
  OPT_TRANSLATION_SOURCE = 1u << 25,
  OPT_NOT_FUZZY = 1u << 26,
};

// Options that every command takes.
constexpr uint32_t global_options = OPT_LOG;

struct RSCTOOL_ARGS_TYPE;

// One command: what the parse checks, what the help shows, and the handler
// that runs it and returns the exit status.
struct RSCTOOL_COMMAND_TYPE {
  const char* name;
  int positional;  // arguments the command takes
  // What "NAME needs ..." says when one is left out; empty for a command
  // whose arguments may be left out.
  const char* missing;
  uint32_t options;
  const char* synopsis;
  const char* help;
  int (*run)(const RSCTOOL_ARGS_TYPE& args);
};

// The table of every command, in the order of the usage text.
struct RSCTOOL_COMMANDS_TYPE {
  const RSCTOOL_COMMAND_TYPE* rows;
  size_t count;
};

struct RSCTOOL_ARGS_TYPE {
  const RSCTOOL_COMMAND_TYPE* command = nullptr;
  std::string file_name = "arena2\\text.rsc";
  std::vector<std::string> positional;
  uint32_t given = 0;  // RSCTOOL_OPTION_TYPE bits
  RSC_CHARSET_TYPE charset = CHARSET_RAW;
  int32_t port = 0;                // serve: 0 for any free port
  std::string bind = "127.0.0.1";  // serve: the address to listen on
  std::string translation;         // po export: the translated file
  std::string language;            // po export: the header's Language
  std::string translation_source;  // po export: what it was translated from
  std::string source;              // check: the source file
  int32_t width = 0;               // check: the widest line
  int32_t lines = 0;               // check: the most lines
  std::string placeholder;         // check: a placeholder's pattern
  std::vector<int16_t> only;       // replace: the text indexes to touch
  // --on-conflict keep or replace
  MERGE_CHOICE_TYPE on_conflict = MERGE_ASK;
  bool help = false;
  bool version = false;

  bool has(RSCTOOL_OPTION_TYPE option) const { return (given & option) != 0; }
};

// Reads argv into args. Returns 0 when the arguments make a run (or ask for
// help or the version), else exit_usage after reporting the error and the
// hint to the help.
int parse_arguments(int argc, char** argv, const RSCTOOL_COMMANDS_TYPE& table,
                    RSCTOOL_ARGS_TYPE& args);

// One name of an option as the parse knows it, with its bit (0 for
// --file, which every command takes).
struct RSCTOOL_OPTION_NAME_TYPE {
  const char* name;
  uint32_t option;
};
// Every option name, both names of an option that has two ("--yes" and
// "-y"); --help and --version, which are no options of a command, are not
// among them.
std::vector<RSCTOOL_OPTION_NAME_TYPE> rsctool_option_names();

void print_usage(const RSCTOOL_COMMANDS_TYPE& table);
void print_command_help(const RSCTOOL_COMMAND_TYPE& command);

// Writes "rsctool: " and the formatted line to standard error (after
// flushing standard output, so the two keep their order on one terminal),
// or to the sink set below. The line is shown whole, however long, and
// escaped as shown_text does (rscescape.h), so that no byte of a file or of
// a name found on disk reaches the terminal raw.
void report(const char* format, ...) PPRINTF_FORMAT(1, 2);
// The formatted words of a report, of any length.
std::string format_words(const char* format, va_list list) PPRINTF_FORMAT(1, 0);

// The same for a fault of the library, in its words (fault_text).
void report_fault(const RSC_FAULT_TYPE& fault);
// The notice of a run kept waiting by another run's lock on the file
// (RSC_LOCK_WAITING_TYPE): "waiting for another run on FILE", reported.
void report_waiting(const char* file_name);
// The same for each fault, one with a line as "FILE:LINE:COLUMN: MESSAGE".
void report_placed_faults(const std::vector<RSC_FAULT_TYPE>& faults);

// Opens a side file (an export, an import record) for writing; false after
// reporting that its second name cannot be created.
bool open_side_file(RSC_SIDE_FILE_TYPE& out);
// Puts the side file in place under name; false after reporting that name
// cannot be written.
bool commit_side_file(RSC_SIDE_FILE_TYPE& out, const std::string& name);

// Asks once whether to rebuild file_name; only "y" goes on, and the end of
// input declines.
bool confirm_rebuild(const std::string& file_name);

// Commits the changes to the resource file in one rebuild: starts the run's
// log (only a run that changes the file writes one), asks on the console
// when the backup cannot be made, and says where the backup is. False
// after reporting the fault.
bool commit_changes(RESOURCE_TYPE& resource, const std::string& file_name,
                    std::vector<RSC_CHANGE_TYPE>& changes);

// The run's log, rsctool.log in the current directory: a run writes it
// only when it changes the resource file, or when --log asks.
// Opening it again is harmless; rsctool_main closes it at the end.
void start_run_log();

// Tests only: where report writes instead of standard error; null restores
// standard error.
void set_report_sink(std::string* sink);

#endif
