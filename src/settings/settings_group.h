// A group of settings under one lock key (a document title's print configuration, the SMTP
// connection, the SMTP identification), and how readers and configuration windows apply the
// levels to it. A group is empty at a level when every key reads its default there.
//
//   ReadEffectiveGroup  what the print manager, the batch exporter and the mail sender use: the
//                       group at its effective level; when empty there, at that level's agency
//                       with an empty user; when still empty, at the global level.
//   DisplayGroup        what a configuration window shows for its level: an upper level's
//                       group, disabled, when that level locks it; an upper level's group when
//                       the level is unlocked, has no lock flag of its own and nothing stored;
//                       else its own values with its own lock flag.
//   SaveGroup           writes a displayed group at the window's level: nothing when locked;
//                       else the lock flag (agency and global levels) and every key.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "settings/settings_level.h"

namespace estampo {

using SettingValue = std::variant<std::string, std::int32_t>;
using GroupValues = std::map<std::string, SettingValue, std::less<>>;  // by Cle

struct GroupKey {
  std::string cle;
  std::string valeurType;  // kValeurTypeString, kValeurTypeEntier or kValeurTypeMemo
  SettingValue fallback;   // a text for STRING and MEMO, an integer for ENTIER
};

struct SettingsGroup {
  std::string section;
  std::string lockKey;
  std::vector<GroupKey> keys;
  // Locking removes the users' whole section, not only the group's keys.
  bool lockClearsSection = false;

  GroupValues Defaults() const;
  bool IsEmpty(const GroupValues& values) const;
};

// Orientation, Logo, CGV (memo), QCM, PiedDePage1, PiedDePage2, DebutLigne, FinLigne of a
// document title, locked by BloquerConfig.
SettingsGroup PrintConfigurationGroup(const std::string& title);
// Host, Port (0), UseTLS (-1) of "Mail", locked by BloquerConnexion.
SettingsGroup SmtpConnectionGroup();
// Login, Password, ExpediteurMail, ExpediteurNom of "Mail", locked by BloquerIdentificatio.
SettingsGroup SmtpIdentificationGroup();

GroupValues ReadGroup(SettingsStore& store, const SettingsGroup& group, const SettingsLevel& level);

struct EffectiveGroup {
  SettingsLevel scope;  // the effective level, whose agency the first fallback reads
  GroupValues values;
};
EffectiveGroup ReadEffectiveGroup(SettingsStore& store, const SettingsGroup& group,
                                  const std::string& agence, const std::string& utilisateur);

struct GroupDisplay {
  GroupValues values;
  bool locked = false;       // an upper level imposes it: fields, lock box and take-over disabled
  bool lockChecked = false;  // the level's own lock flag, when not locked
  // False when nothing was shown: the global level, unlocked and empty, leaves the fields as
  // they were cleared (a choice without an empty item, such as an orientation, keeps its state).
  bool shown = true;
};
GroupDisplay DisplayGroup(SettingsStore& store, const SettingsGroup& group,
                          const SettingsLevel& level);

void SaveGroup(SettingsStore& store, const SettingsGroup& group, const SettingsLevel& level,
               const GroupDisplay& shown);

}  // namespace estampo
