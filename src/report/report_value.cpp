/*
 * Implements ReportValue's conversions. Each As method switches on the kind held in the variant.
 * Text is read as a number through ParseNumber or as an ISO date, and any kind a method does not
 * handle gives that method's empty result.
 */
#include "report/report_value.h"

#include <cmath>

namespace estampo {

namespace {

// A number written with '.' or ',' as decimal separator, blanks around it allowed.
bool ParseNumber(const QString& text, double& out) {
  QString t = text.trimmed();
  // Turning ',' into '.' reads "1,5" as 1.5. A grouped "1,234.5" becomes "1.234.5", which does not
  // parse.
  t.replace(QChar(','), QChar('.'));
  bool ok = false;
  out = t.toDouble(&ok);
  return ok && !t.isEmpty();
}

}  // namespace

bool ReportValue::IsNull() const {
  switch (GetKind()) {
    case Kind::Null:
      return true;
    case Kind::Text:
      // Empty text and empty bytes count as null even though they hold a value.
      return std::get<QString>(value_).isEmpty();
    case Kind::Bytes:
      return std::get<QByteArray>(value_).isEmpty();
    case Kind::DateTime:
      return !std::get<QDateTime>(value_).isValid();
    default:
      return false;
  }
}

bool ReportValue::AsBool() const {
  switch (GetKind()) {
    case Kind::Bool:
      return std::get<bool>(value_);
    case Kind::Integer:
    case Kind::Float:
      return AsFloat() != 0.0;
    case Kind::Text: {
      const QString t = std::get<QString>(value_).trimmed();
      // Any case of "true" is true, and so is a non-zero number such as "2". "yes" and "0,0" are
      // false.
      if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
      double d = 0;
      return ParseNumber(t, d) && d != 0.0;
    }
    default:
      return false;
  }
}

double ReportValue::AsFloat() const {
  switch (GetKind()) {
    case Kind::Bool:
      return std::get<bool>(value_) ? 1.0 : 0.0;
    case Kind::Integer:
      return static_cast<double>(std::get<std::int64_t>(value_));
    case Kind::Float:
      return std::get<double>(value_);
    case Kind::Text: {
      double d = 0;
      return ParseNumber(std::get<QString>(value_), d) ? d : 0.0;
    }
    default:
      return 0.0;
  }
}

std::int64_t ReportValue::AsInteger() const {
  if (GetKind() == Kind::Integer) return std::get<std::int64_t>(value_);
  const double d = AsFloat();
  // Non-finite values and values beyond about 9.2e18, just under the int64 limit, give 0 instead
  // of an out-of-range conversion. llround rounds halves away from zero, so 2.5 becomes 3.
  if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return 0;
  return static_cast<std::int64_t>(std::llround(d));
}

QString ReportValue::AsText() const {
  switch (GetKind()) {
    case Kind::Null:
      return QString();
    case Kind::Bool:
      return std::get<bool>(value_) ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Integer:
      return QString::number(std::get<std::int64_t>(value_));
    case Kind::Float:
      // Fifteen significant digits with '.', without the locale applied.
      return QString::number(std::get<double>(value_), 'g', 15);
    case Kind::Text:
      return std::get<QString>(value_);
    case Kind::DateTime:
      return std::get<QDateTime>(value_).toString(Qt::ISODate);
    case Kind::Bytes:
      // Bytes are shown as lowercase hex, two characters per byte.
      return QString::fromLatin1(std::get<QByteArray>(value_).toHex());
  }
  return QString();
}

QDateTime ReportValue::AsDateTime() const {
  if (GetKind() == Kind::DateTime) return std::get<QDateTime>(value_);
  if (GetKind() == Kind::Text) {
    // Only ISO text parses; any other text gives an invalid date time.
    return QDateTime::fromString(std::get<QString>(value_).trimmed(), Qt::ISODate);
  }
  return QDateTime();
}

QByteArray ReportValue::AsBytes() const {
  if (GetKind() == Kind::Bytes) return std::get<QByteArray>(value_);
  // Text becomes its UTF-8 bytes.
  if (GetKind() == Kind::Text) return std::get<QString>(value_).toUtf8();
  return QByteArray();
}

}  // namespace estampo
