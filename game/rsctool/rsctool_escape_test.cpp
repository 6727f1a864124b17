// Bytes of a PO file or a manifest never reach the reader's terminal raw:
// each path that prints them, run as a real process with its output in a
// file (as a pipe would take it).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

const std::vector<RSC_ENTRY_BYTES_TYPE> texts = {
    {1, "one\xFE"}, {2, "two\xFE"}, {9, ""}};

// The first byte of text that is not printable ASCII or a line break, or
// npos. Every text these runs print is ASCII, so any other byte is one of
// the file's that got through.
size_t raw_byte_at(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '\n' && (byte < 0x20 || byte >= 0x7F)) return i;
  }
  return std::string::npos;
}

struct RUN_TYPE {
  int status;
  std::string out;
  std::string err;
};

RUN_TYPE run(const std::string& arguments) {
  int status = run_shell(rsctool_program() + " " + arguments +
                         " > out.txt 2> err.txt < /dev/null");
  return {status, read_host_file("out.txt"), read_host_file("err.txt")};
}

// A hostile piece as it is written into the file, and as it must be shown.
struct PAYLOAD_TYPE {
  const char* label;
  std::string in_po;        // inside a PO file's line
  std::string in_manifest;  // inside a manifest's name
  const char* shown;
};
// A PO reader refuses a raw CR, an invalid byte or a NUL by its position
// before anything of the line is shown, so there the CR comes as the
// string's escape; invalid UTF-8 and a NUL reach a message only from a
// manifest.
const PAYLOAD_TYPE payloads[] = {
    {"ESC", "\x1B", "\x1B", "\\x1B"},
    {"BEL", "\x07", "\x07", "\\x07"},
    {"CSI clear", "\x1B[2J", "\x1B[2J", "\\x1B[2J"},
    {"title", "\x1B]0;owned\x07", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
    {"CR", "\\r", "\r", "\\x0D"},
    {"backspace", "\x08\x08", "\x08\x08", "\\x08\\x08"},
    {"C1 CSI", "\xC2\x9B", "\xC2\x9B", "\\xC2\\x9B"},
    {"invalid UTF-8", "", "\xFF\xFE", "\\xFF\\xFE"},
    {"NUL", "", std::string(1, '\0'), "\\x00"},
};

class HostileBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    make_host_dir("arena2");
    original = make_rsc_bytes(texts);
    write_host_file("arena2/text.rsc", original);
  }
  // A PO file of one translated entry, with its header.
  static std::string po(const std::string& keyword, const std::string& context,
                        const std::string& charset) {
    return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" +
           charset + "\\n\"\n\n" + keyword + " \"" + context +
           "\"\nmsgid \"two\"\nmsgstr \"TWO\"\n";
  }
  void expect_shown(const RUN_TYPE& ran, const std::string& says,
                    const std::string& label, int status = 1) {
    EXPECT_EQ(status, ran.status) << label;
    EXPECT_EQ(std::string::npos, raw_byte_at(ran.err))
        << label << ": raw at " << raw_byte_at(ran.err) << " of " << ran.err;
    EXPECT_EQ(std::string::npos, raw_byte_at(ran.out)) << label;
    EXPECT_TRUE(contains(ran.err, says)) << label << ": " << ran.err;
    EXPECT_EQ(original, read_host_file("arena2/text.rsc")) << label;
  }

  TEMP_DIR_TYPE dir;
  std::string original;
};

TEST_F(HostileBytes, APoFilesBytesAreShownEscapedInEachMessage) {
  struct {
    const char* path;
    bool in_string;  // a string's escapes are decoded; a keyword's are not
    std::vector<const char*> commands;
    std::function<std::string(const std::string&)> file;
    std::function<std::string(const std::string&)> says;
  } paths[] = {
      {"msgctxt",
       true,
       {"po import de.po --dry-run"},
       [](const std::string& p) { return po("msgctxt", "2" + p, "UTF-8"); },
       [](const std::string& s) {
         return "de.po:5:1: msgctxt \"2" + s + "\" names no text of";
       }},
      {"keyword",
       false,
       {"po import de.po --dry-run", "check --source de.po", "check de.po"},
       [](const std::string& p) {
         return po("msg" + p + "ctxt", "2", "UTF-8");
       },
       [](const std::string& s) {
         return "de.po:5:1: unknown keyword 'msg" + s + "ctxt'";
       }},
      {"charset",
       true,
       {"po import de.po --dry-run", "check de.po"},
       [](const std::string& p) { return po("msgctxt", "2", "x" + p + "y"); },
       [](const std::string& s) {
         return "de.po:1:1: the file declares text/plain; charset=x" + s +
                "y; only UTF-8 is read";
       }},
  };
  for (const auto& path : paths) {
    for (const PAYLOAD_TYPE& payload : payloads) {
      bool escape = payload.in_po.compare(0, 1, "\\") == 0;
      if (payload.in_po.empty() || (escape && !path.in_string)) continue;
      write_host_file("de.po", path.file(payload.in_po));
      for (const char* command : path.commands) {
        // check could not run: its status says so.
        int status = std::string(command).rfind("check", 0) == 0 ? 2 : 1;
        expect_shown(
            run(command), path.says(payload.shown),
            std::string(path.path) + ", " + payload.label + ", " + command,
            status);
      }
    }
  }
}

// A name in the manifest is only ever a text's file as the export wrote it;
// a name that is not is refused with its place and shown whole, escaped.
TEST_F(HostileBytes, AManifestsNamesAreRefusedAndShownWholeEscaped) {
  ASSERT_EQ(0, run("export out").status) << read_host_file("err.txt");
  std::string manifest = read_host_file("out/manifest.txt");
  size_t at = manifest.find("\n2 00002.txt");
  ASSERT_NE(std::string::npos, at) << manifest;
  auto line_of = [&](size_t pos) {
    size_t line = 1;
    for (size_t i = 0; i < pos; ++i) line += manifest[i] == '\n';
    return line;
  };
  std::string place =
      "out/manifest.txt:" + std::to_string(line_of(at + 1)) + ":3: \"";
  auto with_name = [&](const std::string& name) {
    std::string changed = manifest;
    changed.replace(at + 3, 9, name);
    write_host_file("out/manifest.txt", changed);
  };
  for (const PAYLOAD_TYPE& payload : payloads) {
    with_name("0000" + payload.in_manifest + "2.txt");
    expect_shown(run("import out --dry-run"),
                 place + "0000" + payload.shown +
                     "2.txt\" is not a text's file as the export names them",
                 payload.label);
  }
  struct {
    const char* name;
    const char* says;
  } names[] = {
      {"manifest.txt", "\"manifest.txt\" is the manifest itself"},
      {"notes.txt", "\"notes.txt\" is not a text's file"},
      {"00002.TXT", "\"00002.TXT\" is not a text's file"},
  };
  for (const auto& name : names) {
    with_name(name.name);
    for (const char* command : {"import out --dry-run", "import out --yes"}) {
      RUN_TYPE ran = run(command);
      expect_shown(ran, place + (name.says + 1), name.name);
      EXPECT_EQ("", ran.out) << name.name << ": no plan";
    }
  }
}

// A message holds a long name whole, however long.
TEST_F(HostileBytes, ALongNameIsShownWhole) {
  std::string context = "2" + std::string(3000, 'x') + "\x1B";
  write_host_file("de.po", po("msgctxt", context, "UTF-8"));
  expect_shown(run("po import de.po --dry-run"),
               "msgctxt \"2" + std::string(3000, 'x') +
                   "\\x1B\" names no text of arena2\\text.rsc",
               "long msgctxt");
}

}  // namespace
