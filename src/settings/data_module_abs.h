// The settings data module: owns the connection to the settings database and offers the typed
// settings operations. Created once at program start, before any mode runs, and alive until the
// program ends; the database is not connected at creation. One per process: the "Default"
// session holds one database component named "Parametres".
//
// Each operation runs one parametrised statement on the database named "Parametres" (session
// "Default", multi-user, not exclusive), values always travelling as parameters. An empty Agence
// or Utilisateur is an empty text parameter, which the engine stores as NULL and matches against
// NULL. Every open converts the CGV rows still stored as STRING into MEMO rows. An operation run
// while disconnected connects again with the path of the last open. A set tests and writes under
// the engine's write lock on the table, so that two processes setting the same new key leave one
// row. Errors of the engine are raised unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/database_component.h"
#include "engine/sql/query_component.h"
#include "settings/settings_store.h"

namespace estampo {

inline constexpr const char* kSettingsComponentName = "Parametres";
inline constexpr const char* kSettingsSessionName = "Default";
inline constexpr const char* kSettingsPassword = "#Pomegranat53";
inline constexpr int kSettingsMaxConnections = 500000;

class TDataModuleAbs : public SettingsStore {
 public:
  TDataModuleAbs();
  ~TDataModuleAbs() override;
  TDataModuleAbs(const TDataModuleAbs&) = delete;
  TDataModuleAbs& operator=(const TDataModuleAbs&) = delete;

  // The same path as the open database leaves it connected; another path disconnects first.
  bool OpenSettings(const std::string& databasePath) override;
  bool CloseSettings() override;
  bool Connected() const { return Parametres.Connected(); }

  bool SettingExists(const SettingKey& key, const std::string& valeurType) override;
  std::string GetString(const SettingKey& key, const std::string& fallback) override;
  std::int32_t GetInteger(const SettingKey& key, std::int32_t fallback) override;
  std::string GetMemo(const SettingKey& key, const std::string& fallback) override;

  // STRING and MEMO take `value`, ENTIER takes `entier`; true when exactly one row changed.
  bool InsertSetting(const SettingKey& key, const std::string& valeurType, const std::string& value,
                     std::int32_t entier = 0);
  bool UpdateSetting(const SettingKey& key, const std::string& valeurType, const std::string& value,
                     std::int32_t entier = 0);

  bool SetString(const SettingKey& key, const std::string& value) override;
  bool SetInteger(const SettingKey& key, std::int32_t value) override;
  bool SetMemo(const SettingKey& key, const std::string& value) override;

  int DeleteSettings(const SettingsDeletion& rows) override;

  // An empty query on the settings database, not read-only; the caller runs and frees it.
  std::unique_ptr<TABSQuery> NewSettingsQuery();

  TABSDatabase Parametres;

 private:
  // A query for one operation, connected again first when a close came before.
  std::unique_ptr<TABSQuery> OperationQuery(std::vector<std::string> lines, bool readOnly);
  // The value column of the key's row of that type; nullopt unless exactly one row matches.
  std::optional<TABSVariant> ReadValue(const SettingKey& key, const std::string& column,
                                       const std::string& valeurType);
  bool WriteSetting(const SettingKey& key, const std::string& valeurType, const std::string& value,
                    std::int32_t entier, bool update);
  bool SetSetting(const SettingKey& key, const std::string& valeurType, const std::string& value,
                  std::int32_t entier);
  void Reconnect();
};

}  // namespace estampo
