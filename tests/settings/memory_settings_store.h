// A settings store over rows in memory, with the rules of the settings table: a row is (Agence,
// Utilisateur, Section, Cle, ValeurType) and one value; a get matches exactly one row of the key
// and type, else returns the default (text getters also for an empty value); a set updates every
// row of the key, whatever its type, when one row of its type exists, else inserts; an empty
// Agence or Utilisateur matches the empty ones, as the table's NULL rows are matched. It tells
// whether the store was left open.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings_store.h"

namespace estampo::testing {

struct SettingRow {
  SettingKey key;
  std::string valeurType;
  std::string text;  // ValeurChaine or ValeurMemo
  std::int32_t integer = 0;
};

class MemorySettingsStore : public SettingsStore {
 public:
  MemorySettingsStore() = default;
  explicit MemorySettingsStore(std::vector<SettingRow> rows) : rows_(std::move(rows)) {}

  void AddString(SettingKey key, std::string value) {
    rows_.push_back({std::move(key), kValeurTypeString, std::move(value), 0});
  }
  void AddMemo(SettingKey key, std::string value) {
    rows_.push_back({std::move(key), kValeurTypeMemo, std::move(value), 0});
  }
  void AddInteger(SettingKey key, std::int32_t value) {
    rows_.push_back({std::move(key), kValeurTypeEntier, "", value});
  }
  const std::vector<SettingRow>& Rows() const { return rows_; }
  bool IsOpen() const { return open_; }
  const std::string& OpenedPath() const { return path_; }

  bool OpenSettings(const std::string& path) override {
    open_ = true;
    path_ = path;
    return true;
  }
  bool CloseSettings() override {
    open_ = false;
    return true;
  }
  bool SettingExists(const SettingKey& key, const std::string& type) override {
    return Matching(key, type).size() == 1;
  }
  std::string GetString(const SettingKey& key, const std::string& fallback) override {
    return Text(key, kValeurTypeString, fallback);
  }
  std::string GetMemo(const SettingKey& key, const std::string& fallback) override {
    return Text(key, kValeurTypeMemo, fallback);
  }
  std::int32_t GetInteger(const SettingKey& key, std::int32_t fallback) override {
    const auto rows = Matching(key, kValeurTypeEntier);
    return rows.size() == 1 ? rows.front()->integer : fallback;
  }
  bool SetString(const SettingKey& key, const std::string& value) override {
    return Set(key, kValeurTypeString, value, 0);
  }
  bool SetMemo(const SettingKey& key, const std::string& value) override {
    return Set(key, kValeurTypeMemo, value, 0);
  }
  bool SetInteger(const SettingKey& key, std::int32_t value) override {
    return Set(key, kValeurTypeEntier, "", value);
  }
  int DeleteSettings(const SettingsDeletion& d) override {
    const auto before = rows_.size();
    std::erase_if(rows_, [&d](const SettingRow& row) {
      return row.key.agence == d.agence && (!d.usersOnly || !row.key.utilisateur.empty()) &&
             row.key.section == d.section &&
             (d.keys.empty() ||
              std::find(d.keys.begin(), d.keys.end(), row.key.cle) != d.keys.end());
    });
    return static_cast<int>(before - rows_.size());
  }

 private:
  static bool SameKey(const SettingKey& a, const SettingKey& b) {
    return a.agence == b.agence && a.utilisateur == b.utilisateur && a.section == b.section &&
           a.cle == b.cle;
  }
  std::vector<SettingRow*> Matching(const SettingKey& key, const std::string& type) {
    std::vector<SettingRow*> found;
    for (SettingRow& row : rows_) {
      if (SameKey(row.key, key) && row.valeurType == type) found.push_back(&row);
    }
    return found;
  }
  std::string Text(const SettingKey& key, const std::string& type, const std::string& fallback) {
    const auto rows = Matching(key, type);
    return rows.size() == 1 && !rows.front()->text.empty() ? rows.front()->text : fallback;
  }
  bool Set(const SettingKey& key, const std::string& type, const std::string& text,
           std::int32_t integer) {
    if (!SettingExists(key, type)) {
      rows_.push_back({key, type, text, integer});
      return true;
    }
    int changed = 0;
    for (SettingRow& row : rows_) {
      if (!SameKey(row.key, key)) continue;
      row.valeurType = type;
      if (type == kValeurTypeEntier) {
        row.integer = integer;
      } else {
        row.text = text;
      }
      ++changed;
    }
    return changed == 1;
  }

  std::vector<SettingRow> rows_;
  bool open_ = false;
  std::string path_;
};

}  // namespace estampo::testing
