/*
 * Builds a random version 4 GUID string from two 64-bit draws of a single shared generator, seeded
 * once from std::random_device and guarded by a mutex.
 */
#include "engine/sql/ddl/guid_text.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>

namespace estampo {

std::string NewGuidText() {
  static std::mutex lock;
  static std::mt19937_64 random{std::random_device{}()};
  std::uint64_t high = 0, low = 0;
  {
    std::lock_guard guard(lock);
    high = random();
    low = random();
  }
  char text[40];
  // The version digit 4 is written literally, the top two bits of the fourth group are forced to
  // binary 10, and the 38 characters plus the terminator fit the 40-byte buffer.
  std::snprintf(text, sizeof text, "{%08X-%04X-4%03X-%04X-%012llX}",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>(high & 0xFFF),
                static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return text;
}

}  // namespace estampo
