// The settings store the program runs with while no settings database can be read: every key is
// absent (each get returns its default) and every write or deletion is refused with an error that
// says the settings cannot be saved. Opening and closing do nothing.
#pragma once

#include "settings/settings_store.h"

namespace estampo {

inline constexpr const char* kMsgSettingsUnavailable =
    "Les paramètres ne peuvent pas être enregistrés : la base de paramètres n'est pas "
    "disponible dans cette version.";

class UnavailableSettingsStore : public SettingsStore {
 public:
  bool OpenSettings(const std::string&) override { return false; }
  bool CloseSettings() override { return true; }
  bool SettingExists(const SettingKey&, const std::string&) override { return false; }
  std::string GetString(const SettingKey&, const std::string& fallback) override {
    return fallback;
  }
  std::int32_t GetInteger(const SettingKey&, std::int32_t fallback) override { return fallback; }
  std::string GetMemo(const SettingKey&, const std::string& fallback) override { return fallback; }
  bool SetString(const SettingKey&, const std::string&) override;
  bool SetInteger(const SettingKey&, std::int32_t) override;
  bool SetMemo(const SettingKey&, const std::string&) override;
  int DeleteSettings(const SettingsDeletion&) override;
};

}  // namespace estampo
