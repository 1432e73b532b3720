/*
 * Parses index field lists into named entries with options, and compares field values and whole
 * records by resolved key parts. ParseIndexFieldNames only reads names; a caller maps them to
 * field positions as TKeyPart. CompareRecords then walks those parts in order and stops at the
 * first that differs.
 */
#include "document/index_key.h"

#include <algorithm>
#include <stdexcept>

namespace estampo {
namespace {

// Only spaces and tabs count as blanks; other whitespace stays part of the name.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case folding touches only ASCII A-Z. Bytes are compared unsigned, so UTF-8 bytes from 0x80 up
// sort after all ASCII, and a prefix sorts first: "ab" before "abc".
int CompareText(const std::string& a, const std::string& b, bool caseInsensitive) {
  if (!caseInsensitive) return a.compare(b);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Needs only operator<, so it serves bytes (lexicographic vector order) and bool (false before
// true) alike.
template <typename T>
int Order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// For example, " Id ;;Nom:nd" gives Id ascending and Nom descending, ignoring case. Empty items
// are skipped, option letters may repeat with the last A or D winning, and ":D" yields an entry
// with an empty name.
std::vector<TIndexFieldEntry> ParseIndexFieldNames(std::string_view list) {
  std::vector<TIndexFieldEntry> entries;
  while (!list.empty()) {
    const size_t cut = list.find(';');
    const std::string_view item = Trim(list.substr(0, cut));
    // With no semicolon left, the rest is taken whole and the loop ends.
    list = cut == std::string_view::npos ? std::string_view() : list.substr(cut + 1);
    if (item.empty()) continue;
    TIndexFieldEntry entry;
    const size_t colon = item.find(':');
    entry.name = std::string(Trim(item.substr(0, colon)));
    if (colon != std::string_view::npos) {
      for (char option : Trim(item.substr(colon + 1))) {
        switch (FoldAscii(option)) {
          case 'a':
            entry.descending = false;
            break;
          case 'd':
            entry.descending = true;
            break;
          case 'n':
            entry.caseInsensitive = true;
            break;
          default:
            throw std::invalid_argument("Invalid index option '" + std::string(1, option) +
                                        "' for field '" + entry.name + "'");
        }
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

int CompareKeyValues(const TFieldValue& a, const TFieldValue& b, const TKeyPart& part) {
  int result = 0;
  // Null is alternative index 0, so the negation below puts null last in a descending part.
  if (a.index() != b.index()) {
    // Only null meets another alternative in one field: null sorts first.
    result = Order(a.index(), b.index());
  } else if (const auto* text = std::get_if<std::string>(&a)) {
    result = CompareText(*text, std::get<std::string>(b), part.caseInsensitive);
  } else if (const auto* number = std::get_if<double>(&a)) {
    result = Order(*number, std::get<double>(b));
  } else if (const auto* integer = std::get_if<std::int32_t>(&a)) {
    result = Order(*integer, std::get<std::int32_t>(b));
  } else if (const auto* flag = std::get_if<bool>(&a)) {
    result = Order(*flag, std::get<bool>(b));
  } else if (const auto* date = std::get_if<TDateTime>(&a)) {
    result = Order(date->days, std::get<TDateTime>(b).days);
  } else if (const auto* bytes = std::get_if<TBytes>(&a)) {
    result = Order(*bytes, std::get<TBytes>(b));
  }
  return part.descending ? -result : result;
}

int CompareRecords(const std::vector<TFieldValue>& a, const std::vector<TFieldValue>& b,
                   const std::vector<TKeyPart>& key) {
  for (const TKeyPart& part : key) {
    // Each part's field indexes both records, so it must be in range for both.
    const int result = CompareKeyValues(a[part.field], b[part.field], part);
    if (result != 0) return result;
  }
  return 0;
}

}  // namespace estampo
