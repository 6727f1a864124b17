#include "game/rsctool/rsctool.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/COMMON/mernfile1.h"
#include "game/COMMON/rscbuild.h"
#include "game/rsctool/rscindex.h"
#include "game/rsctool/rscplan.h"
#include "game/rsctool/rsctext.h"
#include "platform/pconsole.h"
#include "platform/pfile.h"
#include "platform/ppath.h"

namespace {

constexpr const char* program_name = "rsctool";
constexpr const char* version_text = "rsctool (Quillon) 0.2b";
constexpr const char* default_file = "arena2\\text.rsc";
constexpr const char* log_name = "rsctool.log";

// Exit statuses, as scripts read them.
constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// list reads this much of each text for its preview, and shows this many
// decoded characters of it.
constexpr int32_t preview_bytes = 48;
constexpr size_t preview_chars = 40;
// No text file of an export comes near this; a larger one is no text file.
constexpr int32_t max_text_file = 16 * 1024 * 1024;
// The most entries a file may hold and still be read back.
constexpr size_t max_file_entries = 1998;

std::string* error_sink = nullptr;

void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...) {
  char buffer[1024];
  va_list list;
  va_start(list, format);
  std::vsnprintf(buffer, sizeof buffer, format, list);
  va_end(list);
  std::string line = std::string(program_name) + ": " + buffer + "\n";
  if (error_sink != nullptr) {
    *error_sink += line;
    return;
  }
  out_flush();  // so that the two streams keep their order on one terminal
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// ---- Command line -------------------------------------------------------

enum OPTION_TYPE : uint16_t {
  OPT_JSON = 1,
  OPT_LOSSLESS = 2,
  OPT_CHARSET = 4,
  OPT_DRY_RUN = 8,
  OPT_YES = 16,
};

struct COMMAND_TYPE {
  const char* name;
  int positional;  // arguments the command takes
  uint16_t options;
  const char* synopsis;
  const char* help;
};

const COMMAND_TYPE commands[] = {
    {"list", 0, OPT_JSON | OPT_CHARSET, "list [--json] [--charset raw|cp437]",
     "One row per index entry, in file order: its position, text index,\n"
     "offset, size and the start of its decoded text; the end marker is\n"
     "shown as such. Reads at most the first few dozen bytes of each text.\n"
     "\n"
     "  --json           print a JSON array of the same fields\n"
     "  --charset CS     show bytes 0x80 and above raw (as \\xHH; in JSON as\n"
     "                   \\u00HH) or as their code page 437 characters\n"},
    {"verify", 0, 0, "verify",
     "Checks the structure of the file and reports every problem with its\n"
     "position: the header length, an index past the end of the file, more\n"
     "than 1998 entries, offsets that decrease, texts past the end of the\n"
     "file, the end marker's offset, duplicate text indexes. Reads only the\n"
     "index and the file's size. Exit status 0 when sound, 1 when not.\n"},
    {"export", 1, OPT_LOSSLESS | OPT_CHARSET,
     "export DIR [--lossless] [--charset raw|cp437]",
     "Writes one text file per text into the directory DIR, which must\n"
     "exist, named by its text index (08751.txt) so that a listing sorts in\n"
     "index order, and the manifest manifest.txt, which records the index\n"
     "order and the end marker.\n"
     "\n"
     "  --lossless       keep every byte: codes become tokens such as\n"
     "                   {centre}, {variant}, {end}, {tab}, {nul}, {1B};\n"
     "                   without it each file is what the one-text tool's\n"
     "                   extract writes\n"
     "  --charset CS     raw (the default) keeps bytes 0x80 and above as\n"
     "                   they are, as {HH} tokens in a lossless file; cp437\n"
     "                   writes them as code page 437 characters in UTF-8\n"},
    {"import", 1, OPT_DRY_RUN | OPT_YES, "import DIR [--dry-run] [--yes]",
     "Reads the manifest and the text files of DIR, works out which texts\n"
     "were changed, added and removed, prints the plan, asks once, and\n"
     "applies every change in one rebuild with one backup. A file that\n"
     "cannot be read or parsed is named with its line and column, and\n"
     "nothing is changed.\n"
     "\n"
     "  --dry-run        list the changes and stop\n"
     "  -y, --yes        do not ask\n"},
    {"diff", 1, 0, "diff OTHER",
     "Lists the text indexes whose texts differ between the file and the\n"
     "resource file OTHER, and those present in only one of them. Exit\n"
     "status 0 when they hold the same texts, 1 when not.\n"},
};

struct ARGUMENTS_TYPE {
  const COMMAND_TYPE* command = nullptr;
  std::string file_name = default_file;
  std::vector<std::string> positional;
  uint16_t given = 0;
  RSC_CHARSET_TYPE charset = CHARSET_RAW;
  bool help = false;
  bool version = false;
};

void print_usage() {
  out_printf("Usage: rsctool [--file PATH] COMMAND [ARGUMENTS]\n\n");
  out_printf("Works on every text of a text resource file at once.\n\n");
  out_printf("Commands:\n");
  for (const COMMAND_TYPE& command : commands) {
    out_printf("  rsctool %s\n", command.synopsis);
  }
  out_printf(
      "\nOptions:\n"
      "  --file PATH   the resource file, a DOS path (default "
      "arena2\\text.rsc)\n"
      "  -h, --help    this text; after a command, that command's help\n"
      "  --version     the program's version\n\n"
      "Exit status: 0 success, 1 failure, 2 usage error.\n");
}

void print_command_help(const COMMAND_TYPE& command) {
  out_printf("Usage: rsctool [--file PATH] %s\n\n%s", command.synopsis,
             command.help);
  out_printf(
      "  --file PATH      the resource file (default "
      "arena2\\text.rsc)\n");
}

int usage_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
int usage_error(const char* format, ...) {
  char buffer[512];
  va_list list;
  va_start(list, format);
  std::vsnprintf(buffer, sizeof buffer, format, list);
  va_end(list);
  report("%s", buffer);
  report("try 'rsctool --help'");
  return exit_usage;
}

const COMMAND_TYPE* find_command(const std::string& name) {
  for (const COMMAND_TYPE& command : commands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

struct FLAG_NAME_TYPE {
  const char* name;
  uint16_t option;
};
const FLAG_NAME_TYPE flag_names[] = {
    {"--json", OPT_JSON},
    {"--lossless", OPT_LOSSLESS},
    {"--dry-run", OPT_DRY_RUN},
    {"--yes", OPT_YES},
    {"-y", OPT_YES},
    {"--charset", OPT_CHARSET},
};

// Takes an option's value from "--name=value" or the next argument.
bool take_value(int argc, char** argv, int& i, const std::string& argument,
                std::string& value) {
  size_t equals = argument.find('=');
  if (equals != std::string::npos) {
    value = argument.substr(equals + 1);
    return true;
  }
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

// 0 when the arguments make a run, else the usage error's status.
int parse_arguments(int argc, char** argv, ARGUMENTS_TYPE& args) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    std::string name = argument.substr(0, argument.find('='));
    bool is_option = !options_end && argument.size() > 1 && argument[0] == '-';
    if (!is_option) {
      if (args.command == nullptr) {
        args.command = find_command(argument);
        if (args.command == nullptr) {
          return usage_error("unknown command '%s'", argument.c_str());
        }
      } else {
        args.positional.push_back(argument);
      }
      continue;
    }
    if (argument == "--") {
      options_end = true;
    } else if (argument == "-h" || argument == "--help") {
      args.help = true;
    } else if (argument == "--version") {
      args.version = true;
    } else if (name == "--file" || name == "--charset") {
      std::string value;
      if (!take_value(argc, argv, i, argument, value) || value.empty()) {
        return usage_error("option %s needs a value", name.c_str());
      }
      if (name == "--file") {
        args.file_name = value;
      } else if (value == "raw" || value == "cp437") {
        args.charset = value == "raw" ? CHARSET_RAW : CHARSET_CP437;
        args.given |= OPT_CHARSET;
      } else {
        return usage_error("--charset takes raw or cp437, not '%s'",
                           value.c_str());
      }
    } else {
      const FLAG_NAME_TYPE* flag = nullptr;
      for (const FLAG_NAME_TYPE& candidate : flag_names) {
        if (argument == candidate.name) flag = &candidate;
      }
      if (flag == nullptr) {
        return usage_error("unknown option '%s'", argument.c_str());
      }
      args.given |= flag->option;
    }
  }
  if (args.help || args.version) return 0;
  if (args.command == nullptr) return usage_error("no command given");
  for (const FLAG_NAME_TYPE& flag : flag_names) {
    if ((args.given & flag.option) != 0 &&
        (args.command->options & flag.option) == 0) {
      return usage_error("%s takes no option %s", args.command->name,
                         flag.name);
    }
  }
  auto count = static_cast<int>(args.positional.size());
  if (count < args.command->positional) {
    return usage_error("%s needs %s", args.command->name,
                       std::strcmp(args.command->name, "diff") == 0
                           ? "the other resource file"
                           : "a directory");
  }
  if (count > args.command->positional) {
    return usage_error("%s: unexpected argument '%s'", args.command->name,
                       args.positional[args.command->positional].c_str());
  }
  return 0;
}

// ---- Files --------------------------------------------------------------

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  if (last == '/' || last == '\\') return dir + name;
  bool dos_form =
      dir.find('\\') != std::string::npos && dir.find('/') == std::string::npos;
  return dir + (dos_form ? "\\" : "/") + name;
}

// A whole file in binary; false when it cannot be opened or read.
bool read_whole_file(const std::string& name, std::string& bytes) {
  PSTREAM_TYPE* stream = openfile(name.c_str(), "rb", FALSE);
  if (stream == nullptr) return false;
  int32_t size = get_filesize(stream);
  bool ok = size >= 0 && size <= max_text_file;
  if (ok) {
    bytes.assign(static_cast<size_t>(size), '\0');
    ok = pstream_read(bytes.data(), size, stream) == size;
  }
  pstream_close(stream);
  return ok;
}

bool is_directory(const std::string& dos_name) {
  std::string host = map_dos_path(dos_name.c_str());
  PATH_KIND_TYPE kind = pfile_ops()->kind(host.c_str());
  if (kind == PATH_LINK) {
    std::vector<std::string> names;
    return pfile_ops()->list_dir(host.c_str(), names) == 0;
  }
  return kind == PATH_DIRECTORY;
}

// The resource file's index under its lock, and a stream on its texts.
struct RESOURCE_TYPE {
  std::unique_ptr<RSC_TYPE> rsc = std::make_unique<RSC_TYPE>();
  RSC_LOCK_TYPE lock;
  PSTREAM_TYPE* stream = nullptr;
  int32_t file_size = 0;

  RESOURCE_TYPE() = default;
  RESOURCE_TYPE(const RESOURCE_TYPE&) = delete;
  RESOURCE_TYPE& operator=(const RESOURCE_TYPE&) = delete;
  ~RESOURCE_TYPE() { close(); }
  void close() {
    if (stream != nullptr) pstream_close(stream);
    stream = nullptr;
  }

  // Locks, reads the index and checks that every text can be read; false
  // after reporting why.
  bool open(const std::string& file_name, bool exclusive) {
    lock.acquire(file_name.c_str(), exclusive);
    if (!rsc->read_header(file_name.c_str())) {
      report("%s: cannot read the index: %s", file_name.c_str(),
             mern_err_msg[mern_err_code]);
      return false;
    }
    stream = openfile(file_name.c_str(), "rb", FALSE);
    if (stream == nullptr) {
      report("%s: %s", file_name.c_str(), mern_err_msg[1]);
      return false;
    }
    file_size = get_filesize(stream);
    if (!rsc_index_is_sound(*rsc, file_size)) {
      report("%s: the index is damaged: %s (see 'rsctool verify')",
             file_name.c_str(), mern_err_msg[3]);
      return false;
    }
    if (rsc->num_entries == 0) {
      report("%s: the index holds no entries, not even an end marker",
             file_name.c_str());
      return false;
    }
    return true;
  }

  std::vector<int16_t> text_indexes() const {
    std::vector<int16_t> indexes;
    for (int16_t i = 0; i < rsc->num_entries; ++i) {
      indexes.push_back(rsc->entries[i].text_index);
    }
    return indexes;
  }

  bool read_text(int32_t position, std::string& bytes,
                 const std::string& file_name) {
    if (read_text_bytes(stream, *rsc, static_cast<int16_t>(position), bytes)) {
      return true;
    }
    report("%s: text %d at position %d: %s", file_name.c_str(),
           rsc->entries[position].text_index, position, mern_err_msg[3]);
    return false;
  }
};

// ---- list ---------------------------------------------------------------

// Opens the resource file under a shared lock and reads its index as it
// stands; null after reporting why.
PSTREAM_TYPE* open_raw_index(const ARGUMENTS_TYPE& args, RSC_LOCK_TYPE& lock,
                             RSC_RAW_INDEX_TYPE& index) {
  lock.acquire(args.file_name.c_str(), false);
  PSTREAM_TYPE* stream = openfile(args.file_name.c_str(), "rb", FALSE);
  if (stream == nullptr) {
    report("%s: %s", args.file_name.c_str(), mern_err_msg[1]);
    return nullptr;
  }
  if (!read_raw_index(stream, index)) {
    pstream_close(stream);
    report("%s: %s", args.file_name.c_str(), mern_err_msg[3]);
    return nullptr;
  }
  return stream;
}

int run_list(const ARGUMENTS_TYPE& args) {
  RSC_LOCK_TYPE lock;
  RSC_RAW_INDEX_TYPE index;
  PSTREAM_TYPE* stream = open_raw_index(args, lock, index);
  if (stream == nullptr) return exit_failure;
  bool json = (args.given & OPT_JSON) != 0;
  if (json) {
    out_printf("[");
  } else {
    out_printf("%8s  %6s  %10s  %8s  %s\n", "position", "index", "offset",
               "size", "text");
  }
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const RSC_ENTRY_TYPE& entry = index.entries[i];
    bool end_marker = static_cast<int32_t>(i) == index.declared_entries - 1;
    bool has_next = i + 1 < index.entries.size();
    long long size =
        has_next
            ? static_cast<long long>(index.entries[i + 1].offset) - entry.offset
            : 0;
    std::string decoded =
        plain_decode(read_text_start(stream, index, i, preview_bytes));
    bool cut = decoded.size() > preview_chars || size > preview_bytes;
    if (decoded.size() > preview_chars) decoded.resize(preview_chars);
    if (json) {
      out_printf(
          "%s\n  {\"position\": %zu, \"text_index\": %d, "
          "\"offset\": %d, ",
          i == 0 ? "" : ",", i, entry.text_index, entry.offset);
      if (end_marker || !has_next) {
        out_printf("\"size\": null, \"end_marker\": %s, \"start\": null}",
                   end_marker ? "true" : "false");
      } else {
        out_printf("\"size\": %lld, \"end_marker\": false, \"start\": \"%s\"}",
                   size, json_text(decoded, args.charset).c_str());
      }
    } else if (end_marker) {
      out_printf("%8zu  %6d  %10d  %8s  (end marker)\n", i, entry.text_index,
                 entry.offset, "-");
    } else if (!has_next) {
      out_printf("%8zu  %6d  %10d  %8s\n", i, entry.text_index, entry.offset,
                 "?");
    } else {
      out_printf("%8zu  %6d  %10d  %8lld  %s%s\n", i, entry.text_index,
                 entry.offset, size,
                 preview_text(decoded, args.charset).c_str(), cut ? "..." : "");
    }
  }
  if (json) out_printf("\n]\n");
  pstream_close(stream);
  size_t problems = check_structure(index).size();
  if (problems > 0) {
    report("warning: %s has %zu structural problem%s; see 'rsctool verify'",
           args.file_name.c_str(), problems, problems == 1 ? "" : "s");
  }
  return exit_success;
}

// ---- verify -------------------------------------------------------------

int run_verify(const ARGUMENTS_TYPE& args) {
  RSC_LOCK_TYPE lock;
  RSC_RAW_INDEX_TYPE index;
  PSTREAM_TYPE* stream = open_raw_index(args, lock, index);
  if (stream == nullptr) return exit_failure;
  pstream_close(stream);
  std::vector<RSC_PROBLEM_TYPE> problems = check_structure(index);
  const char* file = args.file_name.c_str();
  for (const RSC_PROBLEM_TYPE& problem : problems) {
    if (problem.entry < 0) {
      out_printf("%s: header, byte %d: %s\n", file, problem.byte,
                 problem.message.c_str());
    } else {
      out_printf("%s: entry %d (text index %d), byte %d: %s\n", file,
                 problem.entry, index.entries[problem.entry].text_index,
                 problem.byte, problem.message.c_str());
    }
  }
  if (problems.empty()) {
    out_printf("%s: sound: %zu entries, %d bytes\n", file, index.entries.size(),
               index.file_size);
    return exit_success;
  }
  out_printf("%s: %zu problem%s\n", file, problems.size(),
             problems.size() == 1 ? "" : "s");
  return exit_failure;
}

// ---- export -------------------------------------------------------------

int run_export(const ARGUMENTS_TYPE& args) {
  const std::string& dir = args.positional[0];
  if (!is_directory(dir)) {
    report("%s: no such directory; create it first", dir.c_str());
    return exit_failure;
  }
  RESOURCE_TYPE resource;
  if (!resource.open(args.file_name, false)) return exit_failure;
  const RSC_TYPE& rsc = *resource.rsc;
  MANIFEST_TYPE manifest;
  manifest.lossless = (args.given & OPT_LOSSLESS) != 0;
  manifest.charset = args.charset;
  manifest.end_marker = rsc.entries[rsc.num_entries - 1].text_index;
  std::map<int16_t, int32_t> occurrences;
  std::string bytes;
  for (int16_t i = 0; i + 1 < rsc.num_entries; ++i) {
    int16_t text_index = rsc.entries[i].text_index;
    if (!resource.read_text(i, bytes, args.file_name)) return exit_failure;
    std::string name = export_file_name(text_index, ++occurrences[text_index]);
    std::string text =
        manifest.lossless
            ? lossless_export(bytes, args.charset)
            : plain_export(plain_extent(bytes, rsc.entries[i].offset,
                                        rsc.entries[i + 1].offset),
                           args.charset);
    std::string path = join_path(dir, name);
    if (!write_textfile(path.c_str(), text.c_str())) {
      report("%s: cannot be written", path.c_str());
      return exit_failure;
    }
    manifest.texts.push_back({text_index, name, 0});
  }
  // Written last: a directory whose export broke off has no manifest to
  // import from.
  std::string path = join_path(dir, manifest_name);
  if (!write_textfile(path.c_str(), write_manifest(manifest).c_str())) {
    report("%s: cannot be written", path.c_str());
    return exit_failure;
  }
  int32_t end_offset = rsc.entries[rsc.num_entries - 1].offset;
  if (end_offset < resource.file_size) {
    report("warning: the %d bytes behind the end marker are not exported",
           resource.file_size - end_offset);
  }
  out_printf("Exported %zu texts of %s to %s (%s, charset %s)\n",
             manifest.texts.size(), args.file_name.c_str(), dir.c_str(),
             manifest.lossless ? "lossless" : "plain",
             args.charset == CHARSET_CP437 ? "cp437" : "raw");
  return exit_success;
}

// ---- import -------------------------------------------------------------

struct IMPORT_TYPE {
  const ARGUMENTS_TYPE& args;
  const std::string& dir;
  RESOURCE_TYPE resource;
  MANIFEST_TYPE manifest;
  std::vector<int16_t> current;
  std::vector<WANTED_ENTRY_TYPE> wanted;
  // The record of each wanted entry the rebuild needs, by position.
  std::map<int32_t, std::string> records;
  std::vector<PLAN_STEP_TYPE> steps;

  bool read_manifest();
  bool read_texts();
  bool make_steps();
  bool load_moved_records();
  void warn_unlisted_files();
  bool nothing_to_do() const;
  void print_plan() const;
  bool apply();
};

bool IMPORT_TYPE::read_manifest() {
  std::string path = join_path(dir, manifest_name);
  std::string bytes;
  if (!read_whole_file(path, bytes)) {
    report("%s: cannot be read", path.c_str());
    return false;
  }
  TEXT_ERROR_TYPE error;
  if (!parse_manifest(bytes, manifest, error)) {
    report("%s:%d:%d: %s", path.c_str(), error.line, error.column,
           error.message.c_str());
    return false;
  }
  if (manifest.texts.size() + 1 > max_file_entries) {
    report("%s: %zu entries: %s", path.c_str(), manifest.texts.size() + 1,
           mern_err_msg[8]);
    return false;
  }
  return true;
}

// Parses every text file, compares it with the text it pairs with, and
// keeps the records that the rebuild will need.
bool IMPORT_TYPE::read_texts() {
  current = resource.text_indexes();
  std::vector<int16_t> wanted_indexes;
  for (const MANIFEST_TEXT_TYPE& text : manifest.texts) {
    wanted_indexes.push_back(text.text_index);
  }
  wanted_indexes.push_back(manifest.end_marker);
  std::vector<int32_t> pairs = pair_entries(current, wanted_indexes);
  std::string bytes;
  std::string old_text;
  for (size_t j = 0; j < wanted_indexes.size(); ++j) {
    WANTED_ENTRY_TYPE entry{wanted_indexes[j], pairs[j], true};
    std::string record;
    if (j < manifest.texts.size()) {
      std::string path = join_path(dir, manifest.texts[j].file_name);
      if (!read_whole_file(path, bytes)) {
        report("%s: cannot be read", path.c_str());
        return false;
      }
      TEXT_ERROR_TYPE error;
      bool parsed =
          manifest.lossless
              ? lossless_import(bytes, manifest.charset, record, error)
              : plain_import(bytes, manifest.charset, record, error);
      if (!parsed && error.line > 0) {
        report("%s:%d:%d: %s", path.c_str(), error.line, error.column,
               error.message.c_str());
        return false;
      }
      if (!parsed) {
        report("%s: %s", path.c_str(), error.message.c_str());
        return false;
      }
    }
    if (entry.current >= 0) {
      // A text of another length has changed; only one of the same length
      // is read to tell, so an import of edited texts reads little twice.
      const RSC_TYPE& rsc = *resource.rsc;
      int32_t position = entry.current;
      bool same_length = position + 1 >= rsc.num_entries ||
                         int64_t{rsc.entries[position + 1].offset} -
                                 rsc.entries[position].offset ==
                             static_cast<int64_t>(record.size());
      if (!same_length) {
        entry.changed = true;
      } else if (!resource.read_text(position, old_text, args.file_name)) {
        return false;
      } else {
        entry.changed = old_text != record;
      }
    }
    if (entry.changed) records[static_cast<int32_t>(j)] = std::move(record);
    wanted.push_back(entry);
  }
  return true;
}

// An unchanged text that moves is written anew from its current bytes.
bool IMPORT_TYPE::load_moved_records() {
  for (const PLAN_STEP_TYPE& step : steps) {
    if (step.wanted < 0 || records.count(step.wanted) != 0) continue;
    if (!resource.read_text(wanted[step.wanted].current, records[step.wanted],
                            args.file_name)) {
      return false;
    }
  }
  return true;
}

bool IMPORT_TYPE::make_steps() {
  int16_t code = 0;
  if (plan_steps(current, wanted, false, steps, code) ||
      plan_steps(current, wanted, true, steps, code)) {
    return load_moved_records();
  }
  if (code == PLAN_ORDER_UNREACHABLE) {
    report(
        "%s: the rebuild cannot put the texts in the manifest's order "
        "(a text index that occurs more than once must keep its place "
        "and, but for its first entry, its text); nothing changed",
        args.file_name.c_str());
  } else {
    report("%s: %s; nothing changed", args.file_name.c_str(),
           mern_err_msg[code]);
  }
  return false;
}

void IMPORT_TYPE::warn_unlisted_files() {
  std::set<std::string> listed;
  for (const MANIFEST_TEXT_TYPE& text : manifest.texts) {
    listed.insert(text.file_name);
  }
  std::vector<std::string> names;
  std::string host = map_dos_path(dir.c_str());
  if (pfile_ops()->list_dir(host.c_str(), names) != 0) return;
  for (const std::string& name : names) {
    bool looks_exported =
        name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
        ((name[0] >= '0' && name[0] <= '9') || name[0] == ',');
    if (looks_exported && listed.count(name) == 0) {
      report("warning: %s is not in the manifest and is not imported",
             join_path(dir, name).c_str());
    }
  }
}

bool IMPORT_TYPE::nothing_to_do() const {
  if (wanted.size() != current.size()) return false;
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (wanted[j].changed || wanted[j].current != static_cast<int32_t>(j)) {
      return false;
    }
  }
  return true;
}

void IMPORT_TYPE::print_plan() const {
  size_t texts = wanted.size() - 1;
  auto current_end = static_cast<int32_t>(current.size()) - 1;
  int changed = 0, added = 0, unchanged = 0, moved = 0;
  std::vector<bool> paired(current.size(), false);
  for (size_t j = 0; j < wanted.size(); ++j) {
    if (wanted[j].current >= 0) paired[wanted[j].current] = true;
  }
  bool dry_run = (args.given & OPT_DRY_RUN) != 0;
  for (size_t j = 0; j < texts; ++j) {
    const WANTED_ENTRY_TYPE& entry = wanted[j];
    const char* what = nullptr;
    if (entry.current < 0) {
      ++added;
      what = "added";
    } else if (entry.changed) {
      ++changed;
      what = "changed";
    } else {
      ++unchanged;
    }
    if (what != nullptr && dry_run) {
      out_printf("  %-9s %6d  %s\n", what, entry.text_index,
                 manifest.texts[j].file_name.c_str());
    }
  }
  int removed = 0;
  for (int32_t i = 0; i < current_end; ++i) {
    bool kept_as_text = paired[i] && wanted.back().current != i;
    if (kept_as_text) continue;
    ++removed;
    if (dry_run) out_printf("  %-9s %6d\n", "removed", current[i]);
  }
  for (const PLAN_STEP_TYPE& step : steps) {
    bool was_there = step.wanted >= 0 && wanted[step.wanted].current >= 0;
    if (step.inserted && was_there &&
        step.wanted < static_cast<int32_t>(texts)) {
      ++moved;
      if (dry_run) out_printf("  %-9s %6d\n", "moved", step.text_index);
    }
  }
  out_printf("%d changed, %d added, %d removed, %d unchanged", changed, added,
             removed, unchanged);
  if (moved > 0) out_printf(", %d moved", moved);
  out_printf("\n");
  int16_t old_end = current.back();
  if (old_end != manifest.end_marker || wanted.back().current != current_end) {
    out_printf("The end marker becomes text index %d (was %d).\n",
               manifest.end_marker, old_end);
  }
}

// Asks once; only "y" goes on, and the end of input declines.
bool confirm(const std::string& file_name) {
  out_printf("Rebuild %s with these changes [y/N]? ", file_name.c_str());
  for (;;) {
    int key = getch();
    char pressed =
        key == KEY_END_OF_INPUT ? 'n' : tolower(static_cast<char>(key));
    if (pressed == 'y' || pressed == 'n' || pressed == '\r' ||
        pressed == '\n' || pressed == 27) {
      out_printf("%s\n", pressed == 'y' ? "y" : "n");
      return pressed == 'y';
    }
  }
}

bool IMPORT_TYPE::apply() {
  std::vector<RSC_CHANGE_TYPE> changes;
  for (const PLAN_STEP_TYPE& step : steps) {
    RSC_CHANGE_TYPE change;
    change.text_index = step.text_index;
    if (step.wanted >= 0) {
      const std::string& record = records.at(step.wanted);
      change.record = record.data();
      change.length = static_cast<uint32_t>(record.size());
    }
    changes.push_back(change);
  }
  // The rebuild opens the file itself; the lock stays held.
  resource.close();
  RSC_REBUILD_OPTIONS_TYPE options;
  options.backup = true;
  options.update_index = true;
  options.own_backup_question = false;
  if (!rsc_rebuild(*resource.rsc, args.file_name.c_str(), changes.data(),
                   static_cast<int16_t>(changes.size()), options)) {
    report("%s: %s; nothing changed", args.file_name.c_str(),
           mern_err_msg[mern_err_code]);
    return false;
  }
  std::string backup = args.file_name;
  backup.erase(backup.size() < 3 ? 0 : backup.size() - 3);
  out_printf("Rebuilt %s; the previous file is kept as %sbak\n",
             args.file_name.c_str(), backup.c_str());
  return true;
}

int run_import(const ARGUMENTS_TYPE& args) {
  IMPORT_TYPE job{args, args.positional[0], {}, {}, {}, {}, {}, {}};
  bool dry_run = (args.given & OPT_DRY_RUN) != 0;
  // Held from reading the index to the commit, so that no other run's
  // change comes between the plan and the rebuild.
  if (!job.resource.open(args.file_name, !dry_run)) return exit_failure;
  if (!job.read_manifest() || !job.read_texts()) return exit_failure;
  job.warn_unlisted_files();
  if (job.nothing_to_do()) {
    job.print_plan();
    out_printf("Nothing to change.\n");
    return exit_success;
  }
  if (!job.make_steps()) return exit_failure;
  job.print_plan();
  const RSC_TYPE& rsc = *job.resource.rsc;
  int32_t end_offset = rsc.entries[rsc.num_entries - 1].offset;
  if (end_offset < job.resource.file_size) {
    report("warning: the rebuild drops the %d bytes behind the end marker",
           job.resource.file_size - end_offset);
  }
  if (dry_run) return exit_success;
  if ((args.given & OPT_YES) == 0 && !confirm(args.file_name)) {
    report("nothing changed");
    return exit_failure;
  }
  return job.apply() ? exit_success : exit_failure;
}

// ---- diff ---------------------------------------------------------------

std::string entry_label(int16_t text_index, int32_t occurrence) {
  std::string label = std::to_string(text_index);
  if (occurrence >= 2) label += " (entry " + std::to_string(occurrence) + ")";
  return label;
}

int run_diff(const ARGUMENTS_TYPE& args) {
  const std::string& other_name = args.positional[0];
  RESOURCE_TYPE mine;
  RESOURCE_TYPE other;
  if (!mine.open(args.file_name, false) || !other.open(other_name, false)) {
    return exit_failure;
  }
  std::vector<int16_t> my_texts = mine.text_indexes();
  std::vector<int16_t> other_texts = other.text_indexes();
  int16_t my_end = my_texts.back();
  int16_t other_end = other_texts.back();
  my_texts.pop_back();
  other_texts.pop_back();
  std::vector<int32_t> pairs = pair_entries(my_texts, other_texts);
  std::vector<int32_t> partner(my_texts.size(), -1);
  for (size_t j = 0; j < pairs.size(); ++j) {
    if (pairs[j] >= 0) partner[pairs[j]] = static_cast<int32_t>(j);
  }
  int differences = 0;
  std::map<int16_t, int32_t> seen;
  std::string my_bytes;
  std::string other_bytes;
  for (size_t i = 0; i < my_texts.size(); ++i) {
    std::string label = entry_label(my_texts[i], ++seen[my_texts[i]]);
    if (partner[i] < 0) {
      out_printf("%s: only in %s\n", label.c_str(), args.file_name.c_str());
      ++differences;
      continue;
    }
    if (!mine.read_text(static_cast<int32_t>(i), my_bytes, args.file_name) ||
        !other.read_text(partner[i], other_bytes, other_name)) {
      return exit_failure;
    }
    if (my_bytes != other_bytes) {
      out_printf("%s: texts differ\n", label.c_str());
      ++differences;
    }
  }
  seen.clear();
  int32_t last_partner = -1;
  bool same_order = true;
  for (size_t j = 0; j < other_texts.size(); ++j) {
    std::string label = entry_label(other_texts[j], ++seen[other_texts[j]]);
    if (pairs[j] < 0) {
      out_printf("%s: only in %s\n", label.c_str(), other_name.c_str());
      ++differences;
      continue;
    }
    if (pairs[j] < last_partner) same_order = false;
    last_partner = pairs[j];
  }
  if (my_end != other_end) {
    out_printf("end marker: %d in %s, %d in %s\n", my_end,
               args.file_name.c_str(), other_end, other_name.c_str());
    ++differences;
  }
  if (!same_order) {
    out_printf("the texts the two files share stand in a different order\n");
    ++differences;
  }
  if (differences == 0) {
    out_printf("%s and %s hold the same texts\n", args.file_name.c_str(),
               other_name.c_str());
    return exit_success;
  }
  return exit_failure;
}

int run_command(const ARGUMENTS_TYPE& args) {
  const std::string name = args.command->name;
  if (name == "list") return run_list(args);
  if (name == "verify") return run_verify(args);
  if (name == "export") return run_export(args);
  if (name == "import") return run_import(args);
  return run_diff(args);
}

}  // namespace

void set_rsctool_error_sink(std::string* sink) {
  error_sink = sink;
}

int rsctool_main(int argc, char** argv) {
  ARGUMENTS_TYPE args;
  int status = parse_arguments(argc, argv, args);
  if (status != 0) return status;
  if (args.version) {
    out_printf("%s\n", version_text);
    return exit_success;
  }
  if (args.help) {
    if (args.command != nullptr) {
      print_command_help(*args.command);
    } else {
      print_usage();
    }
    return exit_success;
  }
  open_log_file(log_name);
  status = run_command(args);
  out_flush();
  close_log_file();
  return status;
}
