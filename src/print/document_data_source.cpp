/*
 * Adapts a report data set to the report's data-source interface: cursor moves pass through to the
 * set's table, field reads go from a display name to a field through a cache, and table values are
 * turned into report values. Every call first checks that the table exists and is open, so a
 * missing or closed table reads as an empty one instead of failing.
 */
#include "print/document_data_source.h"

#include <cmath>

namespace estampo {

namespace {

bool Usable(const TMemTable* table) { return table && table->Active(); }

}  // namespace

void TDocumentDataSource::First() {
  if (Usable(dataSet_->DataSet())) dataSet_->DataSet()->First();
}

void TDocumentDataSource::Next() {
  if (Usable(dataSet_->DataSet())) dataSet_->DataSet()->Next();
}

bool TDocumentDataSource::Eof() const {
  const TMemTable* table = dataSet_->DataSet();
  return !Usable(table) || table->Eof();
}

const TField* TDocumentDataSource::FieldOf(const std::string& alias) const {
  const TMemTable* table = dataSet_->DataSet();
  if (!Usable(table)) return nullptr;
  // The cache is emptied whenever the alias list's length changes, for example from 10 entries to
  // 11 after an append, because a display name may then resolve to another field.
  if (namesFor_ != dataSet_->FieldAliases().size()) {
    names_.clear();
    namesFor_ = dataSet_->FieldAliases().size();
  }
  // Only names found are kept: a table opened anew may have gained the field.
  auto it = names_.find(alias);
  // A cached name is checked against the table again; if the field is gone it is dropped and
  // looked up afresh through the aliases.
  if (it != names_.end()) {
    if (const TField* field = table->FindField(it->second)) return field;
    names_.erase(it);
  }
  const auto name = dataSet_->FieldNameOfAlias(alias);
  if (!name) return nullptr;
  const TField* field = table->FindField(*name);
  if (field) names_.emplace(alias, *name);
  return field;
}

bool TDocumentDataSource::HasAlias(const std::string& alias) const {
  return FieldOf(alias) != nullptr;
}

ReportValue TDocumentDataSource::Value(const std::string& alias) const {
  const TField* field = FieldOf(alias);
  // Past the last row a field reads as an empty value, not as the last row's value.
  if (!field || Eof()) return ReportValue();
  return Convert(field->Value());
}

ReportValue TDocumentDataSource::Convert(const TFieldValue& value) {
  struct Visitor {
    ReportValue operator()(std::monostate) const { return ReportValue(); }
    ReportValue operator()(const std::string& s) const {
      return ReportValue::FromText(QString::fromStdString(s));
    }
    ReportValue operator()(double d) const { return ReportValue::FromFloat(d); }
    ReportValue operator()(std::int32_t i) const { return ReportValue::FromInteger(i); }
    ReportValue operator()(bool b) const { return ReportValue::FromBool(b); }
    ReportValue operator()(TDateTime t) const {
      if (!IsValidDateTime(t)) return ReportValue();
      // Day counts start on 30 December 1899, and floor keeps negative counts right: -0.25 gives
      // day -1 with a fraction of 0.75, which is 18:00 on 29 December 1899.
      const double day = std::floor(t.days);
      const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(day));
      // The fraction becomes milliseconds; the cap at 86399999 keeps rounding on the same day:
      // 0.999999999 × 86400000 rounds to 86400000, which is read as 23:59:59.999 rather than the
      // next midnight.
      const int ms = static_cast<int>(std::llround((t.days - day) * 86400000.0));
      return ReportValue::FromDateTime(
          QDateTime(date, QTime(0, 0)).addMSecs(std::min(ms, 86399999)));
    }
    ReportValue operator()(const TBytes& b) const {
      return ReportValue::FromBytes(
          QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace estampo
