// Copying a file over another without ever leaving the target half-written: the bytes go to a
// temporary file beside the target (the target's name followed by ".part"), are flushed to disk,
// and the temporary file is then renamed over the target. Whatever stops the copy (a missing
// source, a full disk, the process killed) leaves the target as it was; a ".part" file left by
// a killed copy is overwritten by the next one.
#pragma once

#include <string>

namespace estampo {

inline constexpr const char* kPartialCopySuffix = ".part";

// True when the target now holds the source's bytes; false (target untouched) otherwise.
bool ReplaceFileWithCopy(const std::string& source, const std::string& target);

}  // namespace estampo
