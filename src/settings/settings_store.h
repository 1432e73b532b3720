// The typed settings operations, as the windows and the batch exporter use them. Each setting is
// a row (Agence, Utilisateur, Section, Cle, ValeurType) of the settings table; an empty Agence or
// Utilisateur is the global or agency level. A get that finds no row, or several, returns the
// default; the two text getters also return it for an empty value, so an empty text never
// overrides a default. A set updates the row of its key when one exists with its type, inserts
// one otherwise, and returns whether exactly one row changed. Open and close bracket a caller's
// work; an operation run while closed opens the database again with the last path. Errors of the
// store are raised to the caller (std::runtime_error), which reports them with its own prefix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace estampo {

inline constexpr const char* kValeurTypeString = "STRING";
inline constexpr const char* kValeurTypeEntier = "ENTIER";
inline constexpr const char* kValeurTypeMemo = "MEMO";

struct SettingKey {
  std::string agence;
  std::string utilisateur;
  std::string section;
  std::string cle;
};

// The rows a lock removes: those of Agence `agence` (empty: the rows whose Agence is empty) in
// `section`, only those with a Utilisateur when usersOnly, and only the keys listed (every key
// of the section when none is).
struct SettingsDeletion {
  std::string agence;
  bool usersOnly = false;
  std::string section;
  std::vector<std::string> keys;
};

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // Returns whether the database is connected afterwards.
  virtual bool OpenSettings(const std::string& databasePath) = 0;
  virtual bool CloseSettings() = 0;

  // True only when exactly one row of that key and type exists.
  virtual bool SettingExists(const SettingKey& key, const std::string& valeurType) = 0;

  virtual std::string GetString(const SettingKey& key, const std::string& fallback) = 0;
  virtual std::int32_t GetInteger(const SettingKey& key, std::int32_t fallback) = 0;
  virtual std::string GetMemo(const SettingKey& key, const std::string& fallback) = 0;

  virtual bool SetString(const SettingKey& key, const std::string& value) = 0;
  virtual bool SetInteger(const SettingKey& key, std::int32_t value) = 0;
  virtual bool SetMemo(const SettingKey& key, const std::string& value) = 0;

  // Returns the number of rows removed.
  virtual int DeleteSettings(const SettingsDeletion& rows) = 0;
};

}  // namespace estampo
