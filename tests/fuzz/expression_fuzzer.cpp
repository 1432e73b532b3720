// Parses arbitrary text as a template expression and as a text with inline expressions, and
// evaluates what parses against fields of every kind, the page variables and the aggregates
// the text declares. Parsing may only raise EExpressionError (with an offset inside the text);
// evaluation never raises.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/expression.h"
#include "report/report_locale.h"

namespace {

using namespace estampo;

void Require(bool condition) {
  if (!condition) std::abort();
}

// A field's kind follows the length of its alias; a data set named "vide" has only nulls.
class AnyFieldContext : public ExpressionContext {
 public:
  AnyFieldContext() : locale_(QStringLiteral("fr_FR")) {}
  ReportValue Field(const std::string& dataSet, const std::string& alias) const override {
    if (dataSet == "vide") return {};
    switch (alias.size() % 6) {
      case 0:
        return ReportValue::FromText(QStringLiteral("Fenêtre 2 vantaux"));
      case 1:
        return ReportValue::FromInteger(-42);
      case 2:
        return ReportValue::FromFloat(1234.5);
      case 3:
        return ReportValue::FromDateTime(QDateTime::fromSecsSinceEpoch(1709600000));
      case 4:
        return ReportValue::FromBool(true);
      default:
        return ReportValue::FromText(QStringLiteral("0,5"));
    }
  }
  ReportValue Variable(const std::string& upperName) const override {
    if (upperName == "PAGE" || upperName == "LINE") return ReportValue::FromInteger(2);
    if (upperName == "TOTALPAGES") return ReportValue::FromInteger(3);
    if (upperName == "DATE" || upperName == "TIME") {
      return ReportValue::FromDateTime(QDateTime::fromSecsSinceEpoch(1709600000));
    }
    return {};
  }
  const ReportLocale& Locale() const override { return locale_; }

 private:
  ReportLocale locale_;
};

void Accumulate(std::vector<AggregateSlot>& aggregates, const ExpressionContext& context) {
  for (int row = 0; row < 2; ++row) {
    for (AggregateSlot& slot : aggregates) {
      ++slot.rows;
      if (!slot.isCount)
        slot.total += EvaluateAggregateArgument(slot, context, aggregates).AsFloat();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const AnyFieldContext context;

  std::vector<AggregateSlot> aggregates;
  try {
    const Expression expression = Expression::Parse(text, aggregates);
    Accumulate(aggregates, context);
    expression.Evaluate(context, aggregates);
    expression.UsesTotalPages();
    std::vector<std::string> dataSets;
    expression.CollectDataSets(dataSets);
  } catch (const EExpressionError& e) {
    Require(e.Offset() >= 0 && static_cast<std::size_t>(e.Offset()) <= text.size());
  }

  std::vector<AggregateSlot> textAggregates;
  try {
    const TextTemplate parts = TextTemplate::Parse(text, textAggregates);
    Accumulate(textAggregates, context);
    parts.Evaluate(context, textAggregates, QStringLiteral("#,##0.00"),
                   QStringLiteral("dd/MM/yyyy"));
    parts.Evaluate(context, textAggregates, QString(), QString());
  } catch (const EExpressionError& e) {
    Require(e.Offset() >= 0 && static_cast<std::size_t>(e.Offset()) <= text.size());
  }
  return 0;
}
