// Expressions of templates, written between square brackets in texts and in conditions:
//   field references   Données du dossier."numeroDevis"   (data set user name, '.', quoted alias)
//   literals           12, 3.5, 'text' (a quote doubled inside), True, False
//   arithmetic         + - * /  ('+' joins texts when either side is a text)
//   comparisons        = <> < > <= >=  (numbers numerically, dates by time, texts by code)
//   logic              and, or, not
//   variables          Page, TotalPages, Line (row number in its data band), Date, Time
//   functions          IIF(c, a, b), FormatFloat('#,##0.00', x), FormatDateTime('dd/mm/yyyy', d),
//                      UpperCase(s), LowerCase(s), Trim(s), IsNull(v),
//                      SUM(expression, BandName), COUNT(BandName)
// Keywords, variables and function names ignore letter case. Parsing raises EExpressionError with
// the 0-based offset of the fault; evaluation never raises: a division by zero gives null.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/report_locale.h"
#include "report/report_value.h"

namespace estampo {

class EExpressionError : public std::runtime_error {
 public:
  EExpressionError(const std::string& message, int offset)
      : std::runtime_error(message), offset_(offset) {}
  int Offset() const { return offset_; }

 private:
  int offset_;
};

// An aggregate (SUM or COUNT) found in an expression. The layout adds to it for each row of the
// named band and resets it after printing the band that shows it.
struct ExprNode;
struct AggregateSlot {
  bool isCount = false;
  const ExprNode* argument = nullptr;  // owned by the expression that holds the aggregate
  std::string bandName;
  double total = 0.0;
  std::int64_t rows = 0;
};

// What evaluation reads: fields, variables and the running aggregates.
class ExpressionContext {
 public:
  virtual ~ExpressionContext() = default;
  virtual ReportValue Field(const std::string& dataSet, const std::string& alias) const = 0;
  // Page, TotalPages, Line, Date, Time (name in upper case); null for any other.
  virtual ReportValue Variable(const std::string& upperName) const = 0;
  virtual const ReportLocale& Locale() const = 0;
};

class Expression {
 public:
  // Parses text; aggregates it holds are appended to aggregates (they keep their index in it).
  static Expression Parse(const std::string& text, std::vector<AggregateSlot>& aggregates);

  Expression();
  ~Expression();
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;

  ReportValue Evaluate(const ExpressionContext& context,
                       const std::vector<AggregateSlot>& aggregates) const;

  // Whether the value depends on the total page count (known only when the layout ends).
  bool UsesTotalPages() const;
  // The data sets the expression reads fields from (aggregated ones included), the fields it
  // reads (data set, alias), and the slots of the aggregates whose value it shows.
  void CollectDataSets(std::vector<std::string>& out) const;
  void CollectFields(std::vector<std::pair<std::string, std::string>>& out) const;
  void CollectAggregates(std::vector<int>& out) const;

 private:
  std::unique_ptr<ExprNode> root_;
};

// The value one row adds to a SUM slot (the argument evaluated on the current row).
ReportValue EvaluateAggregateArgument(const AggregateSlot& slot, const ExpressionContext& context,
                                      const std::vector<AggregateSlot>& aggregates);

// A text with inline expressions: "Devis n° [Données du dossier."numero"]". "[[" writes a
// literal '['. Parsing raises EExpressionError with the offset in the whole text.
class TextTemplate {
 public:
  struct Part {
    std::string literal;  // used when expression is empty
    std::unique_ptr<Expression> expression;
  };

  static TextTemplate Parse(const std::string& text, std::vector<AggregateSlot>& aggregates);

  // Joins the parts; an expression's value goes through format (a number or date pattern, see
  // report_locale.h) when given and applicable, else through the locale's display form.
  QString Evaluate(const ExpressionContext& context, const std::vector<AggregateSlot>& aggregates,
                   const QString& numberFormat, const QString& dateFormat) const;

  bool UsesTotalPages() const;
  void CollectDataSets(std::vector<std::string>& out) const;
  void CollectFields(std::vector<std::pair<std::string, std::string>>& out) const;
  void CollectAggregates(std::vector<int>& out) const;
  bool Empty() const { return parts_.empty(); }
  const std::vector<Part>& Parts() const { return parts_; }

 private:
  std::vector<Part> parts_;
};

}  // namespace estampo
