#include "game/quillon/quillon.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "COMMON/fileutil.h"
#include "COMMON/genstrin.h"
#include "COMMON/genutil.h"
#include "game/COMMON/mernfile1.h"
#include "game/COMMON/rsclock.h"
#include "platform/pconsole.h"
#include "platform/pfile.h"
#include "platform/ppath.h"
#include "platform/pprintf.h"

RSC_TYPE rscfile;

namespace {

constexpr const char* log_name = "quillon.log";
constexpr const char* resource_path = "arena2\\text.rsc";
constexpr const char* version_text = "Quillon v0.2b";
constexpr const char* contact_address = "quillon-maintainers@example.org";
// The file name and its NUL must fit the tool's fixed buffer.
constexpr size_t file_name_buffer = 258;

struct ARGUMENTS_TYPE {
  int16_t text_index = 0;
  char file_name[file_name_buffer] = {};
  int16_t non_switch_count = 0;
  boolean delete_flag = FALSE;
  boolean ask_flag = TRUE;
  boolean save_flag = FALSE;
  bool file_name_too_long = false;
};

bool is_switch(const char* argument, const char* name) {
  return std::strlen(argument) == std::strlen(name) &&
         strnicmp(argument, name, static_cast<uint16_t>(std::strlen(name))) ==
             0;
}

void classify(int argc, char** argv, ARGUMENTS_TYPE& args) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strchr(argument, '/') != nullptr) {
      if (is_switch(argument, "/d")) args.delete_flag = TRUE;
      if (is_switch(argument, "/y")) args.ask_flag = FALSE;
      if (is_switch(argument, "/s")) args.save_flag = TRUE;
      continue;
    }
    if (args.non_switch_count == 0) {
      args.text_index = parse_text_index(argument);
    } else if (args.non_switch_count == 1) {
      // Never cut short: a shortened name could name another file.
      if (std::strlen(argument) >= file_name_buffer) {
        args.file_name_too_long = true;
      } else {
        std::strcpy(args.file_name, argument);
      }
    }
    ++args.non_switch_count;
  }
}

void print_usage() {
  out_printf("Need at least two arguments on command line!\n\n");
  out_printf("%s, March 1998 - Created by Keyle\n", version_text);
  out_printf("   QUILLON [/d] [/y] [/s] <index> [filename]\n\n");
  out_printf("      [/d] ....... Delete the text index from the file.\n");
  out_printf("      [/y] ....... Default Yes to all prompts.\n");
  out_printf("      [/s] ....... Save text file to text index.\n");
  out_printf(
      "      [filename] . Specifies the text file to save as or read from.\n");
  out_printf("                   Required for all operations except delete.\n");
  out_printf(
      "      [index] .... Specifies the text index to add, modify, delete\n");
  out_printf("                   or extract. Required for all operations.\n\n");
  out_printf("   Examples:\n");
  out_printf("      Add/Modify Text:  quillon 8751 newtext.txt /s\n");
  out_printf("      Extract Text:     quillon 8775 newtext.txt\n");
  out_printf("      Delete Text:      quillon 1265 /d\n\n");
  out_printf("Any problems, comments etc can be emailed to me at %s\n\n",
             contact_address);
}

// The tool's yes/no question: true to go on. Only 'y' and 'n' answer; the
// end of input answers 'n', so a script without keys changes nothing.
bool confirm(const ARGUMENTS_TYPE& args, const char* format, ...)
    PPRINTF_FORMAT(2, 3);
bool confirm(const ARGUMENTS_TYPE& args, const char* format, ...) {
  if (!args.ask_flag) return true;
  va_list list;
  va_start(list, format);
  out_vprintf(format, list);
  va_end(list);
  char key = get_yn();
  out_printf("\n");
  return key == 'y';
}

// What the output name leads to before the extract writes it.
struct OUTPUT_CHECK_TYPE {
  bool exists = false;  // it can be opened for reading
  // The resource file this run reads, or its backup: the same file by
  // identity, whatever the name or the links on the way, so that an extract
  // can never overwrite the texts it is taken from.
  bool resource_or_backup = false;
};

OUTPUT_CHECK_TYPE check_output(const std::string& host_output,
                               PSTREAM_TYPE* resource) {
  OUTPUT_CHECK_TYPE check;
  int32_t handle = pfile_ops()->open(host_output.c_str(), OPEN_READ);
  if (handle < 0) return check;  // missing, or not a file to compare
  check.exists = true;
  check.resource_or_backup =
      pfile_ops()->same_file(handle, pstream_host_path(resource)) == 1 ||
      pfile_ops()->same_file(
          handle,
          map_dos_path(rsc_backup_name(resource_path).c_str()).c_str()) == 1;
  pfile_ops()->close(handle);
  return check;
}

int extract_flow(const ARGUMENTS_TYPE& args, PSTREAM_TYPE* resource) {
  if (rscfile.find_type(args.text_index) < 0) {
    out_printf("Error: Text index %d not found in file '%s'!\n\n",
               args.text_index, resource_path);
    return 0;
  }
  char* text = rscfile.extract_text(resource, args.text_index);
  if (text == nullptr) {
    out_printf("   Error: Could not extract text index %d!\n", args.text_index);
    out_printf("          %s\n\n", mern_err_msg[mern_err_code]);
    return 0;
  }
  // Looked up once: the question and the write are about the file checked.
  PPATH_PIN_TYPE output(args.file_name);
  OUTPUT_CHECK_TYPE check = check_output(output.host_path(), resource);
  if (check.resource_or_backup) {
    write_log_entry(
        "Not saving text over '%s': it is the resource file or "
        "its backup",
        args.file_name);
    out_printf("   Error: Failed to save file %s!\n\n", args.file_name);
    delete[] text;
    return 0;
  }
  if (check.exists &&
      !confirm(args, "   File '%s' already exists, overwrite [Y/N]?",
               args.file_name)) {
    delete[] text;
    return 0;
  }
  if (write_textfile(args.file_name, text)) {
    out_printf("   Text index %d saved as file %s.\n\n", args.text_index,
               args.file_name);
    delete[] text;
    return 1;
  }
  mern_log_not_regular(args.file_name);
  out_printf("   Error: Failed to save file %s!\n\n", args.file_name);
  delete[] text;
  return 0;  // nothing was saved, so nothing may look done
}

int add_flow(const ARGUMENTS_TYPE& args, PSTREAM_TYPE* resource) {
  char* record = rscfile.read_textfile(args.file_name);
  if (record == nullptr) {
    out_printf("Error: Failed to read text file '%s'!\n", args.file_name);
    out_printf("       %s\n", mern_err_msg[mern_err_code]);
    return 0;
  }
  bool replace = rscfile.find_type(args.text_index) >= 0;
  bool go_on =
      replace
          ? confirm(args,
                    "Text Index of %d already exists, Replace with New Text "
                    "[Y/N]?",
                    args.text_index)
          : confirm(args, "Add text index %d to file [Y/N]?", args.text_index);
  if (!go_on) {
    delete[] record;
    return 0;
  }
  boolean saved = rscfile.add_record(resource, resource_path, args.text_index,
                                     record, TRUE);
  delete[] record;
  if (!saved) {
    out_printf("Error: Failed to save RSC file '%s'!\n", resource_path);
    out_printf("       %s\n\n", mern_err_msg[mern_err_code]);
    return 0;
  }
  out_printf(replace ? "   Replaced text index %d with file '%s'\n\n"
                     : "   Added text index %d with file '%s'\n\n",
             args.text_index, args.file_name);
  return 1;
}

int delete_flow(const ARGUMENTS_TYPE& args, PSTREAM_TYPE* resource) {
  if (rscfile.find_type(args.text_index) < 0) {
    out_printf("Error: No text entry with index of %d was found!\n\n",
               args.text_index);
    return 0;
  }
  if (!confirm(args, "Text Index of %d found, Delete [Y/N]?",
               args.text_index)) {
    return 0;
  }
  if (rscfile.del_record(resource, resource_path, args.text_index)) {
    out_printf("   Deleted text index %d from file '%s'\n\n", args.text_index,
               resource_path);
    return 1;
  }
  out_printf("Error: Could not delete index %d from file '%s'\n",
             args.text_index, resource_path);
  out_printf("       %s\n\n", mern_err_msg[mern_err_code]);
  return 0;  // the file is unchanged, so nothing may look done
}

// Output cut short by a full disk or a closed pipe is said once, at the end,
// on standard error and in the log; the status stays the operation's, which
// scripts read.
void report_failed_output() {
  if (!pout_failed()) return;
  write_log_entry("Standard output failed; the messages are incomplete");
  std::fputs("quillon: standard output failed; the messages are incomplete\n",
             stderr);
  std::fflush(stderr);
}

}  // namespace

int16_t parse_text_index(const char* argument) {
  long long value = std::strtoll(argument, nullptr, 0);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return wrap16(static_cast<int32_t>(value));
}

namespace {

int run_quillon(int argc, char** argv) {
  open_log_file(log_name);
  ARGUMENTS_TYPE args;
  classify(argc, argv, args);
  if (args.non_switch_count == 0 ||
      (args.non_switch_count == 1 && !args.delete_flag)) {
    print_usage();
    return 0;
  }
  if (args.file_name_too_long) {
    out_printf("Error: File name is longer than %d characters!\n\n",
               static_cast<int>(file_name_buffer - 1));
    return 0;
  }
  if (args.delete_flag && args.non_switch_count >= 2) {
    out_printf("Too many arguments...Ignoring some\n");
  }
  // Opened once and held locked to the end of the run: a change from reading
  // the index to its commit, an extract for as long as it reads, so two runs
  // never mix. Every read of the run, the rebuild's included, is from it.
  RSC_LOCK_TYPE lock;
  PSTREAM_TYPE* stream = nullptr;
  // The tool's screen stays as it always was; only its log tells the wait.
  auto log_waiting = [](const char* file_name) {
    write_log_entry("Waiting for another run on %s", file_name);
  };
  switch (lock.acquire(resource_path, args.delete_flag || args.save_flag,
                       log_waiting)) {
    case RSC_LOCKED:
    case RSC_OPEN_UNLOCKED:  // a file system without locks: the run goes on
      stream = lock.stream();
      break;
    case RSC_NOT_OPENED:  // read_header reports it as a header it cannot read
      break;
  }
  if (!rscfile.read_header(stream)) {
    out_printf("Error: Could not read RSC header from file '%s'!\n",
               resource_path);
    out_printf("       %s\n\n", mern_err_msg[mern_err_code]);
    return 0;
  }
  if (args.delete_flag) return delete_flow(args, stream);
  if (args.save_flag) return add_flow(args, stream);
  return extract_flow(args, stream);
}

}  // namespace

int quillon_main(int argc, char** argv) {
  int status = run_quillon(argc, argv);
  report_failed_output();
  return status;
}
