#include "platform/pfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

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

constexpr int64_t kernel_refused = -2;

#ifdef __linux__
// One call of copy_file_range: the bytes moved, 0 at the end of `from`,
// kernel_refused where a buffered copy must take over, -1 on failure.
int64_t copy_in_kernel(int32_t from, int64_t offset, int32_t to, int64_t size) {
  // One call moves at most this much, so a huge run still ends in steps.
  constexpr int64_t max_step = int64_t{1} << 30;
  off_t in_offset = static_cast<off_t>(offset);
  ssize_t moved = retry_interrupted([&] {
    return ::copy_file_range(
        from, &in_offset, to, nullptr,
        static_cast<size_t>(size < max_step ? size : max_step), 0);
  });
  if (moved >= 0) return moved;
  // Across file systems, on an old kernel, on a file system without the
  // call, or for a file that is not a regular one.
  if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP ||
      errno == EINVAL) {
    return kernel_refused;
  }
  return -1;
}

// Starts writing the range to the disk without waiting; 0, or -1 with errno.
int start_writing(int32_t handle, int64_t offset, int64_t size) {
  return ::sync_file_range(handle, static_cast<off_t>(offset),
                           static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}
#else
// Only Linux copies between open files inside the kernel, and takes a
// hint to write behind; elsewhere the buffered copy and the sync do.
int64_t copy_in_kernel(int32_t, int64_t, int32_t, int64_t) {
  return kernel_refused;
}

int start_writing(int32_t, int64_t, int64_t) {
  errno = ENOSYS;
  return -1;
}
#endif

struct HOST_FILE_OPS_TYPE final : PFILE_OPS_TYPE {
  // Written by threads that read at once, too.
  std::atomic<int> saved_error{0};
  bool not_regular = false;

  int32_t fail() {
    saved_error = errno;
    return -1;
  }

  // The refusal of a name that is there but is no regular file.
  int32_t fail_not_regular(int host_error) {
    errno = host_error;
    saved_error = host_error;
    not_regular = true;
    return -1;
  }

  // O_NONBLOCK keeps a FIFO without a writer (or a device) from holding the
  // open forever; it is cleared again once the file is known to be regular.
  int32_t open(const char* path, int16_t flags) override {
    not_regular = false;
    int host_flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (flags & OPEN_WRITE) {
      host_flags |= O_WRONLY | O_CREAT;
      if (flags & OPEN_TRUNCATE) host_flags |= O_TRUNC;
      // O_EXCL with O_CREAT also refuses a symbolic link of that name.
      if (flags & OPEN_EXCLUSIVE) host_flags |= O_EXCL;
    } else {
      host_flags |= O_RDONLY;
    }
    if (flags & OPEN_NO_FOLLOW) host_flags |= O_NOFOLLOW;
    // A device is not even opened: opening some has effects of its own (a
    // tape rewinds, a modem line is taken). The check on the open file
    // below is the one that holds against a name changed in between.
    // An exclusive create opens nothing that exists: its failure stays "the
    // name exists", whatever the name is.
    bool only_creates = (flags & OPEN_WRITE) && (flags & OPEN_EXCLUSIVE);
    bool follow = (flags & OPEN_NO_FOLLOW) == 0;
    struct stat named;
    auto names_no_file = [&] {
      int found = follow ? ::stat(path, &named) : ::lstat(path, &named);
      return !only_creates && found == 0 && !S_ISREG(named.st_mode) &&
             !S_ISLNK(named.st_mode);
    };
    if (names_no_file()) {
      return fail_not_regular(S_ISDIR(named.st_mode) ? EISDIR : EINVAL);
    }
    mode_t create_mode = (flags & OPEN_PRIVATE) ? 0600 : 0666;
    int fd = retry_interrupted(
        [&] { return ::open(path, host_flags, create_mode); });
    if (fd < 0) {
      // A FIFO made after the check and without a reader refuses a
      // write-only open (ENXIO): the name is there but is no regular file.
      // A name that was missing needs no second look.
      int open_error = errno;
      if (open_error != ENOENT && names_no_file()) {
        return fail_not_regular(open_error);
      }
      errno = open_error;
      return fail();
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
      int status_error = errno;
      ::close(fd);
      errno = status_error;
      return fail();
    }
    if (!S_ISREG(status.st_mode)) {
      ::close(fd);
      return fail_not_regular(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    // Of the status flags, only O_NONBLOCK is set here, so clearing it needs
    // no look at the others.
    if (::fcntl(fd, F_SETFL, host_flags & ~O_NONBLOCK) != 0) {
      int flag_error = errno;
      ::close(fd);
      errno = flag_error;
      return fail();
    }
    return fd;
  }

  int32_t read(int32_t handle, void* data, int32_t size) override {
    int32_t total = 0;
    auto* bytes = static_cast<char*>(data);
    while (total < size) {
      ssize_t got = retry_interrupted([&] {
        return ::read(handle, bytes + total, static_cast<size_t>(size - total));
      });
      if (got < 0) return total > 0 ? total : fail();
      if (got == 0) break;
      total += static_cast<int32_t>(got);
    }
    return total;
  }

  int32_t read_at(int32_t handle, int64_t offset, void* data,
                  int32_t size) override {
    int32_t total = 0;
    auto* bytes = static_cast<char*>(data);
    while (total < size) {
      ssize_t got = retry_interrupted([&] {
        return ::pread(handle, bytes + total, static_cast<size_t>(size - total),
                       static_cast<off_t>(offset + total));
      });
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
      ssize_t put = retry_interrupted([&] {
        return ::write(handle, bytes + total,
                       static_cast<size_t>(size - total));
      });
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

  int64_t size(int32_t handle) override {
    struct stat status;
    if (::fstat(handle, &status) != 0) return fail();
    return static_cast<int64_t>(status.st_size);
  }

  // Inside the kernel where it can (no copy through this process, and on
  // file systems that share extents no copy at all); where the kernel or the
  // file system refuses, through a buffer. A run whose source and target
  // offsets differ within a page also goes through a buffer: the kernel
  // moves such a run a page piece at a time into small pages of the target,
  // which costs (measured on ext4) about half as much again, copy and sync,
  // as a large buffer does.
  int64_t copy_range(int32_t from, int64_t from_offset, int32_t to,
                     int64_t size) override {
    if (size < 0 || from_offset < 0) {
      errno = EINVAL;
      return fail();
    }
    off_t to_offset = ::lseek(to, 0, SEEK_CUR);
    bool in_kernel =
        to_offset < 0 || (from_offset - to_offset) % page_size() == 0;
    COPY_BUFFER_TYPE buffer;
    int64_t done = 0;
    while (done < size) {
      if (in_kernel) {
        int64_t step =
            copy_in_kernel(from, from_offset + done, to, size - done);
        if (step == kernel_refused) {
          in_kernel = false;
          continue;
        }
        if (step < 0) return fail();
        if (step == 0) break;
        done += step;
        continue;
      }
      if (buffer.data == nullptr) buffer.take(size - done);
      int64_t step = copy_buffered(from, from_offset + done, to, size - done,
                                   buffer.data, buffer.size);
      if (step < 0) return fail();
      if (step == 0) break;
      done += step;
    }
    return done;
  }

  static int64_t page_size() {
    static const int64_t size = [] {
      long host = ::sysconf(_SC_PAGESIZE);
      return host > 0 ? static_cast<int64_t>(host) : int64_t{4096};
    }();
    return size;
  }

  // The buffer of one copy: up to large_size bytes, page-aligned, from the
  // heap; where the heap refuses, the small one on the stack.
  struct COPY_BUFFER_TYPE {
    static constexpr int64_t large_size = 512 * 1024;
    static constexpr int64_t small_size = 65536;
    char* data = nullptr;
    int64_t size = 0;
    void* large = nullptr;
    char small[small_size];

    COPY_BUFFER_TYPE() = default;
    COPY_BUFFER_TYPE(const COPY_BUFFER_TYPE&) = delete;
    COPY_BUFFER_TYPE& operator=(const COPY_BUFFER_TYPE&) = delete;
    ~COPY_BUFFER_TYPE() { std::free(large); }

    void take(int64_t wanted) {
      if (wanted > small_size) {
        int64_t rounded = wanted < large_size ? (wanted + page_size() - 1) /
                                                    page_size() * page_size()
                                              : large_size;
        if (::posix_memalign(&large, static_cast<size_t>(page_size()),
                             static_cast<size_t>(rounded)) == 0) {
          data = static_cast<char*>(large);
          size = rounded;
          return;
        }
        large = nullptr;
      }
      data = small;
      size = small_size;
    }
  };

  // One buffer's worth: the bytes moved, 0 when `from` ended or could not
  // be read (a short copy), -1 when writing failed.
  static int64_t copy_buffered(int32_t from, int64_t offset, int32_t to,
                               int64_t size, char* buffer,
                               int64_t buffer_size) {
    size_t want = static_cast<size_t>(size < buffer_size ? size : buffer_size);
    ssize_t got = retry_interrupted([&] {
      return ::pread(from, buffer, want, static_cast<off_t>(offset));
    });
    if (got <= 0) return 0;
    ssize_t put = 0;
    while (put < got) {
      ssize_t step = retry_interrupted([&] {
        return ::write(to, buffer + put, static_cast<size_t>(got - put));
      });
      if (step <= 0) return -1;
      put += step;
    }
    return got;
  }

  // Nothing is buffered at this level.
  int16_t flush(int32_t) override { return 0; }

  int16_t sync(int32_t handle) override {
    if (retry_interrupted([&] { return ::fsync(handle); }) != 0) {
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  int16_t start_sync(int32_t handle, int64_t offset, int64_t size) override {
    if (start_writing(handle, offset, size) != 0) {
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

  int16_t make_dir(const char* path) override {
    if (::mkdir(path, 0777) != 0) return static_cast<int16_t>(fail());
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
    struct stat status;
    if (::fstat(::dirfd(stream), &status) == 0 && status.st_nlink == 0) {
      ::closedir(stream);
      errno = ENOENT;
      return static_cast<int16_t>(fail());
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(stream);
      if (entry == nullptr) break;
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    int read_error = errno;
    ::closedir(stream);
    if (read_error != 0) {
      errno = read_error;
      return static_cast<int16_t>(fail());
    }
    return 0;
  }

  int16_t status(const char* path, bool follow,
                 PFILE_STATUS_TYPE& found) override {
    struct stat host;
    if ((follow ? ::stat(path, &host) : ::lstat(path, &host)) != 0) {
      return static_cast<int16_t>(fail());
    }
    found.kind = S_ISLNK(host.st_mode)   ? PATH_LINK
                 : S_ISDIR(host.st_mode) ? PATH_DIRECTORY
                 : S_ISREG(host.st_mode) ? PATH_FILE
                                         : PATH_OTHER;
    found.size = static_cast<int64_t>(host.st_size);
    found.mode = static_cast<int32_t>(host.st_mode & 07777);
    found.device = static_cast<uint64_t>(host.st_dev);
    found.inode = static_cast<uint64_t>(host.st_ino);
    found.links = static_cast<int64_t>(host.st_nlink);
    return 0;
  }

  int16_t change_dir(const char* path) override {
    if (::chdir(path) != 0) return static_cast<int16_t>(fail());
    return 0;
  }

  int16_t current_dir(std::string& path) override {
    std::vector<char> buffer(256);
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        path.assign(buffer.data());
        return 0;
      }
      if (errno != ERANGE) {
        path.clear();
        return static_cast<int16_t>(fail());
      }
      buffer.resize(buffer.size() * 2);
    }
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

  int16_t get_owner(const char* path, int64_t& owner, int64_t& group) override {
    struct stat status;
    if (::stat(path, &status) != 0) return static_cast<int16_t>(fail());
    owner = static_cast<int64_t>(status.st_uid);
    group = static_cast<int64_t>(status.st_gid);
    return 0;
  }

  int16_t set_owner(int32_t handle, int64_t owner, int64_t group) override {
    if (::fchown(handle, static_cast<uid_t>(owner),
                 static_cast<gid_t>(group)) != 0) {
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

  int16_t try_lock(int32_t handle, bool exclusive) override {
    int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (retry_interrupted([&] { return ::flock(handle, operation); }) == 0) {
      return 0;
    }
    if (errno == EWOULDBLOCK) return 1;
    return static_cast<int16_t>(fail());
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
  bool last_open_not_regular() override { return not_regular; }
};

HOST_FILE_OPS_TYPE host_ops;

}  // namespace

PFILE_OPS_TYPE* pfile_host_ops() {
  return &host_ops;
}

int16_t pfile_read_standard_input(std::string& bytes, int64_t limit) {
  bytes.clear();
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t got = retry_interrupted(
        [&] { return ::read(STDIN_FILENO, buffer.data(), buffer.size()); });
    if (got < 0) return -1;
    if (got == 0) return 0;
    if (static_cast<int64_t>(bytes.size()) + got > limit) return 1;
    bytes.append(buffer.data(), static_cast<size_t>(got));
  }
}
