#include "platform/ppath.h"

#include <algorithm>
#include <vector>

#include "platform/pfile.h"

namespace {

char fold_ascii(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool same_without_case(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (fold_ascii(left[i]) != fold_ascii(right[i])) return false;
  }
  return true;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The name in dir that equals component without regard to case. Several
// candidates (possible on a host that tells case apart) resolve to the first
// in byte order, so the same tree always maps the same way.
std::string find_without_case(const std::string& dir,
                              const std::string& component) {
  std::vector<std::string> names;
  if (pfile_ops()->list_dir(dir.empty() ? "." : dir.c_str(), names) != 0) {
    return component;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (same_without_case(name, component)) return name;
  }
  return component;
}

}  // namespace

std::string map_dos_path(const char* dos_path) {
  std::string path = dos_path != nullptr ? dos_path : "";
  std::string mapped;
  size_t start = 0;
  // A drive letter names the host's one file system: "C:\x" is "/x" and
  // "C:x" is relative, as on the current drive.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') ||
       (path[0] >= 'A' && path[0] <= 'Z'))) {
    start = 2;
  }
  if (start < path.size() && (path[start] == '\\' || path[start] == '/')) {
    mapped.push_back('/');
  }
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (component != "." && component != "..") {
      std::string exact = join(mapped, component);
      if (pfile_ops()->kind(exact.c_str()) == PATH_MISSING) {
        component = find_without_case(mapped, component);
      }
    }
    mapped = join(mapped, component);
  }
  return mapped;
}

std::string host_dir_of(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

std::string host_final_path(const std::string& host_path) {
  // The host's own limit on links followed in one lookup is of this order.
  constexpr int max_links_followed = 40;
  std::string path = host_path;
  for (int step = 0; step < max_links_followed; ++step) {
    if (pfile_ops()->kind(path.c_str()) != PATH_LINK) return path;
    std::string target;
    if (pfile_ops()->link_target(path.c_str(), target) != 0) return path;
    if (target.empty() || target[0] != '/') {
      std::string dir = host_dir_of(path);
      target = dir == "." ? target : join(dir, target);
    }
    path = target;
  }
  return path;
}
