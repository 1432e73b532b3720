// Locking a group from a configuration window (agency and global levels): once the person
// confirms the warning, the rows that the lock makes unused are deleted at once; the lock flag
// itself is written by the window's next save, and unlocking deletes nothing.
//
// At the agency level the rows of the agency's users go (the agency's own rows, with an empty
// Utilisateur, stay). At the global level every row of the section with an empty Agence goes,
// the global level's own rows included (the next save writes them again) and those of users
// without agency; agencies and their users keep their rows, which the lock leaves unused. The
// SMTP window's overall lock removes users' rows only, at both levels.
#pragma once

#include <string>

#include "settings/settings_group.h"

namespace estampo {

inline constexpr const char* kTitleLockConfiguration = "Blocage de personnalisation";
inline constexpr const char* kTitleLockConnection = "Blocage de la connexion";
inline constexpr const char* kTitleLockIdentification = "Blocage de l'identification";
inline constexpr const char* kMsgLockWarning =
    "Vous allez supprimer les informations que les utilisateurs ont paramétré précédemment.\n"
    "Voulez-vous continuer ?";

// The rows the lock box of a group removes for the window's Agence: the print configuration's
// whole section, the SMTP connection's or identification's keys.
SettingsDeletion LockDeletion(const SettingsGroup& group, const std::string& agence);

// The rows the SMTP window's overall lock removes.
SettingsDeletion SmtpLockDeletion(const std::string& agence);

// Opens the settings database, deletes, closes it again (also when the deletion fails, whose
// error is raised).
int DeleteForLock(SettingsStore& store, const std::string& databasePath,
                  const SettingsDeletion& rows);

}  // namespace estampo
