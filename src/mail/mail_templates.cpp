/*
 * Maps a template slot to its settings key and reads or writes that memo through WithOpenSettings,
 * which hands back the lambda's value when reading.
 */
#include "mail/mail_templates.h"

#include <cassert>
#include <charconv>

#include "settings/settings_session.h"

namespace estampo {

SettingKey MailTemplateKey(const std::string& agence, const std::string& utilisateur, int slot) {
  // Slots 0 to 9 give the keys "0" to "9"; the assert checks the range only in builds without
  // NDEBUG.
  assert(slot >= 0 && slot < kMailTemplateSlots);
  char text[8];
  const auto end = std::to_chars(text, text + sizeof text, slot).ptr;
  return {agence, utilisateur, kSectionMailModele, std::string(text, end)};
}

std::string ReadMailTemplate(SettingsStore& store, const std::string& databasePath,
                             const std::string& agence, const std::string& utilisateur, int slot) {
  return WithOpenSettings(store, databasePath, [&] {
    return store.GetMemo(MailTemplateKey(agence, utilisateur, slot), "");
  });
}

void SaveMailTemplate(SettingsStore& store, const std::string& databasePath,
                      const std::string& agence, const std::string& utilisateur, int slot,
                      const std::string& body) {
  WithOpenSettings(store, databasePath,
                   [&] { store.SetMemo(MailTemplateKey(agence, utilisateur, slot), body); });
}

}  // namespace estampo
