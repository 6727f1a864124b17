#ifndef PLATFORM_PWINPATH_H
#define PLATFORM_PWINPATH_H

#include <cstdint>
#include <string>

// Names on a Windows host, for the platform's Windows sources: the device
// names that no open may touch (every host, so that the rule is tested
// everywhere), and the host's wide paths and error numbers (Windows only).

// True when the last component of path names a device of the host (CON,
// PRN, AUX, NUL, COM1..COM9, LPT1..LPT9), whatever its case, its extension
// ("NUL.txt") or its trailing spaces and dots: opening one reaches the
// device, never a file.
bool pwin_is_device_name(const char* path);

// UTF-8 to the host's UTF-16 as it is, and as a path: with every slash a
// backslash and, for a path too long for the host's plain calls, the prefix
// that lifts the limit.
std::wstring pwin_wide(const char* utf8);
std::wstring pwin_wide_path(const char* utf8_path);
// UTF-16 from the host to UTF-8.
std::string pwin_utf8(const wchar_t* wide);
// The errno value nearest to a host error (GetLastError), EIO for one
// without a near one.
int pwin_errno_of(unsigned long host_error);

#endif
