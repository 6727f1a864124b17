#include "platform/pexec.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Waits for a child that reports a failed exec on its pipe (the number of
// the error, or nothing once the exec closed the pipe), and returns that
// number, or 0 when there was none. The pipe is closed.
int wait_for_child(pid_t child, int report, int& status) {
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = read(report, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

int16_t pexec_beside(const char* program, char* const* argv) {
  std::string self(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
  if (length <= 0 || static_cast<size_t>(length) >= self.size()) {
    if (length > 0) errno = ENAMETOOLONG;
    return -1;
  }
  self.resize(static_cast<size_t>(length));
  std::string sibling = self.substr(0, self.rfind('/') + 1) + program;
  execv(sibling.c_str(), argv);
  return -1;
}

// The opener runs as a grandchild, so that nothing waits for the browser
// and no zombie is left: the child only forks it and ends. Between fork and
// exec only async-signal-safe calls are made, since the caller may run
// threads; so the candidates on PATH are made before. The grandchild's
// exec closes the report pipe, or its failure is written there.
int16_t pexec_open_in_browser(const char* file) {
  const char* search = std::getenv("PATH");
  std::string path = search != nullptr && *search != '\0'
                         ? search
                         : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> candidates;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = end > start ? path.substr(start, end - start) : ".";
    candidates.push_back(dir + "/xdg-open");
    start = end + 1;
  }
  std::string name = file;
  char opener[] = "xdg-open";
  char* argv[] = {opener, name.data(), nullptr};
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    errno = error;
    return -1;
  }
  if (child == 0) {
    close(report[0]);
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    int error = ENOENT;
    for (const std::string& candidate : candidates) {
      execv(candidate.c_str(), argv);
      if (errno != ENOENT) error = errno;
    }
    ssize_t written = write(report[1], &error, sizeof error);
    _exit(written == static_cast<ssize_t>(sizeof error) ? 127 : 126);
  }
  close(report[1]);
  int status = 0;
  int error = wait_for_child(child, report[0], status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    errno = ECHILD;
    return -1;
  }
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

bool pexec_has_desktop() {
  return std::getenv("DISPLAY") != nullptr ||
         std::getenv("WAYLAND_DISPLAY") != nullptr;
}

std::string pexec_browser_file_dir() {
  const char* temp = std::getenv("TMPDIR");
  return temp != nullptr && *temp != '\0' ? temp : "/tmp";
}

namespace {

// Closes the descriptors of a run that are still open, keeping the first
// error number the run met.
void close_all(std::vector<int> fds) {
  int error = errno;
  for (int fd : fds) {
    if (fd >= 0) close(fd);
  }
  errno = error;
}

}  // namespace

// The child is made by fork and exec, with only async-signal-safe calls
// between, since the caller may run threads; everything it needs is made
// before. Its exec closes the report pipe, or its failure is written there.
// The input is written while the outputs are read, all three through one
// poll, so that neither side waits for the other. A child that ends without
// reading all of its input makes a write fail with EPIPE: SIGPIPE is held
// blocked in this thread meanwhile, and one it raised is taken back.
int16_t pexec_run(const std::string& program,
                  const std::vector<std::string>& args,
                  const std::optional<std::string>& input,
                  const std::string& dir, PEXEC_RUN_TYPE& result) {
  result = PEXEC_RUN_TYPE{};
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int report[2] = {-1, -1};
  if ((input && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    close_all(
        {in[0], in[1], out[0], out[1], err[0], err[1], report[0], report[1]});
    return -1;
  }
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  sigset_t pending;
  sigpending(&pending);
  bool pipe_was_pending = sigismember(&pending, SIGPIPE) == 1;

  pid_t child = fork();
  if (child == 0) {
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (input) {
      dup2(in[0], 0);
    } else {
      close(0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    int error = 0;
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      error = errno;
    } else {
      execv(argv[0], argv.data());
      error = errno;
    }
    ssize_t written = write(report[1], &error, sizeof error);
    _exit(written == static_cast<ssize_t>(sizeof error) ? 127 : 126);
  }
  int fork_error = errno;
  close_all({in[0], out[1], err[1], report[1]});
  if (child < 0) {
    close_all({in[1], out[0], err[0], report[0]});
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = fork_error;
    return -1;
  }

  size_t written = 0;
  int to_child = in[1];
  if (to_child >= 0) {
    fcntl(to_child, F_SETFL, fcntl(to_child, F_GETFL) | O_NONBLOCK);
    if (input->empty()) {
      close(to_child);
      to_child = -1;
    }
  }
  int from_child[2] = {out[0], err[0]};
  std::string* into[2] = {&result.out, &result.err};
  char buffer[65536];
  while (to_child >= 0 || from_child[0] >= 0 || from_child[1] >= 0) {
    pollfd watched[3];
    nfds_t count = 0;
    for (int fd : from_child) {
      if (fd >= 0) watched[count++] = {fd, POLLIN, 0};
    }
    if (to_child >= 0) watched[count++] = {to_child, POLLOUT, 0};
    if (poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      if (watched[i].fd == to_child) {
        ssize_t put =
            write(to_child, input->data() + written, input->size() - written);
        if (put > 0) written += static_cast<size_t>(put);
        if ((put < 0 && errno != EAGAIN && errno != EINTR) ||
            written == input->size()) {
          close(to_child);
          to_child = -1;
        }
        continue;
      }
      for (int stream = 0; stream < 2; ++stream) {
        if (watched[i].fd != from_child[stream]) continue;
        ssize_t got = read(from_child[stream], buffer, sizeof buffer);
        if (got > 0) {
          into[stream]->append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(from_child[stream]);
          from_child[stream] = -1;
        }
      }
    }
  }
  close_all({to_child, from_child[0], from_child[1]});

  int status = 0;
  int error = wait_for_child(child, report[0], status);
  if (!pipe_was_pending) {
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      timespec now{0, 0};
      sigtimedwait(&pipe_signal, nullptr, &now);
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (error != 0) {
    result = PEXEC_RUN_TYPE{};
    errno = error;
    return -1;
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return 0;
}

int pexec_shell(const char* command) {
  int status = std::system(command);
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
