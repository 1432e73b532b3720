/*
 * Checks the value type used by SQL expressions: casts between base field types, NULL handling,
 * eight-bit versus wide text, copying into and linking to buffers, the common-type rules for two
 * operands, comparison and addition results, the native-error message format, and the stream
 * records. Most tests are tables. Each case builds a fresh value, applies one operation and
 * compares a printable result. The source value or type names are streamed into the assertion, so
 * a failing row names itself. Casts that produce text run under the PinnedLocale fixture, because
 * their expected strings depend on separators and date order.
 */
#include "engine/sql/abs_variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/sql/common_type.h"
#include "engine/sql/convert_error.h"
#include "engine/sql/format_settings.h"

namespace estampo {
namespace {

// Fixes the format settings so output is predictable: a comma decimal separator and day/month/year
// dates, which is why results read "2,5" and "05/03/2024".
class PinnedLocale : public ::testing::Test {
 protected:
  // Runs before each VariantCast test body, so every cast case sees these settings whatever order
  // the tests run in.
  void SetUp() override {
    TABSFormatSettings settings;
    settings.DecimalSeparator = ',';
    settings.DateSeparator = '/';
    settings.ShortDateFormat = "dd/mm/yyyy";
    SetFormatSettings(settings);
  }
};

// Goes through SetAsString, which the tests below show picks bftVarchar or bftWideVarchar from the
// characters and turns "" into a NULL.
TABSVariant Text(const std::string& utf8) {
  TABSVariant v;
  v.SetAsString(utf8);
  return v;
}

// The value after Cast, as "type:text", "NULL" or "error".
std::string CastText(TABSVariant v, TABSBaseFieldType type) {
  // The variant is taken by value, so the caller's copy is untouched. Only EConvertError becomes
  // "error"; any other exception still fails the test. A NULL result is reported as type plus
  // ":NULL" instead of its text.
  try {
    v.Cast(type);
    if (v.GetIsNull()) return std::string(BaseFieldTypeName(v.DataType())) + ":NULL";
    return std::string(BaseFieldTypeName(v.DataType())) + ":" + v.GetAsString();
  } catch (const EConvertError&) {
    return "error";
  }
}

// make builds a new source value for each run, so no case sees another's state.
struct CastCase {
  std::function<TABSVariant()> make;
  TABSBaseFieldType target;
  const char* expected;
};

using VariantCast = PinnedLocale;

TEST_F(VariantCast, ConvertsBetweenTypes) {
  auto integer = [](std::int32_t v) {
    TABSVariant x;
    x.SetAsInteger(v);
    return x;
  };
  auto dbl = [](double v) {
    TABSVariant x;
    x.SetAsDouble(v);
    return x;
  };
  // Input text must use '.' even though output uses the pinned ','. Dates are accepted as ISO with
  // or without time, or as pinned d/m/y with one-digit parts. An ISO date with a one-digit month
  // and 31 February are both rejected. "yes" casts to False rather than failing, and empty text
  // casts to a NULL of the target type.
  const CastCase cases[] = {
      {[&] { return integer(42); }, bftVarchar, "bftVarchar:42"},
      {[&] { return dbl(2.5); }, bftVarchar, "bftVarchar:2,5"},
      {[&] { return dbl(1e20); }, bftVarchar, "bftVarchar:1E20"},
      {[&] { return dbl(0.1); }, bftVarchar, "bftVarchar:0,1"},
      {[&] { return Text("2.5"); }, bftDouble, "bftDouble:2,5"},
      {[&] { return Text("2,5"); }, bftDouble, "error"},  // texts always use "."
      {[&] { return Text(" 12 "); }, bftSignedInt32, "bftSignedInt32:12"},
      {[&] { return Text("12abc"); }, bftSignedInt32, "error"},
      {[&] { return Text("99999999999"); }, bftSignedInt64, "bftSignedInt64:99999999999"},
      {[&] { return Text("99999999999"); }, bftSignedInt32, "error"},
      {[&] { return integer(300); }, bftUnsignedInt8, "error"},
      {[&] { return Text("true"); }, bftLogical, "bftLogical:True"},
      {[&] { return Text("1"); }, bftLogical, "bftLogical:True"},
      {[&] { return Text("yes"); }, bftLogical, "bftLogical:False"},
      {[&] { return Text("2024-03-05 10:11:12"); }, bftDate, "bftDate:05/03/2024"},
      {[&] { return Text("2024-03-05"); }, bftDate, "bftDate:05/03/2024"},
      {[&] { return Text("5/3/2024"); }, bftDate, "bftDate:05/03/2024"},
      {[&] { return Text("2024-3-05"); }, bftDate, "error"},
      {[&] { return Text("31/02/2024"); }, bftDate, "error"},
      {[&] { return Text("10:11:12"); }, bftTime, "bftTime:10:11:12"},
      {[&] { return Text("9:05"); }, bftTime, "bftTime:09:05:00"},
      {[&] { return Text("2024-03-05 10:11:12"); }, bftDateTime, "bftDateTime:05/03/2024 10:11:12"},
      {[&] { return Text("05/03/2024 10:11"); }, bftDateTime, "bftDateTime:05/03/2024 10:11:00"},
      {[&] { return Text("05/03/2024"); }, bftDateTime, "bftDateTime:05/03/2024"},
      {[&] { return Text("é"); }, bftWideVarchar, "bftWideVarchar:é"},
      {[&] { return TABSVariant(bftSignedInt32); }, bftVarchar, "bftVarchar:NULL"},
      {[&] { return Text(""); }, bftSignedInt32, "bftSignedInt32:NULL"},
  };
  for (const CastCase& c : cases) {
    // A failure prints the source value's type and text next to the mismatch.
    TABSVariant v = c.make();
    EXPECT_EQ(CastText(v, c.target), c.expected)
        << BaseFieldTypeName(v.DataType()) << ":" << (v.GetIsNull() ? "NULL" : v.GetAsString());
  }
}

TEST_F(VariantCast, SetDataTypeLeavesNullOfTheNewTypeWhenConversionFails) {
  TABSVariant v = Text("abc");
  // Unlike Cast, whose failures raise EConvertError in the table above, SetDataType does not
  // raise: the value becomes NULL but still takes the new type.
  v.SetDataType(bftSignedInt32);
  EXPECT_TRUE(v.GetIsNull());
  EXPECT_EQ(v.DataType(), bftSignedInt32);
}

TEST(Variant, EmptyTextIsNull) {
  TABSVariant v = Text("");
  EXPECT_TRUE(v.GetIsNull());
  EXPECT_EQ(v.DataType(), bftVarchar);
  EXPECT_EQ(v.GetAsString(), "");
  // Empty wide text is NULL as well.
  v.SetAsWideString(u"");
  EXPECT_TRUE(v.GetIsNull());
  char buffer[8] = {};
  // A NULL copies nothing and returns false; the record setter earlier in this document relies on
  // that false to leave its column flagged NULL.
  EXPECT_FALSE(v.CopyDataToAddress(buffer, 8));
}

TEST(Variant, NonTextGetterOnNullRaises) {
  TABSVariant v(bftSignedInt32);
  try {
    // GetAsString on a NULL returns "" (see the previous test), but a typed getter raises code
    // 30016.
    v.GetAsInteger();
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30016);
    // The message is the text, then " - Native error: ", then the code.
    EXPECT_EQ(std::string(e.what()), "Value is Null - Native error: 30016");
  }
}

TEST(Variant, TextsHoldEightBitFormWhenLossless) {
  EXPECT_EQ(Text("Hé €").DataType(), bftVarchar);  // all in Windows-1252
  EXPECT_EQ(Text("Hé €").StrLen(), 4);
  EXPECT_EQ(Text("Hé €").DataSize(), 5);  // the terminator counts
  // "Ω" has no eight-bit form, so the value is wide; StrLen still counts characters, giving 5.
  TABSVariant wide = Text("Ωmega");
  EXPECT_EQ(wide.DataType(), bftWideVarchar);
  EXPECT_EQ(wide.StrLen(), 5);
  wide.SetAsWideString(u"plain");
  // Reduction succeeds here because every character of "plain" has an eight-bit form.
  wide.TryToReduceWideStringToAnsiString();
  EXPECT_EQ(wide.DataType(), bftVarchar);
  EXPECT_EQ(wide.GetAsString(), "plain");
  TABSVariant number;
  number.SetAsInteger(3);
  // StrLen is -1 for a value that is not text.
  EXPECT_EQ(number.StrLen(), -1);
}

TEST(Variant, CopyDataToAddressChecksTheBufferSize) {
  TABSVariant v = Text("abcdef");
  char buffer[16] = {};
  // Seven bytes hold the six characters plus their terminator.
  EXPECT_TRUE(v.CopyDataToAddress(buffer, 7));
  EXPECT_STREQ(buffer, "abcdef");
  try {
    // Six bytes leave no room for the terminator, so the copy raises 20056 instead of truncating.
    v.CopyDataToAddress(buffer, 6);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 20056);
  }
  // A size of -1 is accepted as well.
  EXPECT_TRUE(v.CopyDataToAddress(buffer, -1));
}

TEST(Variant, LinkedValueReadsTheBufferInPlace) {
  char record[8] = "abc";
  TABSVariant v;
  // With false the value links to record rather than copying it, so the write to record[0] is seen
  // by the next read.
  v.SetData(record, 8, false, bftVarchar);
  EXPECT_TRUE(v.IsDataLinked());
  record[0] = 'x';
  EXPECT_EQ(v.GetAsString(), "xbc");
  TABSVariant copy;
  // Assign with true gives copy data of its own; the later write to record leaves it at "xbc".
  copy.Assign(v, true);
  record[0] = 'y';
  EXPECT_EQ(copy.GetAsString(), "xbc");
}

struct CombineCase {
  TABSBaseFieldType left, right;
  TCombineKind kind;
  TABSBaseFieldType expected;
};

TEST(CommonType, FollowsTheCombinationRules) {
  const auto C = TCombineKind::Comparison, A = TCombineKind::Arithmetic;
  // Text with a date gives bftDate when compared but bftVarchar for arithmetic. Two CLOBs compare
  // as their character types. Logical combines with an integer but not with a date, and BLOBs
  // combine with nothing here.
  const CombineCase cases[] = {
      {bftSignedInt8, bftUnsignedInt16, C, bftUnsignedInt16},
      {bftUnsignedInt16, bftSignedInt8, C, bftSignedInt32},  // not symmetric
      {bftUnsignedInt32, bftSignedInt32, C, bftSignedInt64},
      {bftSignedInt32, bftSingle, C, bftSingle},
      {bftDouble, bftExtended, C, bftExtended},
      {bftVarchar, bftWideChar, C, bftWideChar},
      {bftWideChar, bftVarchar, C, bftWideChar},
      {bftChar, bftVarchar, C, bftVarchar},
      {bftClob, bftClob, C, bftChar},
      {bftWideClob, bftWideClob, C, bftWideChar},
      {bftClob, bftWideVarchar, C, bftWideVarchar},
      {bftWideClob, bftVarchar, C, bftWideVarchar},
      {bftClob, bftSignedInt32, C, bftUnknown},
      {bftVarchar, bftSignedInt32, C, bftVarchar},
      {bftVarchar, bftDate, C, bftDate},
      {bftVarchar, bftDate, A, bftVarchar},
      {bftDate, bftSignedInt32, A, bftDate},
      {bftDate, bftTime, C, bftDateTime},
      {bftLogical, bftSignedInt16, C, bftSignedInt16},
      {bftLogical, bftDate, C, bftUnknown},
      {bftSignedInt32, bftCurrency, C, bftCurrency},
      {bftCurrency, bftDouble, C, bftDouble},
      {bftCurrency, bftDate, C, bftUnknown},
      {bftBlob, bftBlob, C, bftUnknown},
      {bftUnknown, bftUnknown, C, bftUnknown},
  };
  for (const CombineCase& c : cases)
    EXPECT_EQ(CommonBaseType(c.left, c.right, c.kind), c.expected)
        << BaseFieldTypeName(c.left) << " with " << BaseFieldTypeName(c.right);
}

TEST(VariantCompare, NullsWithAndWithoutThreeValuedLogic) {
  TABSVariant null(bftVarchar), one;
  one.SetAsInteger(1);
  // With the second argument true, NULL operands give their own results (both, left or right
  // NULL).
  EXPECT_EQ(null.Compare(null, true, false, false), cmprBothNull);
  EXPECT_EQ(null.Compare(one, true, false, false), cmprLeftNull);
  EXPECT_EQ(one.Compare(null, true, false, false), cmprRightNull);
  // With it false, NULL sorts below any value and two NULLs are equal.
  EXPECT_EQ(null.Compare(null, false, false, false), cmprEqual);
  EXPECT_EQ(null.Compare(one, false, false, false), cmprLower);
  EXPECT_EQ(one.Compare(null, false, false, false), cmprGreater);
}

TEST(VariantCompare, TextsCaseAndPrefix) {
  // The third argument makes case not matter. The fourth lets a left text that begins with the
  // right one compare equal, though "ab" stays lower than "abc".
  EXPECT_EQ(Text("abc").Compare(Text("ABC"), true, false, false), cmprGreater);
  EXPECT_EQ(Text("abc").Compare(Text("ABC"), true, true, false), cmprEqual);
  EXPECT_EQ(Text("abcdef").Compare(Text("abc"), true, false, true), cmprEqual);
  EXPECT_EQ(Text("ab").Compare(Text("abc"), true, false, true), cmprLower);
  EXPECT_EQ(Text("a ").Compare(Text("a"), true, false, false), cmprGreater);  // blanks count
  EXPECT_EQ(Text("Ωa").Compare(Text("Ωb"), true, false, false), cmprLower);
  TABSVariant date, blob;
  date.SetAsABSDate(10);
  blob.SetAsBytes("x");
  try {
    // A date and a blob have no common type, so Compare raises 30044 naming both types.
    date.Compare(blob, true, false, false);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30044);
    EXPECT_EQ(std::string(e.what()),
              "Cannot compare Incompatible DataTypes: 'bftDate' and 'bftBlob' - Native error: "
              "30044");
  }
}

TEST(VariantCompare, IntegersOrderByValueWhateverTheirWidthAndSign) {
  struct Case {
    std::function<void(TABSVariant&)> left, right;
    TABSCompareResult expected;
  };
  // Each pair mixes widths and signs. The expected results follow the numeric values: for example,
  // a 4000000000 cardinal is greater than a negative int64, and a byte 200 is greater than
  // shortint -100.
  const std::vector<Case> cases = {
      {[](TABSVariant& v) { v.SetAsCardinal(4000000000u); },
       [](TABSVariant& v) { v.SetAsCardinal(1); }, cmprGreater},
      {[](TABSVariant& v) { v.SetAsInteger(-5); }, [](TABSVariant& v) { v.SetAsInteger(3); },
       cmprLower},
      {[](TABSVariant& v) { v.SetAsInt64(-1); },
       [](TABSVariant& v) { v.SetAsInt64(std::int64_t{1} << 40); }, cmprLower},
      {[](TABSVariant& v) { v.SetAsWord(65535); }, [](TABSVariant& v) { v.SetAsWord(65535); },
       cmprEqual},
      {[](TABSVariant& v) { v.SetAsByte(200); }, [](TABSVariant& v) { v.SetAsShortint(-100); },
       cmprGreater},
      {[](TABSVariant& v) { v.SetAsShortint(-1); },
       [](TABSVariant& v) { v.SetAsCardinal(4000000000u); }, cmprLower},
      {[](TABSVariant& v) { v.SetAsCardinal(4000000000u); },
       [](TABSVariant& v) { v.SetAsInt64(-(std::int64_t{1} << 40)); }, cmprGreater},
      {[](TABSVariant& v) { v.SetAsInteger(-7); }, [](TABSVariant& v) { v.SetAsWord(7); },
       cmprLower},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TABSVariant a, b;
    cases[i].left(a);
    cases[i].right(b);
    // Lambdas cannot be printed, so the case index identifies a failing row.
    EXPECT_EQ(a.Compare(b, true, false, false), cases[i].expected) << "case " << i;
  }
}

TEST(VariantArithmetic, NullRulesOfAdd) {
  TABSVariant text = Text("ab"), nullText(bftVarchar), number, nullNumber(bftSignedInt32);
  number.SetAsInteger(2);
  TABSVariant v = text;
  v.Add(nullNumber);
  EXPECT_EQ(v.GetAsString(), "ab");  // a NULL right operand keeps a text
  v = nullText;
  v.Add(text);
  EXPECT_EQ(v.GetAsString(), "ab");  // a NULL text takes the right operand
  // For numbers a NULL on either side makes the sum NULL, unlike the text cases above.
  v = number;
  v.Add(nullNumber);
  EXPECT_TRUE(v.GetIsNull());
  v = nullNumber;
  v.Add(number);
  EXPECT_TRUE(v.GetIsNull());
}

TEST(VariantArithmetic, IntegersKeepTheirWidth) {
  TABSVariant a, b;
  a.SetAsSmallint(32767);
  b.SetAsShortint(1);
  a.Add(b);
  EXPECT_EQ(a.DataType(), bftSignedInt16);
  // 32767 + 1 in a 16-bit value wraps to -32768 instead of widening.
  EXPECT_EQ(a.GetAsInteger(), -32768);
  TABSVariant t;
  // Day 100 at 86399000 ms is one second before midnight.
  t.SetAsABSDateTime(100, 86399000);
  TABSVariant oneSecond;
  oneSecond.SetAsDouble(1.0 / 86400.0);
  // Adding 1/86400 of a day reaches day 101 at 0 ms.
  t.Add(oneSecond);
  EXPECT_EQ(t.GetAsABSDateTime(), std::make_pair(101, 0));  // whole days carry into the date
}

TEST(ExceptionMessage, PlainAndFormattedCodes) {
  auto text = [](const EABSException& e) { return std::string(e.what()); };
  EXPECT_EQ(text(EABSException(2156, "Plain")), "Plain - Native error: 02156");
  EXPECT_EQ(text(EABSException(2011, "Value %s at %d", {std::string("x"), std::int64_t(3)})),
            "Value x at 3 - Native error:  2011");
  // When the arguments do not fit the format (a string for %d, or one argument for two %s), the
  // format is kept unfilled and " Arguments are invalid!" is appended.
  EXPECT_EQ(text(EABSException(30001, "Value %d", {std::string("x")})),
            "Value %d Arguments are invalid! - Native error: 30001");
  EXPECT_EQ(text(EABSException(30001, "Two %s %s", {std::string("x")})),
            "Two %s %s Arguments are invalid! - Native error: 30001");
}

}  // namespace
}  // namespace estampo

namespace estampo {
namespace {

TEST(VariantStream, ValueRecordsRoundTrip) {
  std::string bytes;
  TABSVariant text = Text("abc"), number, null(bftDate);
  number.SetAsInt64(-5);
  text.SaveToStream(bytes);
  number.SaveToStream(bytes);
  null.SaveToStream(bytes);
  // The first value's leading bytes are compared exactly, so a change to the record header cannot
  // pass unnoticed.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x03\x00\x04\x00\x00\x00", 6));
  std::size_t pos = 0;
  TABSVariant a, b, c;
  // pos advances past each record, so the three loads read in order and together consume the whole
  // string.
  ASSERT_TRUE(a.LoadFromStream(bytes, pos));
  ASSERT_TRUE(b.LoadFromStream(bytes, pos));
  ASSERT_TRUE(c.LoadFromStream(bytes, pos));
  EXPECT_EQ(pos, bytes.size());
  EXPECT_EQ(a.GetAsString(), "abc");
  EXPECT_EQ(b.GetAsInt64(), -5);
  EXPECT_TRUE(c.GetIsNull());
  // A NULL keeps its type through the stream.
  EXPECT_EQ(c.DataType(), bftDate);
  // A size running past the end is refused rather than read.
  std::string truncated = bytes.substr(0, 7);
  pos = 0;
  EXPECT_FALSE(a.LoadFromStream(truncated, pos));
}

}  // namespace
}  // namespace estampo
