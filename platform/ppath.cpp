#include "platform/ppath.h"

#include <algorithm>
#include <vector>

#include "platform/pfile.h"

namespace {

// Whether the host has drives of its own: there a drive letter is kept, and
// "D:\x" is D's; elsewhere the host's one file system is drive C.
#ifdef _WIN32
constexpr bool host_has_drives = true;
#else
constexpr bool host_has_drives = false;
#endif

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
  if (dir.back() == '/' || (host_has_drives && dir.back() == ':')) {
    return dir + name;
  }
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

// The innermost pin of this thread; each pin links to the one it covers.
thread_local const PPATH_PIN_TYPE* innermost_pin = nullptr;

// The innermost directory pin of this thread, likewise.
thread_local const PPATH_DIR_PIN_TYPE* innermost_dir_pin = nullptr;

std::string map_dos_path(const char* dos_path) {
  std::string path = dos_path != nullptr ? dos_path : "";
  for (const PPATH_PIN_TYPE* pin = innermost_pin; pin != nullptr;
       pin = pin->covered()) {
    if (pin->dos_path() == path) return pin->host_path();
  }
  std::string pinned;
  for (const PPATH_DIR_PIN_TYPE* pin = innermost_dir_pin; pin != nullptr;
       pin = pin->covered()) {
    if (pin->maps(path, pinned)) return pinned;
  }
  std::string as_given;
  std::vector<std::string> components;
  size_t start = 0;
  // A drive letter names the host's one file system: "C:\x" is "/x" and
  // "C:x" is relative, as on the current drive. A host with drives keeps it.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') ||
       (path[0] >= 'A' && path[0] <= 'Z'))) {
    start = 2;
    if (host_has_drives) as_given = path.substr(0, 2);
  }
  if (start < path.size() && (path[start] == '\\' || path[start] == '/')) {
    as_given.push_back('/');
  }
  std::string root = as_given;
  bool any_looked_up = false;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    if (component != "." && component != "..") any_looked_up = true;
    as_given = join(as_given, component);
    components.push_back(component);
  }
  // The usual case costs one look: the path exists as given, so every
  // component does.
  if (!any_looked_up || pfile_ops()->kind(as_given.c_str()) != PATH_MISSING) {
    return as_given;
  }
  std::string mapped = root;
  // While every component so far is as given, the last one is known to be
  // missing as given: only its directory is left to look in.
  bool same_so_far = true;
  for (size_t i = 0; i < components.size(); ++i) {
    std::string component = components[i];
    if (component != "." && component != "..") {
      bool known_missing = same_so_far && i + 1 == components.size();
      if (known_missing ||
          pfile_ops()->kind(join(mapped, component).c_str()) == PATH_MISSING) {
        std::string found = find_without_case(mapped, component);
        if (found != component) same_so_far = false;
        component = found;
      }
    }
    mapped = join(mapped, component);
  }
  return mapped;
}

PPATH_PIN_TYPE::PPATH_PIN_TYPE(const char* dos_path)
    : dos_path_(dos_path != nullptr ? dos_path : ""),
      host_path_(map_dos_path(dos_path)),
      covered_(innermost_pin) {
  innermost_pin = this;
}

PPATH_PIN_TYPE::~PPATH_PIN_TYPE() {
  innermost_pin = covered_;
}

PPATH_DIR_PIN_TYPE::PPATH_DIR_PIN_TYPE(const char* dos_dir)
    : dos_dir_(dos_dir != nullptr ? dos_dir : ""),
      host_dir_(map_dos_path(dos_dir_.c_str())),
      covered_(innermost_dir_pin) {
  listed_ = pfile_ops()->list_dir(host_dir_.empty() ? "." : host_dir_.c_str(),
                                  names_) == 0;
  std::sort(names_.begin(), names_.end());
  for (const std::string& name : names_) {
    std::string folded = name;
    for (char& ch : folded) ch = fold_ascii(ch);
    folded_.emplace_back(std::move(folded), name);
  }
  // Stable: of the names that fold alike, the first in byte order leads.
  std::stable_sort(
      folded_.begin(), folded_.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  innermost_dir_pin = this;
}

PPATH_DIR_PIN_TYPE::~PPATH_DIR_PIN_TYPE() {
  innermost_dir_pin = covered_;
}

bool PPATH_DIR_PIN_TYPE::maps(const std::string& dos_path,
                              std::string& host_path) const {
  if (!listed_ || dos_path.size() <= dos_dir_.size() + 1 ||
      dos_path.compare(0, dos_dir_.size(), dos_dir_) != 0) {
    return false;
  }
  char separator = dos_path[dos_dir_.size()];
  std::string name = dos_path.substr(dos_dir_.size() + 1);
  if ((separator != '\\' && separator != '/') ||
      name.find_first_of("\\/") != std::string::npos || name == "." ||
      name == "..") {
    return false;
  }
  std::string found = name;
  if (!std::binary_search(names_.begin(), names_.end(), name)) {
    std::string folded = name;
    for (char& ch : folded) ch = fold_ascii(ch);
    auto at = std::lower_bound(folded_.begin(), folded_.end(), folded,
                               [](const auto& entry, const std::string& key) {
                                 return entry.first < key;
                               });
    if (at != folded_.end() && at->first == folded) found = at->second;
  }
  host_path = join(host_dir_, found);
  return true;
}

std::string host_dir_of(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  // The root of a drive keeps its slash: "D:" alone is D's current directory.
  if (host_has_drives && slash == 2 && host_path[1] == ':') {
    return host_path.substr(0, 3);
  }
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
