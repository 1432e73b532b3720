/*
 * Looks up display names of a report data set's fields in both directions and builds the field
 * list that Refresh exposes. FieldNameOfAlias and AliasOfField both read the alias list through
 * SplitEntry, and Refresh calls AliasOfField once for each field of the table.
 */
#include "document/report_data_set.h"

namespace estampo {
namespace {

// Field name and alias of an entry.
std::pair<std::string_view, std::string_view> SplitEntry(std::string_view entry) {
  const size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return {entry, entry};
  return {entry.substr(0, equals), entry.substr(equals + 1)};
}

}  // namespace

void TReportDataSet::AddFieldAlias(const std::string& name, const std::string& alias) {
  aliases_.push_back(name + "=" + (alias.empty() ? name : alias));
}

std::optional<std::string> TReportDataSet::FieldNameOfAlias(std::string_view alias) const {
  std::vector<std::string_view> seen;
  for (const std::string& entry : aliases_) {
    const auto [name, shown] = SplitEntry(entry);
    bool first = true;
    // Names collected in seen let only the first entry of each field match; with entries "a=X" and
    // "a=Y", alias "X" answers "a" while "Y" answers nothing.
    for (std::string_view earlier : seen) first = first && earlier != name;
    if (!first) continue;  // a later entry of a field already listed does not count
    if (shown == alias) return std::string(name);
    seen.push_back(name);
  }
  // A field that no entry names is shown under its own name.
  if (dataSet_ != nullptr && dataSet_->FindField(alias) != nullptr) {
    // A listed field's own name only names that field when an entry shows it under that name; with
    // "a=X", alias "a" answers nothing even though the table has field "a".
    for (std::string_view name : seen) {
      if (name == alias) return std::nullopt;
    }
    return std::string(alias);
  }
  return std::nullopt;
}

std::string TReportDataSet::AliasOfField(std::string_view name) const {
  for (const std::string& entry : aliases_) {
    const auto [field, alias] = SplitEntry(entry);
    if (field == name) return std::string(alias);
  }
  return std::string(name);
}

void TReportDataSet::Refresh() {
  fields_.clear();
  // The list is cleared before the check, so an absent or inactive table leaves Fields() empty.
  if (dataSet_ == nullptr || !dataSet_->Active()) return;
  for (int i = 0; i < dataSet_->FieldCount(); ++i) {
    const std::string& name = dataSet_->Fields(i).FieldName();
    fields_.push_back({name, AliasOfField(name)});
  }
  dataSet_->First();
}

}  // namespace estampo
