#include "platform/psystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/pconsole.h"
#include "platform/pfile.h"
#include "testsupport/pchild.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

bool is_open(int descriptor) {
  return ::fcntl(descriptor, F_GETFD) != -1;
}

// Whatever mix of the standard descriptors a program is started without, a
// file it opens afterwards never takes one of their numbers.
TEST(ProtectProcess, ClosedStandardDescriptorsAreOpenedOnNull) {
  TEMP_DIR_TYPE dir;
  write_host_file("data", "bytes");
  for (int closed_mask = 1; closed_mask < 8; ++closed_mask) {
    CHILD_END_TYPE end = run_in_child([&] {
      for (int fd = 0; fd < 3; ++fd) {
        if (closed_mask & (1 << fd)) ::close(fd);
      }
      psys_protect_process();
      for (int fd = 0; fd < 3; ++fd) {
        if (!is_open(fd)) return 10 + fd;
      }
      int32_t handle = pfile_ops()->open("data", OPEN_READ);
      if (handle <= 2) return 20;
      char byte = 0;
      return ::read(STDIN_FILENO, &byte, 1) == 0 || !(closed_mask & 1) ? 0 : 30;
    });
    EXPECT_TRUE(end.exited) << closed_mask;
    EXPECT_EQ(0, end.status) << "closed set " << closed_mask;
  }
}

// Output into a pipe nobody reads or onto a full device fails as a write
// that pout_failed reports; the program goes on.
TEST(ProtectProcess, FailedStandardOutputIsReportedNotFatal) {
  struct CASE_TYPE {
    const char* name;
    bool closed_pipe;
  } cases[] = {{"closed pipe", true}, {"/dev/full", false}};
  for (const CASE_TYPE& c : cases) {
    CHILD_END_TYPE end = run_in_child([&] {
      psys_protect_process();
      if (c.closed_pipe) {
        int ends[2];
        if (::pipe(ends) != 0) return 3;
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
      } else {
        int full = ::open("/dev/full", O_WRONLY);
        if (full < 0) return 0;  // no such device here: nothing to show
        ::dup2(full, STDOUT_FILENO);
      }
      if (pout_failed()) return 4;
      std::string line(100000, 'x');
      out_printf("%s\n", line.c_str());
      return pout_failed() ? 0 : 5;
    });
    EXPECT_TRUE(end.exited) << c.name << ": ended by signal " << end.status;
    EXPECT_EQ(0, end.status) << c.name;
  }
}

TEST(ProtectProcess, FileSizeLimitFailsTheWriteAndTheCopy) {
  TEMP_DIR_TYPE dir;
  write_host_file("source", std::string(100000, 's'));
  CHILD_END_TYPE end = run_in_child([] {
    psys_protect_process();
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    PFILE_OPS_TYPE* ops = pfile_ops();
    int32_t to = ops->open("written", OPEN_WRITE | OPEN_TRUNCATE);
    std::string bytes(8192, 'w');
    if (ops->write(to, bytes.data(), 8192) == 8192) return 3;
    ops->close(to);
    int32_t from = ops->open("source", OPEN_READ);
    to = ops->open("copied", OPEN_WRITE | OPEN_TRUNCATE);
    if (ops->copy_range(from, 0, to, 100000) != -1) return 4;
    return 0;
  });
  EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
  EXPECT_EQ(0, end.status);
}

// Each ending signal removes the registered file and ends the program with
// the signal's own status; without a registration nothing is removed.
TEST(ProtectProcess, EndingSignalsRemoveTheRegisteredPath) {
  TEMP_DIR_TYPE dir;
  for (int signal_number :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
        SIGABRT, SIGVTALRM, SIGPROF, SIGTRAP, SIGSYS, SIGPOLL, SIGPWR, SIGRTMIN,
        SIGRTMAX}) {
    for (bool registered : {true, false}) {
      SCOPED_TRACE(testing::Message() << "signal " << signal_number
                                      << (registered ? " registered" : ""));
      write_host_file("text.ttt", "work");
      int ready[2];
      ASSERT_EQ(0, ::pipe(ready));
      pid_t child = fork();
      if (child == 0) {
        // No core file of the signals that leave one by default.
        rlimit no_core{};
        ::setrlimit(RLIMIT_CORE, &no_core);
        psys_protect_process();
        psys_remove_on_signal("other");
        psys_remove_on_signal(registered ? "text.ttt" : nullptr);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) _exit(2);
        for (;;) pause();
      }
      ::close(ready[1]);
      char byte = 0;
      ASSERT_EQ(1, ::read(ready[0], &byte, 1));
      ::close(ready[0]);
      ::kill(child, signal_number);
      int status = 0;
      ASSERT_EQ(child, ::waitpid(child, &status, 0));
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(signal_number, WTERMSIG(status));
      EXPECT_EQ(registered ? PATH_MISSING : PATH_FILE,
                pfile_ops()->kind("text.ttt"));
    }
  }
}

// A signal that arrives while the steps that must finish are under way
// waits for their end, nested deferrals included, and then ends the program
// as it would have; the registered path is removed then, not before.
TEST(ProtectProcess, ADeferredSignalTakesEffectWhenTheLastDeferralEnds) {
  TEMP_DIR_TYPE dir;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM,
                            SIGXCPU, SIGRTMIN}) {
    SCOPED_TRACE(testing::Message() << "signal " << signal_number);
    write_host_file("text.ttt", "work");
    CHILD_END_TYPE end = run_in_child([signal_number] {
      rlimit no_core{};
      ::setrlimit(RLIMIT_CORE, &no_core);
      psys_protect_process();
      psys_remove_on_signal("text.ttt");
      {
        PSYS_STOP_DEFERRAL_TYPE outer;
        psys_defer_stop_signals();
        ::raise(signal_number);
        psys_resume_stop_signals();
        // Still here, and the work file still there, inside the outer one.
        if (pfile_ops()->kind("text.ttt") != PATH_FILE) return 3;
        write_host_file("steps.done", "yes");
      }
      return 4;  // never reached: the signal ends the program here
    });
    EXPECT_FALSE(end.exited) << "exit status " << end.status;
    EXPECT_EQ(signal_number, end.status);
    EXPECT_EQ("yes", read_host_file("steps.done"));
    EXPECT_EQ(PATH_MISSING, pfile_ops()->kind("text.ttt"));
    ::unlink("steps.done");
  }
}

TEST(ProtectProcess, ASignalIgnoredAtStartStaysIgnored) {
  CHILD_END_TYPE end = run_in_child([] {
    ::signal(SIGHUP, SIG_IGN);
    psys_protect_process();
    ::raise(SIGHUP);
    return 0;
  });
  EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
}

}  // namespace

namespace {

// The zone is the host's (TZ here), east of Greenwich positive, and none
// with a fixed clock.
TEST(Clock, UtcOffsetIsTheLocalZonesInMinutes) {
  CHILD_END_TYPE end = run_in_child([] {
    struct {
      const char* zone;
      int32_t minutes;
    } cases[] = {{"UTC0", 0}, {"XYZ-5:30", 330}, {"XYZ3", -180}};
    for (const auto& c : cases) {
      ::setenv("TZ", c.zone, 1);
      ::tzset();
      if (psys_utc_offset_minutes() != c.minutes) return 10;
    }
    PCLOCK_TYPE fixed{{1, 2, 2026}, {3, 4, 5, 6}};
    set_psys_clock(&fixed);
    return psys_utc_offset_minutes() == 0 ? 0 : 11;
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(0, end.status);
}

TEST(ErrorTexts, AreTheHostsUpToTheFirstNumberWithoutOne) {
  int16_t count = psys_error_count();
  ASSERT_GT(count, 34) << "the common numbers have texts";
  EXPECT_STREQ("No such file or directory", psys_error_text(2));
  for (int16_t n = 0; n < count; ++n) {
    EXPECT_STRNE("", psys_error_text(n)) << n;
    EXPECT_EQ(nullptr, std::strstr(psys_error_text(n), "nknown")) << n;
  }
  EXPECT_STREQ("", psys_error_text(count));
  EXPECT_STREQ("", psys_error_text(-1));
}

}  // namespace

namespace {

// The shipped program calls psys_protect_process first: closed standard
// input never becomes the resource file read as keys, and a file-size limit
// fails the work file's write instead of ending the run by SIGXFSZ.
TEST(ProtectedProgram, ClosedInputAndAFileSizeLimitAreSurvived) {
  TEMP_DIR_TYPE dir;
  const std::string original = make_rsc_bytes(
      {{100, std::string(20000, 'y') + "\xFE"}, {300, "abc\xFE"}, {9999, ""}});
  write_host_file("arena2/text.rsc", original);
  // With no log to open, the run's first file would take descriptor 0.
  ASSERT_EQ(0, run_shell("mkdir quillon.log"));
  EXPECT_EQ(0, run_shell(quillon_program() + " 100 /d <&- > out.txt"));
  // Compared whole, not printed: the file is 20 KB.
  EXPECT_TRUE(original == read_host_file("arena2/text.rsc"))
      << "nothing answered the question, so nothing is deleted";
  ASSERT_EQ(0, run_shell("rmdir quillon.log"));

  write_host_file("new.txt", "five");
  int status = run_shell("ulimit -f 8 && " + quillon_program() +
                         " 5 new.txt /s /y < /dev/null > out.txt");
  EXPECT_GE(status, 0) << "ended by a signal";
  EXPECT_TRUE(original == read_host_file("arena2/text.rsc"));
  EXPECT_EQ(PATH_MISSING, pfile_ops()->kind("text.ttt"));
}

}  // namespace
