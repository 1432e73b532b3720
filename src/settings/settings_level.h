// The three levels of the settings and the lock flags by which an upper level imposes a group of
// settings on the levels below. A level is the pair (Agence, Utilisateur) of the settings rows:
// global (both empty), agency (Agence only), user (Utilisateur set; a user without agency has
// the global level above it). Lock flags are integer settings of the group's section, stored at
// the agency and global levels; an absent flag reads 0 and any other value locks.
#pragma once

#include <optional>
#include <string>

#include "settings/settings_store.h"

namespace estampo {

struct SettingsLevel {
  std::string agence;
  std::string utilisateur;

  bool IsGlobal() const { return agence.empty() && utilisateur.empty(); }
  bool IsUser() const { return !utilisateur.empty(); }
  SettingKey Key(const std::string& section, const std::string& cle) const {
    return {agence, utilisateur, section, cle};
  }
  bool operator==(const SettingsLevel&) const = default;
};

// The user level's agency level, the agency level's global level; nothing above the global one.
std::optional<SettingsLevel> UpperLevel(const SettingsLevel& level);

// The lock flag stored at a level (its agency or global row), 0 when absent.
std::int32_t LockFlag(SettingsStore& store, const SettingsLevel& level, const std::string& section,
                      const std::string& lockKey);

// Whether an upper level locks the group for this level: the user level by its agency's flag or
// the global flag, the agency level by the global flag; the global level never.
bool IsLevelLocked(SettingsStore& store, const SettingsLevel& level, const std::string& section,
                   const std::string& lockKey);

// The level whose values a reader of the group uses for (agence, utilisateur): the global level
// when its flag locks the group, else the agency level when the agency's flag locks it, else the
// user level.
SettingsLevel EffectiveLevel(SettingsStore& store, const std::string& agence,
                             const std::string& utilisateur, const std::string& section,
                             const std::string& lockKey);

}  // namespace estampo
