#include "platform/pfile.h"

// What every host shares: the choice between the host's own operations and
// a test's.

namespace {

PFILE_OPS_TYPE* current_ops = nullptr;  // null: the host's own

}  // namespace

PFILE_OPS_TYPE* pfile_ops() {
  return current_ops != nullptr ? current_ops : pfile_host_ops();
}

void set_pfile_ops(PFILE_OPS_TYPE* ops) {
  current_ops = ops;
}

bool pfile_last_failure_not_regular() {
  return pfile_ops()->last_open_not_regular();
}
