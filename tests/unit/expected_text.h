// Text helpers for expected records: lines each ended with CR LF, as on a unit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace unit {

inline std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

inline std::string blanks(std::size_t n) { return std::string(n, ' '); }

}  // namespace unit
