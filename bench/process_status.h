// Figures of this process from /proc/self/status, for the bench tools that measure memory.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace kestrova::bench {

// A field of /proc/self/status in bytes (VmHWM, VmRSS, ...); -1 when it is missing.
inline long long status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::stoll(line.substr(length + 1)) * 1024;
    }
  }
  return -1;
}

}  // namespace kestrova::bench
