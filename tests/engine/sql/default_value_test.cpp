/*
 * Checks ParseDefaultValue, which reads a field's stored default text back as one value expression
 * and returns null when there is no usable default.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/default_value_expression.h"

namespace estampo {
namespace {

// Builds a 20-character string field whose default bytes are the given text; isNull marks the
// stored default as NULL.
TABSFieldDef WithDefault(const std::string& text, bool isNull = false) {
  TABSFieldDef field = MakeFieldDef("F", aftString, 20);
  field.FDefaultValue = {bftVarchar, isNull, {text.begin(), text.end()}};
  return field;
}

// A stored default is the text of one value expression; anything else gives no default.
TEST(DefaultValue, StoredTextsParseAsValueExpressions) {
  const std::pair<std::string, std::string> values[] = {
      {"1 + 2", "3"}, {"'x'", "x"}, {"UPPER('ab') || 'c'", "ABc"}};
  for (const auto& [text, expected] : values) {
    auto parsed = ParseDefaultValue(WithDefault(text));
    ASSERT_NE(parsed, nullptr) << text;
    EXPECT_EQ(parsed->Expression.GetValue(true).GetAsString(), expected) << text;
  }
  for (const std::string text : {"1 +", "a = 1; b", "1 2"}) {
    EXPECT_EQ(ParseDefaultValue(WithDefault(text)), nullptr) << text;
  }
  // A NULL default gives no expression even though its text "1" would parse.
  EXPECT_EQ(ParseDefaultValue(WithDefault("1", true)), nullptr);
}

}  // namespace
}  // namespace estampo
