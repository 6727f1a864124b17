#include "platform/pfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Every call retries on EINTR: a signal that the tool does not handle must
// not turn into a failed write of the user's file.
template <typename CALL>
auto retry_interrupted(CALL call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

struct HOST_FILE_OPS_TYPE final : PFILE_OPS_TYPE {
  int saved_error = 0;

  int32_t fail() {
    saved_error = errno;
    return -1;
  }

  int32_t open(const char* path, int16_t flags) override {
    int host_flags = O_CLOEXEC;
    if (flags & OPEN_WRITE) {
      host_flags |= O_WRONLY | O_CREAT;
      if (flags & OPEN_TRUNCATE) host_flags |= O_TRUNC;
      // O_EXCL with O_CREAT also refuses a symbolic link of that name.
      if (flags & OPEN_EXCLUSIVE) host_flags |= O_EXCL;
    } else {
      host_flags |= O_RDONLY;
    }
    int fd = retry_interrupted([&] { return ::open(path, host_flags, 0666); });
    if (fd < 0) return fail();
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      ::close(fd);
      errno = EISDIR;
      return fail();
    }
    return fd;
  }

  int32_t read(int32_t handle, void* data, int32_t size) override {
    int32_t total = 0;
    auto* bytes = static_cast<char*>(data);
    while (total < size) {
      ssize_t got = retry_interrupted(
          [&] { return ::read(handle, bytes + total, size - total); });
      if (got < 0) return total > 0 ? total : fail();
      if (got == 0) break;
      total += static_cast<int32_t>(got);
    }
    return total;
  }

  int32_t write(int32_t handle, const void* data, int32_t size) override {
    int32_t total = 0;
    const auto* bytes = static_cast<const char*>(data);
    while (total < size) {
      ssize_t put = retry_interrupted(
          [&] { return ::write(handle, bytes + total, size - total); });
      if (put < 0) return total > 0 ? total : fail();
      if (put == 0) break;
      total += static_cast<int32_t>(put);
    }
    return total;
  }

  int32_t seek(int32_t handle, int32_t position) override {
    off_t at = ::lseek(handle, position, SEEK_SET);
    if (at < 0) return fail();
    return static_cast<int32_t>(at);
  }

  int32_t size(int32_t handle) override {
    struct stat status;
    if (::fstat(handle, &status) != 0) return fail();
    return static_cast<int32_t>(status.st_size);
  }

  // Nothing is buffered at this level.
  int16_t flush(int32_t) override { return 0; }

  int16_t sync(int32_t handle) override {
    if (retry_interrupted([&] { return ::fsync(handle); }) != 0) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  int16_t close(int32_t handle) override {
    // A close interrupted by a signal has still released the descriptor on
    // Linux, so it is not retried.
    if (::close(handle) != 0 && errno != EINTR) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  int16_t rename(const char* from, const char* to) override {
    if (::rename(from, to) != 0) return static_cast<int16_t>(fail());
    return 0;
  }

  int16_t link(const char* from, const char* to) override {
    if (::link(from, to) != 0) return static_cast<int16_t>(fail());
    return 0;
  }

  int16_t remove(const char* path) override {
    if (::unlink(path) != 0) return static_cast<int16_t>(fail());
    return 0;
  }

  int16_t sync_dir(const char* dir) override {
    int fd = retry_interrupted(
        [&] { return ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return static_cast<int16_t>(fail());
    int result = retry_interrupted([&] { return ::fsync(fd); });
    if (result != 0) {
      fail();
      ::close(fd);
      return -1;
    }
    ::close(fd);
    return 0;
  }

  int16_t list_dir(const char* dir, std::vector<std::string>& names) override {
    names.clear();
    DIR* stream = ::opendir(dir);
    if (stream == nullptr) return static_cast<int16_t>(fail());
    while (dirent* entry = ::readdir(stream)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(stream);
    return 0;
  }

  PATH_KIND_TYPE kind(const char* path) override {
    struct stat status;
    if (::lstat(path, &status) != 0) {
      fail();
      return PATH_MISSING;
    }
    if (S_ISLNK(status.st_mode)) return PATH_LINK;
    if (S_ISDIR(status.st_mode)) return PATH_DIRECTORY;
    if (S_ISREG(status.st_mode)) return PATH_FILE;
    return PATH_OTHER;
  }

  int32_t get_mode(const char* path) override {
    struct stat status;
    if (::stat(path, &status) != 0) return fail();
    return static_cast<int32_t>(status.st_mode & 07777);
  }

  int16_t set_mode(int32_t handle, int32_t mode) override {
    if (::fchmod(handle, static_cast<mode_t>(mode)) != 0) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  int16_t lock(int32_t handle, bool exclusive) override {
    int operation = exclusive ? LOCK_EX : LOCK_SH;
    if (retry_interrupted([&] { return ::flock(handle, operation); }) != 0) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  int16_t same_file(int32_t handle, const char* path) override {
    struct stat open_status;
    struct stat named_status;
    if (::fstat(handle, &open_status) != 0) return 0;
    if (::stat(path, &named_status) != 0) return 0;
    return open_status.st_dev == named_status.st_dev &&
                   open_status.st_ino == named_status.st_ino
               ? 1
               : 0;
  }

  int16_t link_target(const char* path, std::string& target) override {
    std::vector<char> text(256);
    for (;;) {
      ssize_t length = ::readlink(path, text.data(), text.size());
      if (length < 0) return static_cast<int16_t>(fail());
      if (static_cast<size_t>(length) < text.size()) {
        target.assign(text.data(), static_cast<size_t>(length));
        return 0;
      }
      text.resize(text.size() * 2);
    }
  }

  int last_error() override { return saved_error; }
};

HOST_FILE_OPS_TYPE host_ops;
PFILE_OPS_TYPE* current_ops = &host_ops;

}  // namespace

PFILE_OPS_TYPE* pfile_ops() {
  return current_ops;
}

void set_pfile_ops(PFILE_OPS_TYPE* ops) {
  current_ops = ops != nullptr ? ops : &host_ops;
}

bool pfile_error_is_missing(int error) {
  return error == ENOENT;
}
