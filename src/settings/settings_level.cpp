/*
 * Applies the three levels to one group's lock key. UpperLevel gives the next level up, and
 * LockFlag reads one level's flag. IsLevelLocked checks the flags above a level. EffectiveLevel
 * tests the global flag before the agency's, so a global lock overrides an agency one.
 */
#include "settings/settings_level.h"

namespace estampo {

std::optional<SettingsLevel> UpperLevel(const SettingsLevel& level) {
  // A user without agency, such as {"", "SOLO"}, does not take this branch and falls through to
  // the global level.
  if (level.IsUser() && !level.agence.empty()) return SettingsLevel{level.agence, ""};
  if (level.IsGlobal()) return std::nullopt;
  return SettingsLevel{};
}

std::int32_t LockFlag(SettingsStore& store, const SettingsLevel& level, const std::string& section,
                      const std::string& lockKey) {
  return store.GetInteger(level.Key(section, lockKey), 0);
}

bool IsLevelLocked(SettingsStore& store, const SettingsLevel& level, const std::string& section,
                   const std::string& lockKey) {
  if (level.IsGlobal()) return false;
  if (LockFlag(store, SettingsLevel{}, section, lockKey) != 0) return true;
  return level.IsUser() && !level.agence.empty() &&
         LockFlag(store, SettingsLevel{level.agence, ""}, section, lockKey) != 0;
}

SettingsLevel EffectiveLevel(SettingsStore& store, const std::string& agence,
                             const std::string& utilisateur, const std::string& section,
                             const std::string& lockKey) {
  SettingsLevel level;
  if (LockFlag(store, level, section, lockKey) != 0) return level;
  level.agence = agence;
  if (LockFlag(store, level, section, lockKey) != 0) return level;
  level.utilisateur = utilisateur;
  return level;
}

}  // namespace estampo
