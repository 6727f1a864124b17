/*
 * Takes one rsctool command line from its arguments to its exit status. A constant table describes
 * the commands, and the argument parser, the usage text and the tests are all given that one
 * table. rsctool_main has the arguments parsed, run() answers version and help itself or calls the
 * chosen command's function, and then the log is closed and standard output is checked for failed
 * writes. That check comes last because it can overrule the status the command returned. Two
 * predicates keyed on the command's name decide how it does so.
 */
#include "game/rsctool/rsctool.h"

#include <new>

#include "COMMON/fileutil.h"
#include "game/rsclib/rscversion.h"
#include "game/rsctool/rsccheckcmd.h"
#include "game/rsctool/rsccommand.h"
#include "game/rsctool/rscexamine.h"
#include "game/rsctool/rscexport.h"
#include "game/rsctool/rscfindcmd.h"
#include "game/rsctool/rscpoexport.h"
#include "game/rsctool/rscpoimport.h"
#include "game/rsctool/rscreplacecmd.h"
#include "game/rsctool/rscservecmd.h"
#include "platform/pconsole.h"

namespace {

// A row holds the command's name, its number of operands, the words that name them, the options it
// accepts as a bit mask, its synopsis, its help text and the function that runs it. For replace
// that is 2, "a phrase and its replacement", eight options and run_replace. A two-word command
// such as "po export" has both words, with one space, in its name. reads_only and
// answers_by_status compare these names as text, so a row that is renamed or added has to be
// considered there too. No row lists OPT_LOG, since run() handles it for whichever command was
// chosen.
const RSCTOOL_COMMAND_TYPE commands[] = {
    {"list", 0, "", OPT_JSON | OPT_CHARSET,
     "list [--json] [--charset raw|cp437]",
     "One row per index entry, in file order: its position, text index,\n"
     "offset, size and the start of its decoded text; the end marker is\n"
     "shown as such. Reads at most the first few dozen bytes of each text.\n"
     "\n"
     "  --json           print a JSON array of the same fields\n"
     "  --charset CS     show bytes 0x80 and above raw (as \\xHH; in JSON as\n"
     "                   \\u00HH) or as their code page 437 characters\n",
     run_list},
    {"verify", 0, "", 0, "verify",
     "Checks the structure of the file and reports every problem with its\n"
     "position: the header length, an index past the end of the file, more\n"
     "than 1998 entries, offsets that decrease, texts past the end of the\n"
     "file, the end marker's offset, duplicate text indexes. Reads only the\n"
     "index and the file's size. Exit status 0 when sound, 1 when not.\n",
     run_verify},
    {"export", 1, "a directory", OPT_LOSSLESS | OPT_CHARSET | OPT_FORCE,
     "export DIR [--lossless] [--charset raw|cp437] [--force]",
     "Writes one text file per text into the directory DIR (made when it is\n"
     "missing), named by its text index (08751.txt) so that a listing sorts\n"
     "in index order, and the manifest manifest.txt, which records the index\n"
     "order, the end marker and a checksum of each text as exported, so\n"
     "that an import never reverts a change made to the file since.\n"
     "\n"
     "  --lossless       keep every byte: codes become tokens such as\n"
     "                   {centre}, {variant}, {end}, {tab}, {nul}, {1B};\n"
     "                   without it each file is what the one-text tool's\n"
     "                   extract writes\n"
     "  --charset CS     raw (the default) keeps bytes 0x80 and above as\n"
     "                   they are, as {HH} tokens in a lossless file; cp437\n"
     "                   writes them as code page 437 characters in UTF-8\n"
     "  --force          write into a directory that is not empty\n",
     run_export},
    {"import", 1, "a directory",
     OPT_DRY_RUN | OPT_SHOW | OPT_YES | OPT_ON_CONFLICT,
     "import DIR [--dry-run] [--show] [--yes] [--on-conflict keep|replace]",
     "Reads the manifest and the text files of DIR, works out which texts\n"
     "were changed, added and removed, prints the plan, asks once, and\n"
     "applies every change in one rebuild with one backup. A file still as\n"
     "exported leaves its text as it is, codes included. By the manifest's\n"
     "checksums, a text changed in the resource file since the export is\n"
     "kept (and reported) when its file was not edited, and is a conflict\n"
     "when it was. Every file that cannot be read or parsed is named with\n"
     "its line and column, and then nothing is changed.\n"
     "\n"
     "  --dry-run             list the texts that change and stop\n"
     "  --show                print each changed text's lines as a diff\n"
     "  -y, --yes             do not ask\n"
     "  --on-conflict WHICH   keep the file's texts, or replace them with\n"
     "                        the directory's\n",
     run_import},
    {"diff", 1, "the other resource file", OPT_TEXT | OPT_CHARSET,
     "diff OTHER [--text] [--charset raw|cp437]",
     "Lists the text indexes whose texts differ between the file and the\n"
     "resource file OTHER, and those present in only one of them. Exit\n"
     "status 0 when they hold the same texts, 1 when not.\n"
     "\n"
     "  --text           print the lines of each pair that differs as a\n"
     "                   unified diff, in the lossless form (colour on a\n"
     "                   terminal)\n"
     "  --charset CS     bytes 0x80 and above there as {HH} tokens (raw)\n"
     "                   or as code page 437 characters\n",
     run_diff},
    {"find", 1, "a phrase", OPT_IGNORE_CASE | OPT_REGEX | OPT_JSON,
     "find PHRASE [--ignore-case] [--regex] [--json]",
     "Prints every line of a text that holds the phrase, as the reader sees\n"
     "the text (line breaks as lines, other codes left out, bytes 0x80 and\n"
     "above as code page 437 characters), once: its text index, the line and\n"
     "column of its first match, and the line with each match marked by a\n"
     "row of carets under it. Each run of blanks in the phrase\n"
     "matches any run of blanks in the text, a line break included. Exit\n"
     "status 0 when a text holds it, 1 when none does.\n"
     "\n"
     "  -i, --ignore-case  upper and lower case alike\n"
     "  --regex            the phrase is a regular expression (RE2 syntax)\n"
     "                     over the text, a line break in it as \\n\n"
     "  --json             print a JSON array of the lines, each with its\n"
     "                     matches\n",
     run_find},
    {"replace", 2, "a phrase and its replacement",
     OPT_IGNORE_CASE | OPT_REGEX | OPT_WHOLE_WORD | OPT_ONLY | OPT_DRY_RUN |
         OPT_SHOW | OPT_YES | OPT_SKIP_REFUSED,
     "replace FIND WITH [--ignore-case] [--regex] [--whole-word] "
     "[--only INDEX,...] [--dry-run] [--show] [--yes] [--skip-refused]",
     "Replaces every match of FIND in every text by WITH, in one rebuild\n"
     "with one backup. FIND matches as find's phrase does (a run of blanks\n"
     "matches any run of blanks, a line break included). WITH is in the\n"
     "lossless form with code page 437 characters: {centre}, {tab}, {{ and\n"
     "the other tokens are encoded as the import encodes them. A match\n"
     "never swallows a code: where the text breaks the phrase with a line\n"
     "break, WITH's blank run of the same place keeps the text's break. A\n"
     "text the replacement would make too long is refused, and then\n"
     "nothing changes. A change that alters a text's placeholders or codes\n"
     "is listed as a warning. A text changed by another run since the plan\n"
     "is kept. Exit status 0 when the file was rebuilt (or a dry run found\n"
     "changes), 1 when nothing matched or nothing changed.\n"
     "\n"
     "  -i, --ignore-case  upper and lower case alike\n"
     "  --regex            FIND is a regular expression (RE2) over the text,\n"
     "                     a line break as \\n; \\1 to \\9 in WITH are its\n"
     "                     groups, \\0 the match, \\\\ a backslash; a match\n"
     "                     swallows no code it does not name (\\n, \\t;\n"
     "                     \\s and . name none) unless a group WITH names\n"
     "                     holds it\n"
     "  --whole-word       only matches that are whole words\n"
     "  --only LIST        only the texts of these text indexes (8751,100)\n"
     "  --dry-run          print the plan and stop\n"
     "  --show             print each changed text's lines as a diff also\n"
     "                     with --yes (the plan shows them when it asks),\n"
     "                     up to 10,000 lines of diffs\n"
     "  -y, --yes          do not ask\n"
     "  --skip-refused     change the other texts when some are refused\n",
     run_replace},
    {"po export", 1, "the PO file to write",
     OPT_TRANSLATION | OPT_TRANSLATION_SOURCE | OPT_LANGUAGE | OPT_FORCE,
     "po export OUT [--translation OTHER] [--translation-source ORIGINAL] "
     "[--language LL] [--force]",
     "Writes every text as one entry of the gettext PO file OUT, in the\n"
     "file's order, for the translators' tools: msgctxt the text index\n"
     "(8751; a second entry of the same index 8751#2), msgid the text with\n"
     "its codes as the lossless tokens ({centre}, {variant}, {1B}, ...),\n"
     "each line break as \"\\n\" and bytes 0x80 and above as code page 437\n"
     "characters, and a comment with its position, size and lines. Without\n"
     "--translation OUT is a template: every msgstr empty. OUT - writes\n"
     "the PO alone to standard output.\n"
     "\n"
     "  --translation OTHER  msgstr is the text of the same index in the\n"
     "                       resource file OTHER (empty where it equals the\n"
     "                       source)\n"
     "  --translation-source ORIGINAL\n"
     "                       the file OTHER was translated from, an older\n"
     "                       version: a text still as there is untranslated,\n"
     "                       one whose source changed since is fuzzy with the\n"
     "                       old source as #| msgid\n"
     "  --language LL        the header's Language (de, pt_BR); else that of\n"
     "                       the last import into OTHER\n"
     "  --force              replace OUT when it exists\n",
     run_po_export},
    {"po import", 1, "the PO file to read",
     OPT_DRY_RUN | OPT_SHOW | OPT_YES | OPT_ON_CONFLICT | OPT_ALLOW_STALE,
     "po import IN [--dry-run] [--show] [--yes] [--on-conflict keep|replace] "
     "[--allow-stale]",
     "Applies every translated entry of the PO file IN that is not fuzzy to\n"
     "the text its msgctxt names, in one rebuild with one backup; obsolete,\n"
     "fuzzy and untranslated entries are skipped and counted. A text is\n"
     "replaced only while it is the entry's msgid or what an earlier import\n"
     "wrote (kept in FILE.imported); one changed in the file since while its\n"
     "translation was not is kept and reported, and one changed on both\n"
     "sides is a conflict. Every fault is reported as IN:LINE:COLUMN, and\n"
     "then, or on a conflict, nothing is changed. IN - reads the PO from\n"
     "standard input, and then needs --yes or --dry-run.\n"
     "\n"
     "  --dry-run             print the plan and stop\n"
     "  --show                print each changed text's lines as a diff\n"
     "  -y, --yes             do not ask\n"
     "  --on-conflict WHICH   keep the file's texts, or replace them with\n"
     "                        the translations\n"
     "  --allow-stale         apply the stale translations too: those made\n"
     "                        from another source than the last import's,\n"
     "                        or of another Language\n",
     run_po_import},
    {"po reuse", 2, "the PO file to read and the one to write",
     OPT_NOT_FUZZY | OPT_FORCE, "po reuse IN OUT [--not-fuzzy] [--force]",
     "Writes the PO file IN to OUT with every untranslated entry whose\n"
     "msgid a translated entry has given that translation (where all the\n"
     "translated entries of that msgid agree), marked fuzzy for review and\n"
     "with a comment naming the text it came from. No resource file is\n"
     "read. OUT - writes to standard output.\n"
     "\n"
     "  --not-fuzzy  do not mark the filled entries fuzzy: they are imported\n"
     "               as they are\n"
     "  --force      replace OUT when it exists\n",
     run_po_reuse},
    {"check", 1, "", OPT_SOURCE | OPT_WIDTH | OPT_LINES | OPT_PLACEHOLDER,
     "check [FILE.po] [--source OTHER] [--width N] [--lines N] "
     "[--placeholder RE]",
     "Checks every text, a translation above all, and prints each problem\n"
     "as TEXT_INDEX:LINE: what is wrong. Against the source, a text keeps\n"
     "the same codes ({centre}, {variant}, {end} inside the text, {nul},\n"
     "control bytes; line breaks may move) and, where the source is a\n"
     "printf format, the same conversions as C reads them (%-12s, %02u,\n"
     "%%; by number with %1$s, else in order), else the same placeholders\n"
     "(--placeholder).\n"
     "\n"
     "With FILE.po it checks each translated entry of the PO file that is\n"
     "not fuzzy against its msgid, without the resource file, and prints\n"
     "each problem as FILE:LINE:COLUMN: at its place in the msgstr. An\n"
     "entry's comment \"#. limit: 40 columns, 6 lines\" sets its own\n"
     "limits; its flag c-format or no-c-format says whether its\n"
     "placeholders are printf conversions.\n"
     "\n"
     "Exit status 0 when there is no problem, 1 when there is one, 2 when\n"
     "the check could not run.\n"
     "\n"
     "  --source OTHER    the texts the file was translated from: a resource\n"
     "                    file, or a PO file (.po, .pot) whose msgids are\n"
     "                    the sources by msgctxt; - reads a PO file from\n"
     "                    standard input\n"
     "  --width N         no line of more than N characters\n"
     "  --lines N         no text of more than N lines\n"
     "  --placeholder RE  a placeholder's pattern where the source is no\n"
     "                    printf format, kept as often as in the source\n"
     "                    (RE2 syntax; default %[A-Za-z]+)\n",
     run_check},
    {"serve", 0, "", OPT_PORT | OPT_BIND | OPT_NO_OPEN,
     "serve [--port N] [--bind ADDR] [--no-open]",
     "Edits the file in the browser: prints an address with a secret token,\n"
     "opens it, and serves a page with every text, a search, an editor in\n"
     "the lossless form with a preview, and the pending edits with their\n"
     "diffs. Save applies them all in one rebuild with one backup, and\n"
     "refuses when another program changed the file since it was read.\n"
     "Ctrl+C stops the server.\n"
     "\n"
     "  --port N         listen on port N (default: any free port)\n"
     "  --bind ADDR      listen on ADDR (default 127.0.0.1; another address\n"
     "                   lets other machines reach the editor)\n"
     "  --no-open        do not open a browser\n",
     run_serve},
};

// The row count comes from the array's size, so a new row is counted without a second edit. This
// works only while commands is a true array in this scope; through a pointer the division would
// give a wrong count.
const RSCTOOL_COMMANDS_TYPE table = {commands,
                                     sizeof commands / sizeof commands[0]};

// Expects arguments that parsed without error. args.command may be null only when version or help
// is set, as everything after those two branches dereferences it.
int run(const RSCTOOL_ARGS_TYPE& args) {
  // Version is tested first, so it wins when help is set as well, and it needs no command. The
  // early return still leads back to rsctool_main, so a version text that could not be written is
  // noticed there.
  if (args.version) {
    out_printf("%s\n", rsctool_version_text);
    return exit_success;
  }
  if (args.help) {
    // Help after a command describes that command alone; help without one leaves args.command null
    // and lists the whole table.
    if (args.command != nullptr) {
      print_command_help(*args.command);
    } else {
      print_usage(table);
    }
    return exit_success;
  }
  // Placed after the version and help branches, so those start no log. rsctool_main closes it once
  // run() has returned, which also covers the out of memory path below.
  if (args.has(OPT_LOG)) start_run_log();
  // The outer net of every command: memory that runs out anywhere below ends
  // the run here, with the command named, the stack unwound and so the
  // memory given back for the message. A command changes the resource file
  // only by its last rename, so a run stopped before it leaves the file as
  // it was; an export's directory may hold the files written so far.
  try {
    // The command's status passes through unchanged, since its meaning differs by command: 1 from
    // diff says that the files differ, 1 from find that nothing matched. Only std::bad_alloc is
    // caught here, so a command has to turn its other failures into a status itself; another
    // exception would leave rsctool_main before the log is closed.
    return args.command->run(args);
  } catch (const std::bad_alloc&) {
    report("out of memory while running %s", args.command->name);
    // Not the plain failure status: for find, diff and check a 1 is an answer, and a script must
    // not take a run that ended for lack of memory for "no match" or "files differ".
    return exit_usage;
  }
}

// Whether the run only reads: it changes no file, so that its printed
// output is all it does. Export and the imports write files, and serve saves.
bool reads_only(const RSCTOOL_ARGS_TYPE& args) {
  // Has to come before the name is read: a bare help or version request can have no command, and
  // args.command would then be null.
  if (args.help || args.version) return true;
  // Copied into a std::string so that the comparisons below compare characters; == between two
  // const char pointers would compare addresses.
  const std::string name = args.command->name;
  // The operand decides here. With "-" the PO goes to standard output and nothing else is written,
  // so the answer is true; with a name such as de.po a file is written, so it is false. The empty
  // test protects positional[0] when no operand is there.
  if (name == "po export") {
    return !args.positional.empty() && args.positional[0] == "-";
  }
  // A dry run prints the plan and stops, while a real replace rebuilds the resource file, so
  // losing its output must not pass quietly.
  if (name == "replace") return args.has(OPT_DRY_RUN);
  // A command not named in this function counts as one that writes. That is the cautious default
  // for a new row: until it is added here, a reader that goes away early makes its run a reported
  // failure instead of a quiet end.
  return name == "list" || name == "verify" || name == "find" ||
         name == "diff" || name == "check";
}

// Whether the command answers a question by its status (grep's and diff's
// convention), so that a failure to run is told apart from "no".
bool answers_by_status(const RSCTOOL_ARGS_TYPE& args) {
  // As in reads_only, this guards against a null args.command. It also means that help for find or
  // diff whose output fails ends with exit_failure, because printing help answers no question.
  if (args.help || args.version) return false;
  const std::string name = args.command->name;
  // These are commands for which 1 is a regular result: no match for find, differing texts for
  // diff, a problem found for check. A command added with that convention belongs here, or its cut
  // output would end in the same status as its "no".
  return name == "find" || name == "diff" || name == "check";
}

}  // namespace

// Passes the pointer on to the reporting code, so the messages that run() and rsctool_main give
// through report() land in the sink as well. The string stays the caller's, who should set null
// again before it is destroyed.
void set_rsctool_error_sink(std::string* sink) {
  set_report_sink(sink);
}

// Hands out the very table that rsctool_main parses with, not a copy, so what the tests compare is
// what the program uses. The table has static storage, so the reference stays valid for the whole
// run.
const RSCTOOL_COMMANDS_TYPE& rsctool_commands() {
  return table;
}

// The order is fixed: parse, run, close the log, then judge standard output. The output can be
// judged only after the command has printed everything, and the verdict needs args to still say
// which command ran.
int rsctool_main(int argc, char** argv) {
  RSCTOOL_ARGS_TYPE args;
  int status = parse_arguments(argc, argv, table, args);
  // A nonzero status ends here with run() never reached, so there is no log to close. A help or
  // version request does not leave this way: it parses with status 0, and run() prints the text.
  if (status != 0) return status;
  status = run(args);
  // Called whether or not a log was started, so that no path out of run() has to remember it.
  close_log_file();
  // Said once, at the end: output cut short by a full disk or a closed pipe
  // makes any run a failure, since what it printed cannot be trusted. A
  // reader that went away early (`| head`) took all it wanted of a run that
  // only reads, which so ends quietly with its own status.
  if (pout_failed()) {
    // Both conditions are needed. "list" piped into head loses its reader and keeps its own
    // status, 0 if the listing succeeded. The same list sent to a full disk has no departed reader
    // and falls through to the error. An import whose reader left falls through too, because it
    // may have changed the file while its report was lost.
    if (reads_only(args) && pout_reader_gone()) return status;
    // The message still has a way out, as report() writes to standard error or the sink and not to
    // the output that failed.
    report("standard output: a write failed; the output is incomplete");
    // Replaces whatever the command returned. A find that matched had 0, but with its lines cut
    // short it ends in exit_trouble, since 1 would claim that nothing matched. A list in the same
    // position ends in exit_failure, which has no second meaning there.
    return answers_by_status(args) ? exit_trouble : exit_failure;
  }
  // Reached only when no write to standard output failed, so the command's own status can stand as
  // the result.
  return status;
}
