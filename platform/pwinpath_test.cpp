#include "platform/pwinpath.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pfile.h"
#include "testsupport/testsupport.h"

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

#ifdef _WIN32
namespace {

// A path longer than the host's plain calls take still reaches its file:
// directories made, a file written, read and removed at a depth of more
// than 260 characters.
TEST(WindowsLongPath, FilesBeyondThePlainLimitWork) {
  TEMP_DIR_TYPE dir;
  std::string path = ".";
  for (int level = 0; level < 10; ++level) {
    path += "/a-directory-of-forty-characters-" + std::to_string(level);
    ASSERT_EQ(0, pfile_ops()->make_dir(path.c_str())) << path.size();
  }
  path += "/text.rsc";
  ASSERT_GT(path.size(), 300u);
  int32_t out = pfile_ops()->open(path.c_str(), OPEN_WRITE | OPEN_EXCLUSIVE);
  ASSERT_GE(out, 0);
  EXPECT_EQ(4, pfile_ops()->write(out, "long", 4));
  EXPECT_EQ(0, pfile_ops()->close(out));
  int32_t in = pfile_ops()->open(path.c_str(), OPEN_READ);
  ASSERT_GE(in, 0);
  char bytes[8] = {};
  EXPECT_EQ(4, pfile_ops()->read(in, bytes, 8));
  EXPECT_STREQ("long", bytes);
  EXPECT_EQ(0, pfile_ops()->close(in));
  EXPECT_EQ(0, pfile_ops()->remove(path.c_str()));
  std::wstring wide = pwin_wide_path(path.c_str());
  EXPECT_EQ(0u, wide.rfind(L"\\\\?\\", 0)) << "the prefix that lifts the limit";
  EXPECT_EQ(std::wstring::npos, wide.find(L'/'));
  EXPECT_EQ(L"arena2\\text.rsc", pwin_wide_path("arena2/text.rsc"));
}

}  // namespace
#endif
