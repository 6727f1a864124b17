/*
 * Builds fault values and puts them into words; fields a builder is not given keep their defaults,
 * so fault_at yields FAULT_REFUSED without a file, and file_fault line and column 0.
 */
#include "game/rsclib/rscfault.h"

#include <utility>

RSC_FAULT_TYPE file_fault(int16_t code, const std::string& file_name,
                          std::string message) {
  RSC_FAULT_TYPE fault;
  fault.code = code;
  fault.file = file_name;
  fault.message = std::move(message);
  return fault;
}

RSC_FAULT_TYPE fault_at(int32_t line, int32_t column, std::string message) {
  RSC_FAULT_TYPE fault;
  fault.line = line;
  fault.column = column;
  fault.message = std::move(message);
  return fault;
}

std::string fault_text(const RSC_FAULT_TYPE& fault) {
  if (fault.file.empty()) return fault.message;
  return fault.file + ": " + fault.message;
}
