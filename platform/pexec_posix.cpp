#include "platform/pexec.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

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
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    errno = ECHILD;
    return -1;
  }
  if (got == static_cast<ssize_t>(sizeof error)) {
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
