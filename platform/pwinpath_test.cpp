#include "platform/pwinpath.h"

#include <gtest/gtest.h>

namespace {

// Windows reaches the device, not a file, for these names in any directory,
// whatever their case and extension; the rule is tested on every host.
TEST(WindowsDeviceName, IsKnownWhateverItsCaseExtensionAndDirectory) {
  struct {
    const char* path;
    bool device;
  } cases[] = {
      {"NUL", true},
      {"nul", true},
      {"con.txt", true},
      {"arena2\\PRN", true},
      {"C:\\x\\aux.rsc", true},
      {"D:com1", true},
      {"dir/LPT9.log", true},
      {"NUL .txt", true},
      {"nul.", true},
      {"COM0", false},
      {"COM10", false},
      {"nullity", false},
      {"CONSOLE.txt", false},
      {"text.rsc", false},
      {"NUL\\text.rsc", false},
      {"", false},
      {"x.nul", false},
      {"NULx.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.device, pwin_is_device_name(c.path)) << '"' << c.path << '"';
  }
}

}  // namespace
