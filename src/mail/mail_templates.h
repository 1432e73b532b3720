// The ten mail templates of a user: plain-text bodies kept as memo settings of section
// "MailModele" at exactly (agency, user), with no lock and no fallback to another level. Slot i
// (0 to 9, shown to the person as i + 1) is stored under key i in decimal. Each call opens the
// settings database and closes it again; errors of the store are raised.
#pragma once

#include <string>

#include "settings/settings_store.h"

namespace estampo {

inline constexpr const char* kSectionMailModele = "MailModele";
inline constexpr int kMailTemplateSlots = 10;

SettingKey MailTemplateKey(const std::string& agence, const std::string& utilisateur, int slot);

// The stored body, "" when the slot holds none.
std::string ReadMailTemplate(SettingsStore& store, const std::string& databasePath,
                             const std::string& agence, const std::string& utilisateur, int slot);

// Updates the slot's one memo row, or inserts it.
void SaveMailTemplate(SettingsStore& store, const std::string& databasePath,
                      const std::string& agence, const std::string& utilisateur, int slot,
                      const std::string& body);

}  // namespace estampo
