#ifndef PLATFORM_PPATH_H
#define PLATFORM_PPATH_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// DOS paths on the host. A backslash (or a slash) separates directories. A
// component that does not exist with its exact case is looked up without
// regard to case in its directory; a last component that exists in neither
// form keeps the name as given, inside the directory that was found.
std::string map_dos_path(const char* dos_path);

// Holds the mapping of one DOS path while it lives: on its thread,
// map_dos_path of that same path returns the pinned host path without
// looking at the disk again. A flow that checks a file and then writes it
// so acts on the very file it checked, even if a name of another case
// appears in between, and looks it up once. Pins nest; the latest one made
// is the first asked, and each must end before the one it covers.
class PPATH_PIN_TYPE {
 public:
  explicit PPATH_PIN_TYPE(const char* dos_path);
  ~PPATH_PIN_TYPE();
  PPATH_PIN_TYPE(const PPATH_PIN_TYPE&) = delete;
  PPATH_PIN_TYPE& operator=(const PPATH_PIN_TYPE&) = delete;

  const std::string& dos_path() const { return dos_path_; }
  const std::string& host_path() const { return host_path_; }
  const PPATH_PIN_TYPE* covered() const { return covered_; }

 private:
  std::string dos_path_;
  std::string host_path_;
  const PPATH_PIN_TYPE* covered_;
};

// Holds one listing of a DOS directory while it lives: on its thread,
// map_dos_path of a name directly in it (the directory's DOS path as given
// here, a separator, the name) finds the name in that listing as it would
// on the disk, instead of listing the directory again for each name that
// is missing as given: for a run that writes many new files into one
// directory. A name created after the listing maps as given, which is
// where it was created. Without a listing (no such directory) it maps
// nothing. Nests with the pins above, each ending before the one it covers.
class PPATH_DIR_PIN_TYPE {
 public:
  explicit PPATH_DIR_PIN_TYPE(const char* dos_dir);
  ~PPATH_DIR_PIN_TYPE();
  PPATH_DIR_PIN_TYPE(const PPATH_DIR_PIN_TYPE&) = delete;
  PPATH_DIR_PIN_TYPE& operator=(const PPATH_DIR_PIN_TYPE&) = delete;

  // The host path of dos_path, when it names something directly in the
  // directory; false otherwise.
  bool maps(const std::string& dos_path, std::string& host_path) const;
  const PPATH_DIR_PIN_TYPE* covered() const { return covered_; }

 private:
  std::string dos_dir_;
  std::string host_dir_;
  bool listed_ = false;
  // Each name folded to lower case, and the first in byte order of the
  // names that fold to it.
  std::vector<std::pair<std::string, std::string>> folded_;
  std::vector<std::string> names_;  // sorted
  const PPATH_DIR_PIN_TYPE* covered_;
};

// The directory part of a host path ("." for a bare name).
std::string host_dir_of(const std::string& host_path);

// The file a host path finally leads to, following symbolic links (relative
// ones from the link's own directory), so that a replacement puts the new
// file where the user's link points instead of over the link. A path that
// is no link comes back as it is; a loop stops after a few steps.
std::string host_final_path(const std::string& host_path);

#endif
