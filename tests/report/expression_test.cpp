/*
 * Tests the report expression language through TextTemplate. Parse turns a text with bracketed
 * expressions into a template and fills a vector of aggregate slots. Evaluate then renders that
 * template against an ExpressionContext, which supplies field values, report variables and a
 * locale. The cases fix precedence, null handling, built-in functions, French number and date
 * formatting, and parse errors thrown as EExpressionError with the offset of the fault.
 */
#include "report/expression.h"

#include <gtest/gtest.h>

#include "fake_data_source.h"

namespace estampo::testing {
namespace {

// Answers only for the "Données des lignes produits" data set; any other data set or alias yields
// a default ReportValue, which the Absent cases show is treated as null.
class Context : public ExpressionContext {
 public:
  Context() : locale_(QStringLiteral("fr_FR")) {}
  ReportValue Field(const std::string& dataSet, const std::string& alias) const override {
    if (dataSet != "Données des lignes produits") return ReportValue();
    if (alias == "Quantité") return Int(3);
    if (alias == "Prix unitaire") return Float(1234.5);
    if (alias == "Modèle") return Text("  Fenêtre \"PVC\" ");
    if (alias == "Date")
      return ReportValue::FromDateTime(QDateTime(QDate(2024, 5, 14), QTime(9, 3)));
    return ReportValue();
  }
  // Templates write [Page] and [TotalPages#], yet only "PAGE" and "TOTALPAGES" match here, so the
  // names arrive in upper case without the trailing '#'.
  ReportValue Variable(const std::string& name) const override {
    if (name == "PAGE") return Int(2);
    if (name == "TOTALPAGES") return Int(5);
    return ReportValue();
  }
  const ReportLocale& Locale() const override { return locale_; }

 private:
  ReportLocale locale_;
};

// The slots that Parse fills are passed back to Evaluate, and each call uses a fresh French
// Context.
std::string Show(const std::string& text, const QString& format = QString()) {
  std::vector<AggregateSlot> aggregates;
  const TextTemplate t = TextTemplate::Parse(text, aggregates);
  return t.Evaluate(Context(), aggregates, format, QString()).toStdString();
}

TEST(ExpressionTest, EvaluatesTemplatesInline) {
  const QString nbsp(QChar(0x00A0));
  // Worked values: 3 × 1234.5 gives 3703,5 with no group separator unless a format asks for one, 1
  // / 0 gives an empty text, 'a' + 1 concatenates, a doubled quote inside a string is one quote,
  // '0.0' prints -0.04 as 0,0 without a sign, and "[[" outside an expression prints one '['.
  const struct {
    const char* text;
    std::string expected;
  } cases[] = {
      {"Qté : [Données des lignes produits.\"Quantité\"]", "Qté : 3"},
      {"[Données des lignes produits.\"Quantité\" * Données des lignes produits.\"Prix unitaire\"]",
       "3703,5"},
      {"[1 + 2 * 3]", "7"},
      {"[(1 + 2) * 3]", "9"},
      {"[7 / 2]", "3,5"},
      {"[1 / 0]", ""},
      {"[-Données des lignes produits.\"Quantité\" + 1]", "-2"},
      {"['a' + 1]", "a1"},
      {"['l''atelier']", "l'atelier"},
      {"[IIF(Données des lignes produits.\"Quantité\" > 2, 'many', 'few')]", "many"},
      {"[IIF(Données des lignes produits.\"Quantité\" >= 4 or not True, 'x', 'y')]", "y"},
      {"[IIF(1 = 1 and 2 <> 3 and 'b' > 'a' and 2 <= 2, 'ok', 'ko')]", "ok"},
      {"[IIF(Données des lignes produits.\"Absent\" = '', 'null', 'not null')]", "null"},
      {"[IsNull(Données des lignes produits.\"Absent\")]", "True"},
      {"[FormatFloat('#,##0.00 €', Données des lignes produits.\"Prix unitaire\")]",
       "1" + nbsp.toStdString() + "234,50 €"},
      {"[FormatFloat('0.0', -0.04)]", "0,0"},
      {"[FormatDateTime('dd/mm/yyyy hh:mm', Données des lignes produits.\"Date\")]",
       "14/05/2024 09:03"},
      {"[Données des lignes produits.\"Date\"]", "14/05/2024 09:03:00"},
      {"[UpperCase(Trim(Données des lignes produits.\"Modèle\"))]", "FENÊTRE \"PVC\""},
      {"[LowerCase('ABC')]", "abc"},
      {"Page [Page] / [TotalPages#]", "Page 2 / 5"},
      {"[[x] [Page]", "[x] 2"},
      {"no expression", "no expression"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Show(c.text), c.expected) << c.text;
  }
}

TEST(ExpressionTest, ObjectFormatAppliesToNumbers) {
  // A format applies only to numeric values: 1234.5 with "0.00" becomes 1234,50, while the text
  // field prints unchanged, spaces included.
  EXPECT_EQ(Show("[Données des lignes produits.\"Prix unitaire\"] €", "0.00"), "1234,50 €");
  EXPECT_EQ(Show("[Données des lignes produits.\"Modèle\"]", "0.00"), "  Fenêtre \"PVC\" ");
}

TEST(ExpressionTest, ReportsFaultsWithTheirOffset) {
  // Offsets count from the start of the whole text, including the text before '[': "ab [Foo(1)]"
  // reports 4, the F. An unterminated string swallows the ']' and is reported at the opening '['
  // (offset 0); a missing piece is reported where the next token stands, such as the ']' at 4 in
  // "[1 +]".
  const struct {
    const char* text;
    const char* message;
    int offset;
  } cases[] = {
      {"[1 +]", "unexpected end of expression", 4},
      {"ab [Foo(1)]", "unknown function 'Foo'", 4},
      {"[Pages]", "unknown name 'Pages'", 1},
      {"[IIF(1, 2)]", "IIF takes 3 argument(s)", 1},
      {"[1 2]", "unexpected '2'", 3},
      {"[Données.\"x]", "'[' without its closing ']'", 0},
      {"['abc]", "'[' without its closing ']'", 0},
      {"[ ]", "empty expression", 2},
      {"[SUM(1)]", "expected ','", 6},
      {"[3 # 4]", "unexpected character '#'", 3},
  };
  for (const auto& c : cases) {
    std::vector<AggregateSlot> aggregates;
    try {
      TextTemplate::Parse(c.text, aggregates);
      ADD_FAILURE() << c.text << " parsed";
    } catch (const EExpressionError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
      EXPECT_EQ(e.Offset(), c.offset) << c.text;
    }
  }
}

TEST(ExpressionTest, AggregatesAreRegisteredWithTheirBand) {
  std::vector<AggregateSlot> aggregates;
  const TextTemplate t = TextTemplate::Parse(
      "[SUM(Données des lignes produits.\"Quantité\" * 2, Lignes)] "
      "[COUNT(Lignes)]",
      aggregates);
  ASSERT_EQ(aggregates.size(), 2u);
  EXPECT_EQ(aggregates[0].bandName, "Lignes");
  EXPECT_FALSE(aggregates[0].isCount);
  EXPECT_TRUE(aggregates[1].isCount);
  // On its own the slot's argument evaluates to 3 × 2 = 6, but Evaluate prints the accumulated
  // total and row count stored in the slots, here 10.5 and 4.
  EXPECT_EQ(EvaluateAggregateArgument(aggregates[0], Context(), aggregates).AsInteger(), 6);
  aggregates[0].total = 10.5;
  aggregates[1].rows = 4;
  EXPECT_EQ(t.Evaluate(Context(), aggregates, QString(), QString()).toStdString(), "10,5 4");
}

TEST(ReportLocaleTest, FormatsNumbersByPattern) {
  ReportLocale fr(QStringLiteral("fr_FR"));
  ReportLocale en(QStringLiteral("en_US"));
  const QString nbsp(QChar(0x00A0));
  EXPECT_EQ(fr.FormatNumber(1234567.891, "#,##0.00"), "1" + nbsp + "234" + nbsp + "567,89");
  EXPECT_EQ(en.FormatNumber(1234567.891, "#,##0.00"), "1,234,567.89");
  // -12.5 with "0" gives -13, so halves round away from zero; "0.##" drops unneeded decimals, and
  // the text around a pattern is kept.
  EXPECT_EQ(fr.FormatNumber(-12.5, "0"), "-13");
  EXPECT_EQ(fr.FormatNumber(12.5, "0.##"), "12,5");
  EXPECT_EQ(fr.FormatNumber(12, "0.##"), "12");
  EXPECT_EQ(fr.FormatNumber(0.5, "Total : 0.00 €"), "Total : 0,50 €");
  EXPECT_EQ(fr.ShortDateFormat(), "dd/MM/yyyy");
  EXPECT_EQ(en.Display(Float(2.25)), "2.25");
}

}  // namespace
}  // namespace estampo::testing
