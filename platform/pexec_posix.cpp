#include "platform/pexec.h"

#include <unistd.h>

#include <cerrno>
#include <string>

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
