#include "COMMON/genutil.h"

#include <cstdarg>

#include "COMMON/genmem.h"
#include "platform/pconsole.h"
#include "platform/psystem.h"

const char* err_header_string = nullptr;
const char* err_header_version = nullptr;

namespace {

// Where a bug report asks to be sent.
constexpr const char* bug_contact = "the maintainers of Quillon";
// The report's start: the first column of the report's second line is
// indented to stand under the address line of the original screen.
constexpr const char* contact_indent = "                 ";

}  // namespace

void bug(const char* message, const char* format, ...) {
  textmode(C80);
  clrscr();
  if (err_header_string != nullptr) {
    out_printf(err_header_string, err_header_version);
    out_printf("\n");
  }
  out_printf(
      "An error has occured.  You should record this information along "
      "with\n");
  out_printf(
      "conditions before the crash (filenames, actions, etc...), system "
      "info\n");
  out_printf("(CPU type, OS, memory, etc...) and send a bug report to...\n");
  out_printf("%s%s\n\n", contact_indent, bug_contact);
  out_printf("farheapcheck() = %1d   farcoreleft = %ld\n", get_heapcheck(),
             static_cast<long>(get_coreleft()));
  int error = psys_errno();
  if (error >= 0 && error < psys_error_count()) {
    out_printf("System Error Code = %s (%d)\n\n",
               psys_error_text(static_cast<int16_t>(error)), error);
  }
  out_printf("BUG: %s\n", message);
  if (format != nullptr) {
    out_printf("    ");
    va_list args;
    va_start(args, format);
    out_vprintf(format, args);
    va_end(args);
  }
  out_printf("\n\n\n");
  out_flush();
  psys_exit(0);
}
