// Index keys of the in-memory tables. An index field list names fields separated by semicolons;
// a name may carry options after a colon: A ascending (the default), D descending, N ignoring
// ASCII letter case ("Id;Ordre:D", "Nom:N"). Blanks around names are ignored and an empty list
// means no index. Records compare field by field: null before any value, text by its bytes
// (UTF-8 code point order), numbers, dates and booleans by value, bytes lexicographically.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/field_value.h"

namespace estampo {

struct TIndexFieldEntry {
  std::string name;
  bool descending = false;
  bool caseInsensitive = false;
};

// Splits an index field list; throws std::invalid_argument on an unknown option letter.
std::vector<TIndexFieldEntry> ParseIndexFieldNames(std::string_view list);

// A resolved key part: the field's position in the record and its options.
struct TKeyPart {
  int field = 0;
  bool descending = false;
  bool caseInsensitive = false;
};

// <0, 0 or >0 as a sorts before, with or after b on one key part (options included).
int CompareKeyValues(const TFieldValue& a, const TFieldValue& b, const TKeyPart& part);

// Compares two records' values on the key parts in order.
int CompareRecords(const std::vector<TFieldValue>& a, const std::vector<TFieldValue>& b,
                   const std::vector<TKeyPart>& key);

}  // namespace estampo
