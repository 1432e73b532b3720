/*
 * Turns a group's lock into the rows to delete and deletes them in a session of their own. With an
 * agency, usersOnly keeps that agency's own rows. With an empty agence, usersOnly is false, so the
 * global rows go too.
 */
#include "settings/settings_lock.h"

#include "settings/settings_session.h"

namespace estampo {

SettingsDeletion LockDeletion(const SettingsGroup& group, const std::string& agence) {
  SettingsDeletion rows{agence, !agence.empty(), group.section, {}};
  if (group.lockClearsSection) return rows;
  for (const GroupKey& key : group.keys) rows.keys.push_back(key.cle);
  return rows;
}

SettingsDeletion SmtpLockDeletion(const std::string& agence) { return {agence, true, "Mail", {}}; }

int DeleteForLock(SettingsStore& store, const std::string& databasePath,
                  const SettingsDeletion& rows) {
  return WithOpenSettings(store, databasePath, [&] { return store.DeleteSettings(rows); });
}

}  // namespace estampo
