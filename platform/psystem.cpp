#include "platform/psystem.h"

#include <cerrno>
#include <cstdlib>

// What every host's C run-time does alike.

void psys_at_exit(void (*handler)()) {
  std::atexit(handler);
}

void psys_exit(int status) {
  std::exit(status);
}

int psys_errno() {
  return errno;
}
