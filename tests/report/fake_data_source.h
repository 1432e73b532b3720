// In-memory data sources for report tests: rows of alias -> value, and a detail source that
// shows only the rows whose key equals the master's current key, as a linked detail table does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "report/report_data_source.h"

namespace estampo::testing {

using FakeRow = std::map<std::string, ReportValue>;

inline ReportValue Text(const char* s) { return ReportValue::FromText(QString::fromUtf8(s)); }
inline ReportValue Int(std::int64_t v) { return ReportValue::FromInteger(v); }
inline ReportValue Float(double v) { return ReportValue::FromFloat(v); }

class FakeDataSource : public TReportDataSource {
 public:
  FakeDataSource(std::string name, std::vector<FakeRow> rows)
      : name_(std::move(name)), rows_(std::move(rows)) {}

  // Rows follow master: only those whose keyAlias equals master's masterAlias.
  void FollowMaster(const TReportDataSource* master, std::string masterAlias,
                    std::string keyAlias) {
    master_ = master;
    masterAlias_ = std::move(masterAlias);
    keyAlias_ = std::move(keyAlias);
  }

  std::string UserName() const override { return name_; }
  void First() override {
    pos_ = 0;
    Skip();
  }
  void Next() override {
    ++pos_;
    Skip();
  }
  bool Eof() const override { return pos_ >= rows_.size(); }
  bool HasAlias(const std::string& alias) const override {
    return !rows_.empty() && rows_.front().count(alias);
  }
  ReportValue Value(const std::string& alias) const override {
    if (Eof()) return ReportValue();
    const auto it = rows_[pos_].find(alias);
    return it == rows_[pos_].end() ? ReportValue() : it->second;
  }

  std::vector<FakeRow>& Rows() { return rows_; }

 private:
  void Skip() {
    if (!master_) return;
    const ReportValue key = master_->Value(masterAlias_);
    while (pos_ < rows_.size() && !(rows_[pos_][keyAlias_] == key)) ++pos_;
  }

  std::string name_;
  std::vector<FakeRow> rows_;
  std::size_t pos_ = 0;
  const TReportDataSource* master_ = nullptr;
  std::string masterAlias_, keyAlias_;
};

}  // namespace estampo::testing
