#ifndef PLATFORM_PPATH_H
#define PLATFORM_PPATH_H

#include <cstdint>
#include <string>

// DOS paths on the host. A backslash (or a slash) separates directories. A
// component that does not exist with its exact case is looked up without
// regard to case in its directory; a last component that exists in neither
// form keeps the name as given, inside the directory that was found.
std::string map_dos_path(const char* dos_path);

// The directory part of a host path ("." for a bare name).
std::string host_dir_of(const std::string& host_path);

// The file a host path finally leads to, following symbolic links (relative
// ones from the link's own directory), so that a replacement puts the new
// file where the user's link points instead of over the link. A path that
// is no link comes back as it is; a loop stops after a few steps.
std::string host_final_path(const std::string& host_path);

#endif
