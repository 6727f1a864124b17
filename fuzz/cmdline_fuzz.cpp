// A command line and typed keys through the whole tool, on an in-memory disk
// holding a small resource file and a text file. Whatever the arguments:
// the exit status is 0 or 1; the usage text and the long-name error change
// nothing; a status of 0 from a change leaves the resource file as it was;
// a deletion removes exactly its entry; an extract writes exactly its text;
// a change that ran leaves a file that reads and a backup of the old one;
// "text.ttt" never remains.
//
// Input: a key count (low 3 bits of the first byte), that many key bytes,
// then up to eight arguments, each ended by a NUL.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "COMMON/genstrin.h"
#include "fuzz/fuzz_support.h"
#include "game/quillon/quillon.h"
#include "platform/ppath.h"

namespace {

constexpr size_t max_arguments = 8;
// The file name and its NUL must fit the tool's buffer.
constexpr size_t file_name_buffer = 258;

const std::vector<RSC_ENTRY_BYTES_TYPE> sample = {
    {100, "Hello\xFCWorld\xFE"},
    {8775, "Two\xFClines\xFE"},
    {-1, ""},
    {300, "tab\tand 0xFD\xFDhere\xFE"},
    {9999, ""},
};

const char* const text_file = "in.txt";
const char* const text_file_bytes =
    "A line of my own.\r\nAnd\ta second one.\r\n";

struct CLASSIFIED_TYPE {
  bool delete_flag = false;
  bool save_flag = false;
  bool ask = true;
  int non_switches = 0;
  std::string index_argument;
  std::string file_name;
};

bool same_switch(const std::string& argument, const char* name) {
  return argument.size() == std::strlen(name) &&
         strnicmp(argument.c_str(), name,
                  static_cast<uint16_t>(argument.size())) == 0;
}

// The classification the tool's command line is documented to make.
CLASSIFIED_TYPE classify(const std::vector<std::string>& arguments) {
  CLASSIFIED_TYPE c;
  for (const std::string& argument : arguments) {
    if (argument.find('/') != std::string::npos) {
      c.delete_flag = c.delete_flag || same_switch(argument, "/d");
      c.ask = c.ask && !same_switch(argument, "/y");
      c.save_flag = c.save_flag || same_switch(argument, "/s");
      continue;
    }
    if (c.non_switches == 0) c.index_argument = argument;
    if (c.non_switches == 1) c.file_name = argument;
    ++c.non_switches;
  }
  return c;
}

// The answer of the tool's yes/no question to these keys: the first 'y' or
// 'n' in either case; none at all is 'n'.
bool answers_yes(const std::string& keys) {
  for (char key : keys) {
    if (key == 'y' || key == 'Y') return true;
    if (key == 'n' || key == 'N') return false;
  }
  return false;
}

int64_t sample_position(int16_t text_index) {
  for (size_t i = 0; i < sample.size(); ++i) {
    if (sample[i].text_index == text_index) return static_cast<int64_t>(i);
  }
  return -1;
}

// What the disk holds apart from the log, which every run writes afresh.
std::vector<std::string> names_but_log(const FAKE_DISK_TYPE& disk) {
  std::vector<std::string> names;
  for (const std::string& name : disk.names()) {
    if (name != "quillon.log") names.push_back(name);
  }
  return names;
}

// The name on the in-memory disk that a host path leads to: the disk's root
// is the current directory, so "/x", "//x" and "./x" are all "x".
std::string disk_name(const std::string& host_path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= host_path.size()) {
    size_t end = host_path.find('/', start);
    if (end == std::string::npos) end = host_path.size();
    std::string part = host_path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string name;
  for (const std::string& part : parts)
    name += (name.empty() ? "" : "/") + part;
  return name;
}

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') out.push_back('\r');
    out.push_back(ch);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_INPUT_TYPE input(data, size);
  FUZZ_DISK_SCOPE_TYPE scope;
  scope.keys = input.bytes(input.byte() & 7);
  std::vector<std::string> arguments;
  while (!input.used_up() && arguments.size() < max_arguments) {
    arguments.push_back(input.until_nul());
  }
  FAKE_DISK_TYPE& disk = scope.disk;
  const std::string original = make_rsc_bytes(sample);
  disk.put_file(fuzz_rsc_path, original);
  disk.put_file(text_file, text_file_bytes);
  const std::vector<std::string> names_before = names_but_log(disk);

  std::vector<char*> argv;
  std::string program = "quillon";
  argv.push_back(program.data());
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int status =
      quillon_main(static_cast<int>(arguments.size()) + 1, argv.data());
  close_log_file();

  FUZZ_CHECK(status == 0 || status == 1,
             "exit status " + std::to_string(status));
  FUZZ_CHECK(disk.open_handles() == 0, "a file left open");
  const CLASSIFIED_TYPE c = classify(arguments);
  const std::string rsc_after = disk.bytes(fuzz_rsc_path);
  const bool usage =
      c.non_switches == 0 || (c.non_switches == 1 && !c.delete_flag);
  if (usage || c.file_name.size() >= file_name_buffer) {
    FUZZ_CHECK(status == 0, "usage or a long name with status 1");
    const char* expected_start =
        usage ? "Need at least two arguments on command line!\n\n"
              : "Error: File name is longer than 257 characters!\n\n";
    FUZZ_CHECK(scope.printed.rfind(expected_start, 0) == 0,
               "printed: " + scope.printed);
    FUZZ_CHECK(names_but_log(disk) == names_before && rsc_after == original,
               "a run that names no operation touched a file");
    return 0;
  }

  const int16_t text_index = parse_text_index(c.index_argument.c_str());
  const int64_t position = sample_position(text_index);
  const std::string output = disk_name(map_dos_path(c.file_name.c_str()));
  const bool extract = !c.delete_flag && !c.save_flag;
  const bool output_is_rsc = extract && output == fuzz_rsc_path;
  FUZZ_CHECK(!disk.exists("text.ttt") || (extract && output == "text.ttt"),
             "text.ttt remains");
  FUZZ_CHECK(!disk.exists("arena2/text.bak.new"),
             "the backup's new file "
             "remains");
  if (status == 0 && !output_is_rsc) {
    FUZZ_CHECK(rsc_after == original, "a run with status 0 changed the file");
  }

  if (c.delete_flag) {
    bool confirmed = !c.ask || answers_yes(scope.keys);
    FUZZ_CHECK(status == (position >= 0 && confirmed ? 1 : 0),
               "deletion of " + std::to_string(text_index) + " gave " +
                   std::to_string(status));
    if (status == 1) {
      // Deleting the end marker makes the entry before it the end marker,
      // with its text still behind it: the same layout of what is left.
      std::vector<RSC_ENTRY_BYTES_TYPE> left = sample;
      left.erase(left.begin() + position);
      std::string expected = make_rsc_bytes(left);
      FUZZ_CHECK(rsc_after == expected, "the deletion's file");
      FUZZ_CHECK(disk.bytes(fuzz_bak_path) == original, "the backup");
    }
  } else if (c.save_flag) {
    if (status == 1) {
      RSC_TYPE reread;
      FUZZ_CHECK(reread.read_header(fuzz_rsc_name) == TRUE &&
                     reread.find_type(text_index) >= 0,
                 "the stored text is not in the file");
      REF_INDEX_TYPE index = ref_read_index(rsc_after);
      FUZZ_CHECK(ref_index_sound(index, rsc_after.size()),
                 "the new file disagrees with its index");
      FUZZ_CHECK(disk.bytes(fuzz_bak_path) == original, "the backup");
    }
  } else if (status == 1) {
    FUZZ_CHECK(
        position >= 0 && position < static_cast<int64_t>(sample.size()) - 1,
        "an extract of " + std::to_string(text_index) + " ran");
    if (output != "quillon.log") {
      FUZZ_CHECK(
          disk.bytes(output) ==
              with_crlf(ref_decode(sample[static_cast<size_t>(position)].text)),
          "the extracted file");
    }
  }
  return 0;
}
