// A typed, nullable value as templates see it: what a data set field gives and what an
// expression computes. Text is a QString; pictures come as raw bytes. Conversions follow the
// rules templates rely on: an empty text counts as null, numbers compare numerically, and a
// value shown in a text object goes through the report's regional settings (report_locale.h).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <variant>

namespace estampo {

class ReportValue {
 public:
  enum class Kind { Null, Bool, Integer, Float, Text, DateTime, Bytes };

  ReportValue() = default;
  static ReportValue FromBool(bool v) { return ReportValue(v); }
  static ReportValue FromInteger(std::int64_t v) { return ReportValue(v); }
  static ReportValue FromFloat(double v) { return ReportValue(v); }
  static ReportValue FromText(const QString& v) { return ReportValue(v); }
  static ReportValue FromDateTime(const QDateTime& v) { return ReportValue(v); }
  static ReportValue FromBytes(const QByteArray& v) { return ReportValue(v); }

  Kind GetKind() const { return static_cast<Kind>(value_.index()); }
  // Null, an empty text and an empty byte array are all null to a template.
  bool IsNull() const;
  bool IsNumber() const { return GetKind() == Kind::Integer || GetKind() == Kind::Float; }

  // Truth of a condition: null and false are false, a number is true when not zero, a text is
  // true when it reads "true" or a non-zero number.
  bool AsBool() const;
  // Numeric value; a text is read as a number with '.' or ',' as decimal separator; anything
  // that is not a number gives 0.
  double AsFloat() const;
  std::int64_t AsInteger() const;
  // Plain text form without regional formatting (numbers with '.', dates ISO); see
  // ReportLocale::Display for what a page shows.
  QString AsText() const;
  QDateTime AsDateTime() const;
  QByteArray AsBytes() const;

  bool operator==(const ReportValue& other) const { return value_ == other.value_; }

 private:
  template <typename T>
  explicit ReportValue(T v) : value_(std::move(v)) {}

  std::variant<std::monostate, bool, std::int64_t, double, QString, QDateTime, QByteArray> value_;
};

}  // namespace estampo
