// File-system paths as the program uses them: text in UTF-8, the native separator, folders
// written with a trailing separator where the callers join names to them directly.
#pragma once

#include <string>

namespace estampo {

inline constexpr char kPathDelimiter = '/';

// The folder of the running executable, with a trailing separator.
std::string ExecutableFolder();

// The folder with exactly one trailing separator (an empty text stays empty).
std::string IncludeTrailingDelimiter(const std::string& folder);

// Joins a folder and a name with one separator between them.
std::string JoinPath(const std::string& folder, const std::string& name);

bool FileExists(const std::string& path);

}  // namespace estampo
