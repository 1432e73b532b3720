// Read-only INI file with the lookup rules of a Windows profile file: section and key names match
// without regard to ASCII letter case, blanks around names and values are dropped, a value wholly
// enclosed in double quotes loses them, and a missing file, section or key yields the caller's
// default. Lines starting with ';' are comments. When a section or key occurs twice, the first
// occurrence wins. The file is read once, at construction; its encoding is detected as for any
// undeclared text (UTF-16 with a byte-order mark, UTF-8, else Windows-1252).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace estampo {

class TIniFile {
 public:
  // Reads the file; a missing or unreadable file behaves as an empty one.
  explicit TIniFile(const std::string& path);

  // Parses text that is already decoded to UTF-8.
  static TIniFile FromText(std::string_view utf8);

  bool SectionExists(std::string_view section) const;
  // The key names of a section as written, in file order (empty for a missing section).
  std::vector<std::string> ReadSection(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& fallback) const;
  // Decimal text with an optional sign that fits 32 bits; anything else gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
  // An integer: 0 is false, any other value true; a non-integer gives the default.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
  // The keys prefix1 … prefixLast that the section holds (the number written as to_string
  // writes it), by number: what reading each key in turn finds, at the cost of the keys present
  // rather than of last, which the file itself may set to billions.
  std::map<int, std::string> ReadNumberedStrings(std::string_view section, std::string_view prefix,
                                                 int last) const;

 private:
  TIniFile() = default;
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  void Parse(std::string_view utf8);
  int SectionIndex(std::string_view name) const;  // -1 when absent
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  std::vector<Section> sections_;
};

// Decimal integer parse with the INI rules above; nullopt for anything that is not one.
std::optional<int> ParseIniInteger(std::string_view text);

}  // namespace estampo
