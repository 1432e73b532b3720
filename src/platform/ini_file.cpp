/*
 * Loads an INI text once into an ordered list of sections, each holding its entries in file order.
 * Parse keeps only the first occurrence of each section and key name, compared case-insensitively.
 * Every lookup then goes through SectionIndex and Find, which return the first match. Typed
 * readers turn a missing or malformed value into the caller's fallback. ParseIniInteger is the one
 * integer parser shared by ReadInteger, ReadBool and other callers.
 */
#include "platform/ini_file.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "platform/text_encoding.h"

namespace estampo {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only ASCII letters. UTF-8 bytes of other letters pass unchanged, so such letters match
// only when written identically.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::string LowerName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = Lower(c);
  return lower;
}

// The number n of a key written prefix + to_string(n), n >= 1; nullopt for any other key.
std::optional<int> KeyNumber(std::string_view key, std::string_view prefix) {
  // The key must be longer than the prefix, so the digits are never empty and digits.front() is
  // valid.
  if (key.size() <= prefix.size() || !SameName(key.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  const std::string_view digits = key.substr(prefix.size());
  // A leading digit from 1 to 9 gives each number a single spelling. With prefix "File", "File3"
  // gives 3, while "File03" and "File0" give nothing.
  if (digits.front() < '1' || digits.front() > '9') return std::nullopt;
  int number = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Refuses values that overflow int and trailing text, as in "File3a".
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::string Unquote(std::string_view value) {
  // Strips the quotes only when both ends are quotes. A lone `"` (size 1) stays as written.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

TIniFile::TIniFile(const std::string& path) {
  std::string bytes;
  try {
    std::ifstream in(path, std::ios::binary);
    // A missing or unopenable file leaves no sections, so every read returns its fallback.
    if (!in) return;
    // A folder opens like a file and fails (throws) only when read.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A read error discards whatever bytes were read, so the file behaves as empty rather than
    // truncated.
    if (in.bad()) return;
  } catch (const std::exception&) {
    return;
  }
  Parse(DecodeUndeclaredText(bytes));
}

TIniFile TIniFile::FromText(std::string_view utf8) {
  TIniFile ini;
  ini.Parse(utf8);
  return ini;
}

void TIniFile::Parse(std::string_view text) {
  Section* current = nullptr;
  // Names seen so far, in lower case, so that a large file is not read in quadratic time.
  std::unordered_set<std::string> sectionNames;
  std::unordered_set<std::string> keyNames;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // The last line may lack a newline. An npos end then takes the rest of the text and empties
    // it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A comment needs ';' first after trimming. A ';' later in a line stays part of the key or
    // value.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // Without a closing bracket the name is the rest of the line: "[Main" names "Main". "[]"
      // names an empty section.
      const std::string_view name = Trim(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      // Lookups stop at the first section of a name, so a repeated section is never read.
      const bool known = !sectionNames.insert(LowerName(name)).second;
      // A null current makes the following keys be skipped until the next section header.
      current = known ? nullptr : &sections_.emplace_back(Section{std::string(name), {}});
      keyNames.clear();
      continue;
    }
    const size_t eq = line.find('=');
    // Lines before any section header, or lines without '=', are ignored.
    if (!current || eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    // The first key of a name wins. Later repeats, in any letter case, are dropped.
    if (keyNames.insert(LowerName(key)).second) {
      current->entries.push_back({std::string(key), Unquote(Trim(line.substr(eq + 1)))});
    }
  }
}

// A linear search. Parse stores each name once, so the first match is the only one.
int TIniFile::SectionIndex(std::string_view name) const {
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (SameName(sections_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  const int index = SectionIndex(section);
  if (index < 0) return std::nullopt;
  for (const Entry& e : sections_[index].entries) {
    if (SameName(e.key, key)) return e.value;
  }
  return std::nullopt;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  const int index = SectionIndex(section);
  if (index < 0) return keys;
  for (const Entry& entry : sections_[index].entries) keys.push_back(entry.key);
  return keys;
}

bool TIniFile::SectionExists(std::string_view section) const { return SectionIndex(section) >= 0; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key).has_value();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& fallback) const {
  return Find(section, key).value_or(fallback);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
  const auto text = Find(section, key);
  if (!text) return fallback;
  // A present but malformed value such as "abc" gives the fallback, not 0.
  return ParseIniInteger(*text).value_or(fallback);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // "2" and "-1" are true and "0" is false. "yes" is not an integer, so it gives the fallback.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::map<int, std::string> TIniFile::ReadNumberedStrings(std::string_view section,
                                                         std::string_view prefix, int last) const {
  std::map<int, std::string> values;
  const int index = SectionIndex(section);
  if (index < 0) return values;
  for (const Entry& e : sections_[index].entries) {
    const auto number = KeyNumber(e.key, prefix);
    // Numbers above last are dropped, and the map orders the rest by number. Parse already removed
    // repeated keys, so no two entries share a number.
    if (number && *number <= last) values.emplace(*number, e.value);
  }
  return values;
}

// Traces: "+5" gives 5, "-5" gives -5, while "+-5", "++5" and "" give nullopt. Surrounding blanks
// are refused here, but values read from a file have already been trimmed.
std::optional<int> ParseIniInteger(std::string_view text) {
  // from_chars takes a '-' but no '+': drop one '+' and refuse a second sign after it.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace estampo
