#ifndef PLATFORM_PEXEC_H
#define PLATFORM_PEXEC_H

#include <cstdint>

// Handing the run over to a sibling program: the one of that name in the
// directory of the running program (as the host tells its path, links
// resolved), so that an installed program finds its helper wherever both
// were installed, and never one of the same name on PATH.

// Replaces the running program with the sibling, given argv (argv[0] first,
// null-terminated) and the same environment and open files. Returns only
// when that fails: -1, with the host's error number in psys_errno().
int16_t pexec_beside(const char* program, char* const* argv);

#endif
