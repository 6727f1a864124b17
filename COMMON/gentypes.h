#ifndef COMMON_GENTYPES_H
#define COMMON_GENTYPES_H

#include <cstdint>

// The library's truth value: a 16-bit enumeration where 0 is false and any
// other value is true, so it is always tested as a whole value.
enum boolean : int16_t { FALSE = 0, TRUE = 1 };

inline boolean to_boolean(bool value) {
  return value ? TRUE : FALSE;
}

// The 16-bit wrap-around that the stored formats rely on, done in one visible
// place: the conversion to a narrower integer type is modular since C++20.
inline int16_t wrap16(int32_t value) {
  return static_cast<int16_t>(value);
}
inline uint16_t wrap16u(int32_t value) {
  return static_cast<uint16_t>(value);
}

#endif
