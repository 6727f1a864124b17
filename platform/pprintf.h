#ifndef PLATFORM_PPRINTF_H
#define PLATFORM_PPRINTF_H

// Marks a printf-like function for the compiler's format checks: its format
// string is argument format_index, its arguments start at first_index (0 for
// a va_list). MinGW's "printf" checks the Microsoft run-time's conversions,
// which lack %zu; the Windows build takes MinGW's own printf family
// (__USE_MINGW_ANSI_STDIO), whose conversions are the C standard's, and so
// checks against those.
#if defined(__MINGW32__)
#define PPRINTF_FORMAT(format_index, first_index) \
  __attribute__((format(gnu_printf, format_index, first_index)))
#else
#define PPRINTF_FORMAT(format_index, first_index) \
  __attribute__((format(printf, format_index, first_index)))
#endif

#endif
