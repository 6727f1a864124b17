// rsctool as a real process on the real disk: its exit statuses, streams
// and arguments on every host, and through the shell the locks, FIFOs and a
// full device where the case needs POSIX (each says so).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsctool/rsctool_test.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

TEST(RsctoolProgram, ExportEditImportOnTheRealDisk) {
  TEMP_DIR_TYPE dir;
  std::string original = make_rsc_bytes(small);
  write_host_file("Arena2/Text.RSC", original);
  std::string bin = rsctool_program();
  std::filesystem::create_directory("work");
  PEXEC_RUN_TYPE run = run_program(bin, {"export", "work", "--lossless"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_EQ("two\n", read_host_file("work/00002.txt")) << "the tool's line end";
  run = run_program(bin, {"import", "work", "--yes"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(contains(run.out, "0 changed, 0 added, 0 removed, 5 unchanged"));
  write_host_file("work/00002.txt", "TWO{tab}\r\n");
  EXPECT_EQ(1, run_program(bin, {"import", "work"}).status)
      << "the end of input declines";
  EXPECT_EQ(1, run_program(bin, {"import", "work"}, std::nullopt).status)
      << "no input declines";
  EXPECT_EQ(original, read_host_file("Arena2/Text.RSC"));
  EXPECT_EQ(0, run_program(bin, {"import", "work", "-y"}).status);
  std::vector<RSC_ENTRY_BYTES_TYPE> changed = small;
  changed[1].text = "TWO\t\xFE";
  EXPECT_EQ(make_rsc_bytes(changed), read_host_file("Arena2/Text.RSC"));
  EXPECT_EQ(original, read_host_file("Arena2/text.bak"));
  EXPECT_TRUE(contains(read_host_file("rsctool.log"), backup_command));
  EXPECT_EQ(0, run_program(bin, {"verify"}).status);
  run = run_program(bin, {"diff", "arena2\\text.bak"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("2: texts differ\n", run.out);
}

// The import holds the file locked from its plan to its commit: a run of the
// one-text tool that starts meanwhile waits, then works on the new file, so
// neither change is lost.
// POSIX only: a FIFO and the kernel's list of locks order the runs.
TEST(RsctoolProgram, ARunThatStartsDuringAnImportWaitsForIt) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(small));
  write_host_file("new.txt", "seven");
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell("mkdir work && " + bin +
                         " export work --lossless > /dev/null"));
  write_host_file("work/00002.txt", "TWO\r\n");
  // The import's keys come through a pipe held open by the script, so it
  // waits at its question holding the lock; quillon is started only once
  // the lock is held, and the file is copied once quillon waits for it.
  std::string script =
      std::string(lock_wait_functions) + "mkfifo keys || exit 1; (" + bin +
      " import work < keys > import.txt 2>&1; echo $? > import.rc) & "
      "exec 3> keys; wait_locked arena2/text.rsc || exit 1; " +
      quillon_program() +
      " 7 new.txt /s /y > quillon.txt & "
      "wait_lock_waiter arena2/text.rsc || exit 1; "
      "cp arena2/text.rsc during.rsc; echo y >&3; exec 3>&-; wait";
  write_host_file("race.sh", script);
  ASSERT_EQ(0, run_shell("bash race.sh"));
  EXPECT_EQ("0\n", read_host_file("import.rc")) << read_host_file("import.txt");
  EXPECT_EQ(make_rsc_bytes(small), read_host_file("during.rsc"))
      << "the waiting run changed nothing before the import's commit";
  EXPECT_EQ(make_rsc_bytes({{1, "one\xFE"},
                            {2, "TWO\xFE"},
                            {3, "three\xFE"},
                            {4, "four\xFE"},
                            {7, "seven\xFE"},
                            {5, "five\xFE"},
                            {9, ""}}),
            read_host_file("arena2/text.rsc"));
}

// A run kept waiting by another process's lock on the resource file says so
// once on standard error, and goes on once the lock is let go; quillon's
// screen says nothing of it, its log does.
// POSIX only: flock(1) holds the lock, a FIFO and /proc/locks order the runs.
TEST(RsctoolProgram, ARunKeptWaitingByAnotherSaysSoOnce) {
  const std::string waiting =
      "rsctool: waiting for another run on arena2\\text.rsc\n";
  struct {
    const char* run;
    const char* err;  // standard error, whole
  } cases[] = {
      {"rsctool list", nullptr},     {"rsctool verify", nullptr},
      {"rsctool find one", nullptr}, {"rsctool import work --yes", nullptr},
      {"quillon 2 out.txt", ""},
  };
  for (const auto& c : cases) {
    TEMP_DIR_TYPE dir;
    write_host_file("arena2/text.rsc", make_rsc_bytes(small));
    ASSERT_EQ(0, run_shell("mkdir work && " + rsctool_program() +
                           " export work --lossless > /dev/null"));
    write_host_file("work/00002.txt", "TWO\r\n");
    std::string program =
        std::string(c.run).substr(0, 7) == "quillon"
            ? quillon_program() + std::string(c.run).substr(7)
            : rsctool_program() + std::string(c.run).substr(7);
    // The holder keeps its lock until the waiting run has told of its wait
    // and is blocked on the lock; then the holder ends.
    std::string told = c.err == nullptr ? "grep -q waiting err.txt"
                                        : "grep -q Waiting quillon.log";
    std::string script = std::string(lock_wait_functions) +
                         "mkfifo hold || exit 1\n"
                         "flock -x arena2/text.rsc cat hold > /dev/null &\n"
                         "exec 3> hold\n"
                         "wait_locked arena2/text.rsc || exit 1\n" +
                         program +
                         " < /dev/null > run.txt 2> err.txt 3>&- &\n"
                         "run=$!\n"
                         "wait_for " +
                         told +
                         " || exit 1\n"
                         "wait_lock_waiter arena2/text.rsc || exit 1\n"
                         "exec 3>&-\n"
                         "wait $run\n"
                         "echo $? > run.rc\n";
    write_host_file("wait.sh", script);
    ASSERT_EQ(0, run_shell("bash wait.sh")) << c.run;
    EXPECT_EQ(c.err == nullptr ? waiting : c.err, read_host_file("err.txt"))
        << c.run;
    EXPECT_NE("", read_host_file("run.txt")) << c.run << ": it went on";
  }
  // A wait shorter than the patience is not told.
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(small));
  ASSERT_EQ(0, run_shell("flock -x arena2/text.rsc sleep 0.2 & sleep 0.05; " +
                         rsctool_program() + " verify > run.txt 2> err.txt"));
  EXPECT_EQ("", read_host_file("err.txt"));
}

// A resource file the host refuses to replace (immutable here, as a file of
// another user in a sticky directory): the import fails with the host's
// reason and leaves the backup as it was, also where there was none.
// POSIX only: chattr makes the file immutable.
TEST(RsctoolProgram, ARefusedLastRenameSaysWhyAndKeepsTheBackup) {
  for (bool previous : {true, false}) {
    SCOPED_TRACE(previous ? "a previous backup" : "no backup");
    TEMP_DIR_TYPE dir;
    std::string original = make_rsc_bytes(small);
    write_host_file("arena2/text.rsc", original);
    if (previous) write_host_file("arena2/text.bak", "the previous backup");
    ASSERT_EQ(0, run_shell("mkdir work && " + rsctool_program() +
                           " export work --lossless > /dev/null"));
    write_host_file("work/00002.txt", "TWO\r\n");
    if (run_shell("chattr +i arena2/text.rsc 2> /dev/null") != 0) {
      GTEST_SKIP() << (run_shell("command -v chattr > /dev/null") != 0
                           ? "missing tool: chattr (the Debian package "
                             "e2fsprogs)"
                           : "this file system or user cannot make a file "
                             "immutable");
    }
    int status = run_shell(rsctool_program() +
                           " import work --yes > out.txt 2> err.txt");
    ASSERT_EQ(0, run_shell("chattr -i arena2/text.rsc"));
    EXPECT_EQ(1, status);
    EXPECT_EQ(
        "rsctool: arena2\\text.rsc: File not open or was not found "
        "(Operation not permitted); nothing changed\n",
        read_host_file("err.txt"));
    EXPECT_EQ(original, read_host_file("arena2/text.rsc"));
    if (previous) {
      EXPECT_EQ("the previous backup", read_host_file("arena2/text.bak"));
    } else {
      EXPECT_NE(0, run_shell("test -e arena2/text.bak"));
    }
  }
}

// A FIFO where a file is read is refused at once, named, and nothing is
// changed; `timeout` turns a run that blocks into status 124.
// POSIX only: FIFOs.
TEST(RsctoolProgram, AFifoIsRefusedWithoutBlocking) {
  TEMP_DIR_TYPE dir;
  std::string original = make_rsc_bytes(small);
  write_host_file("arena2/text.rsc", original);
  std::string bin = "timeout 20 " + rsctool_program();
  ASSERT_EQ(
      0, run_shell("mkdir work && " + bin +
                   " export work --lossless > /dev/null && "
                   "mkfifo fifo.rsc && mkdir fifo && mkfifo fifo/manifest.txt"
                   " && rm work/00002.txt && mkfifo work/00002.txt"));
  struct CASE_TYPE {
    const char* args;
    const char* says;
    int status = 1;  // 2 for a command that answers by its status
  };
  const CASE_TYPE cases[] = {
      {"import work --yes",
       "rsctool: work/00002.txt: not a regular file\n"
       "rsctool: nothing changed\n"},
      {"import fifo --yes", "rsctool: fifo/manifest.txt: not a regular file\n"},
      {"--file fifo.rsc list", "rsctool: fifo.rsc: not a regular file\n"},
      {"--file fifo.rsc verify", "rsctool: fifo.rsc: not a regular file\n"},
      {"--file fifo.rsc export fifo",
       "rsctool: fifo.rsc: not a regular file\n"},
      {"--file fifo.rsc import work --yes",
       "rsctool: fifo.rsc: not a regular file\n"},
      {"diff fifo.rsc", "rsctool: fifo.rsc: not a regular file\n", 2},
      {"--file fifo.rsc find x", "rsctool: fifo.rsc: not a regular file\n", 2},
  };
  for (const CASE_TYPE& c : cases) {
    EXPECT_EQ(c.status, run_shell(bin + " " + c.args + " > out.txt 2> err.txt"))
        << c.args;
    EXPECT_EQ(c.says, read_host_file("err.txt")) << c.args;
  }
  EXPECT_EQ(original, read_host_file("arena2/text.rsc"));
  EXPECT_EQ(1, run_shell("test -e text.ttt || test -e arena2/text.bak"));
}

// Output that cannot be written is a failure of the run, said once at the
// end, whichever command printed it.
// POSIX only: /dev/full.
TEST(RsctoolProgram, OutputToAFullDeviceIsAnError) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(small));
  std::string bin = rsctool_program();
  ASSERT_EQ(0, run_shell("mkdir work && " + bin + " export work > /dev/null"));
  const char* const cases[] = {
      "list --json", "list",   "verify",    "export work --force",
      "import work", "--help", "--version", "po export -",
  };
  // The commands that answer by their status tell a failed run from "no".
  const char* const answering[] = {"diff 'arena2\\text.rsc'", "find text",
                                   "check --width 5"};
  for (const char* args : cases) {
    EXPECT_EQ(1, run_shell(bin + " " + args + " > /dev/full 2> err.txt"))
        << args;
    EXPECT_EQ(
        "rsctool: standard output: a write failed; the output is "
        "incomplete\n",
        read_host_file("err.txt"))
        << args;
  }
  for (const char* args : answering) {
    EXPECT_EQ(2, run_shell(bin + " " + args + " > /dev/full 2> err.txt"))
        << args;
    EXPECT_EQ(
        "rsctool: standard output: a write failed; the output is "
        "incomplete\n",
        read_host_file("err.txt"))
        << args;
  }
  EXPECT_EQ(0, run_shell(bin + " list --json > /dev/null")) << "the control";
}

// Texts whose listing is far more than a pipe holds, and the end marker.
std::vector<RSC_ENTRY_BYTES_TYPE> texts_beyond_a_pipe() {
  std::vector<RSC_ENTRY_BYTES_TYPE> many;
  for (int16_t i = 0; i < 1900; ++i) {
    many.push_back({i,
                    "a line of text, long enough to make the listing of "
                    "every entry much larger than a pipe holds\xFE"});
  }
  many.push_back({9999, ""});
  return many;
}

// A reader that stops early (`| head -1`) took what it wanted: a command
// that only reads ends quietly with its own status, under pipefail too. The
// file prints far more than a pipe holds, so each write after head's exit
// fails.
// POSIX only: the shell's pipeline into a reader that closes it early.
TEST(RsctoolProgram, AReaderThatStopsEarlyEndsAReadingCommandQuietly) {
  TEMP_DIR_TYPE dir;
  std::vector<RSC_ENTRY_BYTES_TYPE> many = texts_beyond_a_pipe();
  write_host_file("arena2/text.rsc", make_rsc_bytes(many));
  many[0].text = "changed\xFE";
  write_host_file("other.rsc", make_rsc_bytes(many));
  std::string bin = rsctool_program();
  struct {
    const char* args;
    int status;
  } const cases[] = {
      {"list", 0},
      {"list --json", 0},
      {"find text", 0},
      {"diff other.rsc --text", 1},
      {"check --width 5", 1},
      {"po export -", 0},
  };
  for (const auto& c : cases) {
    write_host_file("run.sh", "set -o pipefail; " + bin + " " + c.args +
                                  " 2> err.txt | head -1 > out.txt");
    EXPECT_EQ(c.status, run_shell("bash run.sh")) << c.args;
    EXPECT_EQ("", read_host_file("err.txt")) << c.args;
    EXPECT_NE("", read_host_file("out.txt")) << c.args;
  }
}

// A plan whose reader went away before the question was never seen whole:
// the "y" waiting on standard input does not accept it, nothing changes and
// the run fails.
// POSIX only: the shell's pipeline into a reader that closes it early.
TEST(RsctoolProgram, APlanCutShortByItsReaderIsNeverAccepted) {
  TEMP_DIR_TYPE dir;
  std::vector<RSC_ENTRY_BYTES_TYPE> many;
  for (int16_t i = 0; i < 1900; ++i) {
    many.push_back({i,
                    "a line of text, long enough to make the plan of a change "
                    "to every entry much larger than a pipe holds\xFE"});
  }
  many.push_back({9999, ""});
  std::string original = make_rsc_bytes(many);
  write_host_file("arena2/text.rsc", original);
  write_host_file("run.sh", "printf y | " + rsctool_program() +
                                " replace 'a line' 'one line' 2> err.txt" +
                                " | head -1 > out.txt; echo ${PIPESTATUS[1]}" +
                                " > status.txt");
  ASSERT_EQ(0, run_shell("bash run.sh"));
  EXPECT_EQ("1\n", read_host_file("status.txt"));
  EXPECT_TRUE(contains(read_host_file("err.txt"), "standard output"))
      << read_host_file("err.txt");
  EXPECT_EQ(original, read_host_file("arena2/text.rsc"));
  EXPECT_NE(0, run_shell("test -e arena2/text.bak"));
}

// "-" is standard output for the PO export and standard input for the PO
// import and check's source, so that a script pipes one into the other.
TEST(RsctoolProgram, ADashIsStandardInputOrOutputForAPoFile) {
  TEMP_DIR_TYPE dir;
  std::string original = make_rsc_bytes(small);
  write_host_file("arena2/text.rsc", original);
  std::vector<RSC_ENTRY_BYTES_TYPE> german = small;
  german[1].text = "\xFDzwei\xFE";
  write_host_file("de.rsc", make_rsc_bytes(german));
  std::string bin = rsctool_program();
  PEXEC_RUN_TYPE exported =
      run_program(bin, {"po", "export", "-", "--translation", "de.rsc"});
  ASSERT_EQ(0, exported.status) << exported.err;
  EXPECT_EQ("", exported.err);
  size_t contexts = 0;
  for (size_t at = 0;
       (at = exported.out.find("\nmsgctxt ", at)) != std::string::npos; ++at) {
    ++contexts;
  }
  EXPECT_EQ(5u, contexts) << exported.out;
  EXPECT_FALSE(std::filesystem::exists("-"));
  const std::string& po = exported.out;

  // The PO on standard input cannot answer the question too.
  PEXEC_RUN_TYPE run = run_program(bin, {"po", "import", "-"}, po);
  EXPECT_EQ(2, run.status);
  EXPECT_TRUE(contains(run.err, "give --yes or --dry-run")) << run.err;
  EXPECT_EQ(original, read_host_file("arena2/text.rsc"));

  // check reads the source PO from standard input: the translation gained
  // a code its source lacks; the file checked against its own PO, piped,
  // has no problem.
  run = run_program(bin, {"check", "--file", "de.rsc", "--source", "-"}, po);
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(
      contains(run.out, "2:1: code {centre}: 0 in the source, 1 here\n"))
      << run.out;
  EXPECT_EQ("", run.err);
  PEXEC_RUN_TYPE own = run_program(bin, {"po", "export", "-"});
  ASSERT_EQ(0, own.status) << own.err;
  run = run_program(bin, {"check", "--source", "-"}, own.out);
  EXPECT_EQ(0, run.status) << run.err;

  EXPECT_EQ(0, run_program(bin, {"po", "import", "-", "--dry-run"}, po).status);
  EXPECT_EQ(original, read_host_file("arena2/text.rsc"));
  run = run_program(bin, {"po", "import", "-", "--yes"}, po);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(make_rsc_bytes(german), read_host_file("arena2/text.rsc"));
}

TEST(RsctoolProgram, ExitStatusesAndErrorsOnStandardError) {
  TEMP_DIR_TYPE dir;
  std::string damaged = make_rsc_bytes(small);
  damaged[2 + 6 * 2 + 2] = 0x7F;
  write_host_file("arena2/text.rsc", damaged);
  std::string bin = rsctool_program();
  PEXEC_RUN_TYPE run = run_program(bin, {"frob"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("", run.out);
  EXPECT_EQ(0u, run.err.find("rsctool: unknown command")) << run.err;
  run = run_program(bin, {"verify"});
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(contains(run.out, " problems")) << run.out;
  std::filesystem::create_directory("work");
  run = run_program(bin, {"export", "work"});
  EXPECT_EQ(1, run.status);
  EXPECT_TRUE(contains(run.err,
                       "rsctool: arena2\\text.rsc: "
                       "the index is damaged"))
      << run.err;
  EXPECT_EQ(0, run_program(bin, {"--version"}).status);
  EXPECT_EQ(0, run_program(bin, {"list", "--help"}).status);
}

// A program is started with its arguments as they are, whatever they hold,
// in the directory asked for, and its two outputs are read whole however
// much each holds: the output of a large file's listing, and a large input
// of a check; a program that cannot be started is told apart from a run.
TEST(RsctoolProgram, ArgumentsInputAndOutputsPassWhole) {
  TEMP_DIR_TYPE dir;
  std::vector<RSC_ENTRY_BYTES_TYPE> many = texts_beyond_a_pipe();
  write_host_file("in dir/arena2/text.rsc", make_rsc_bytes(many));
  std::string bin = rsctool_program();
  for (const char* odd :
       {"a \"quoted\" word", "ends in a backslash\\", "two\\\\\"",
        "  spaced  words ", "", "$HOME *", "ünï cödé"}) {
    PEXEC_RUN_TYPE run = run_program(bin, {odd});
    EXPECT_EQ(2, run.status) << odd;
    EXPECT_EQ(
        0u, run.err.find(std::string("rsctool: unknown command '") + odd + "'"))
        << odd << ": " << run.err;
  }
  // A name outside any ANSI code page, with a space, reaches quillon (which
  // reads its arguments as UTF-8 on every host) whole.
  write_host_file("arena2/text.rsc", make_rsc_bytes(small));
  EXPECT_EQ(1, run_program(quillon_program(), {"2", "plain.txt"}).status);
  EXPECT_EQ(1, run_program(quillon_program(), {"2", "ünï cödé.txt"}).status);
  std::ifstream named(std::filesystem::path(u8"ünï cödé.txt"),
                      std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(named)),
                   std::istreambuf_iterator<char>());
  EXPECT_NE("", text);
  EXPECT_EQ(read_host_file("plain.txt"), text);

  PEXEC_RUN_TYPE listed = run_program(bin, {"list"}, "", "in dir");
  EXPECT_EQ(0, listed.status) << listed.err;
  EXPECT_GT(listed.out.size(), size_t{1} << 17);
  EXPECT_TRUE(contains(listed.out, "(end marker)\n")) << "the listing is whole";
  PEXEC_RUN_TYPE po = run_program(bin, {"po", "export", "-"}, "", "in dir");
  ASSERT_EQ(0, po.status) << po.err;
  PEXEC_RUN_TYPE checked = run_program(
      bin, {"check", "--source", "-", "--width", "5"}, po.out, "in dir");
  EXPECT_EQ(1, checked.status) << checked.err;
  EXPECT_TRUE(contains(checked.out, "\n1899:1: ")) << "the input was whole";

  PEXEC_RUN_TYPE missing = run_program(bin + ".missing", {"list"});
  EXPECT_EQ(-1, missing.status);
  EXPECT_TRUE(contains(missing.err, "could not be started")) << missing.err;
  EXPECT_EQ("", missing.out);
}

// The editor's address, with its token, is the one way in: a server that
// cannot print it ends at once with a failure instead of serving no one.
// POSIX only: a closed standard output, /dev/full and timeout(1).
TEST(RsctoolProgram, ServeThatCannotPrintItsAddressStops) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(small));
  std::string bin = rsctool_program();
  struct {
    const char* label;
    const char* output;
  } cases[] = {
      {"closed", ">&-"},
      {"full", "> /dev/full"},
  };
  for (const auto& c : cases) {
    // A server that kept running would be stopped by the timeout (124).
    EXPECT_EQ(1, run_shell("timeout 20 " + bin + " serve --no-open " +
                           c.output + " 2> err.txt"))
        << c.label;
    EXPECT_TRUE(contains(read_host_file("err.txt"),
                         "the editor's address cannot be printed"))
        << c.label << ": " << read_host_file("err.txt");
  }
}

}  // namespace
