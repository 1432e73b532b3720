/*
 * Builds the settings groups and moves a group's values between the store and the windows or
 * readers. ReadGroup reads every key of a group at one level through Read, which picks the typed
 * getter from the key's valeurType. ReadEffectiveGroup and DisplayGroup use the level rules of
 * settings_level.cpp and step up a level while a level holds only defaults. SaveGroup writes every
 * key back through Write, preceded by the lock flag above user level. Values travel as a
 * GroupValues map keyed by Cle, and both IsEmpty and SaveGroup treat a key missing from the map as
 * its fallback.
 */
#include "settings/settings_group.h"

#include <cassert>

namespace estampo {
namespace {

// Every key starts as a STRING with an empty text fallback. A caller changes a key's type
// afterwards by its index in the list, as PrintConfigurationGroup does for CGV.
SettingsGroup TextGroup(std::string section, std::string lockKey,
                        std::initializer_list<const char*> keys) {
  SettingsGroup group{std::move(section), std::move(lockKey), {}};
  for (const char* cle : keys) group.keys.push_back({cle, kValeurTypeString, std::string()});
  return group;
}

// The fallback's alternative must match the type: an ENTIER key needs an int32_t fallback and any
// other type needs a string, or std::get throws std::bad_variant_access. MEMO goes to GetMemo;
// STRING, and any other type, goes to GetString.
SettingValue Read(SettingsStore& store, const SettingKey& key, const GroupKey& k) {
  if (k.valeurType == kValeurTypeEntier) {
    return store.GetInteger(key, std::get<std::int32_t>(k.fallback));
  }
  const std::string& fallback = std::get<std::string>(k.fallback);
  return k.valeurType == kValeurTypeMemo ? store.GetMemo(key, fallback)
                                         : store.GetString(key, fallback);
}

void Write(SettingsStore& store, const SettingKey& key, const GroupKey& k,
           const SettingValue& value) {
  // This is checked only in debug builds. In a release build, a value whose alternative differs
  // from the fallback's makes the std::get below throw std::bad_variant_access.
  assert(value.index() == k.fallback.index());
  if (k.valeurType == kValeurTypeEntier) {
    store.SetInteger(key, std::get<std::int32_t>(value));
  } else if (k.valeurType == kValeurTypeMemo) {
    store.SetMemo(key, std::get<std::string>(value));
  } else {
    store.SetString(key, std::get<std::string>(value));
  }
}

}  // namespace

// Maps each key's Cle to its fallback. If a Cle appears twice, the first one stays, since emplace
// never overwrites an existing entry.
GroupValues SettingsGroup::Defaults() const {
  GroupValues values;
  for (const GroupKey& k : keys) values.emplace(k.cle, k.fallback);
  return values;
}

// A key absent from values counts as its default, so an empty map makes the group empty. A single
// differing value, such as Port 25 against the fallback 0, makes the group non-empty.
bool SettingsGroup::IsEmpty(const GroupValues& values) const {
  for (const GroupKey& k : keys) {
    const auto it = values.find(k.cle);
    if (it != values.end() && it->second != k.fallback) return false;
  }
  return true;
}

SettingsGroup PrintConfigurationGroup(const std::string& title) {
  // Keys are addressed by position: 0 Orientation, 1 Logo, 2 CGV. Reordering this list would
  // change which key the next line turns into a memo.
  SettingsGroup group = TextGroup(title, "BloquerConfig",
                                  {"Orientation", "Logo", "CGV", "QCM", "PiedDePage1",
                                   "PiedDePage2", "DebutLigne", "FinLigne"});
  group.keys[2].valeurType = kValeurTypeMemo;
  // With this set, LockDeletion leaves its key list empty, so a lock deletes every key of the
  // title's section rather than only these eight.
  group.lockClearsSection = true;
  return group;
}

SettingsGroup SmtpConnectionGroup() {
  // A stored Port of 0 or UseTLS of -1 equals its fallback, so IsEmpty treats such a level as
  // holding nothing for those keys.
  return {"Mail",
          "BloquerConnexion",
          {{"Host", kValeurTypeString, std::string()},
           {"Port", kValeurTypeEntier, std::int32_t{0}},
           {"UseTLS", kValeurTypeEntier, std::int32_t{-1}}}};
}

SettingsGroup SmtpIdentificationGroup() {
  return TextGroup("Mail", "BloquerIdentificatio",
                   {"Login", "Password", "ExpediteurMail", "ExpediteurNom"});
}

GroupValues ReadGroup(SettingsStore& store, const SettingsGroup& group,
                      const SettingsLevel& level) {
  GroupValues values;
  for (const GroupKey& k : group.keys) {
    // level.Key fills the level's Agence and Utilisateur, so the same group reads different rows
    // at each level.
    values.emplace(k.cle, Read(store, level.Key(group.section, k.cle), k));
  }
  return values;
}

EffectiveGroup ReadEffectiveGroup(SettingsStore& store, const SettingsGroup& group,
                                  const std::string& agence, const std::string& utilisateur) {
  EffectiveGroup read;
  read.scope = EffectiveLevel(store, agence, utilisateur, group.section, group.lockKey);
  read.values = ReadGroup(store, group, read.scope);
  // With agence "LYON", user "MB" and no flag set, an empty user group is replaced by LYON's
  // values, then by the global ones. When the global flag locks, the scope is already global, and
  // both fallbacks read the global level again.
  if (group.IsEmpty(read.values)) {
    read.values = ReadGroup(store, group, SettingsLevel{read.scope.agence, ""});
  }
  if (group.IsEmpty(read.values)) read.values = ReadGroup(store, group, SettingsLevel{});
  return read;
}

GroupDisplay DisplayGroup(SettingsStore& store, const SettingsGroup& group,
                          const SettingsLevel& level) {
  // User levels keep no lock flag, so their own flag is taken as 0 without a read.
  const std::int32_t ownFlag =
      level.IsUser() ? 0 : LockFlag(store, level, group.section, group.lockKey);
  GroupValues values = ReadGroup(store, group, level);
  const std::optional<SettingsLevel> upper = UpperLevel(level);
  // A locked level shows its upper level's display, found recursively, for example a user under a
  // locked agency shows the agency's values. That display is marked locked and its lock box is
  // cleared.
  if (upper && IsLevelLocked(store, level, group.section, group.lockKey)) {
    GroupDisplay shown = DisplayGroup(store, group, *upper);
    shown.locked = true;
    shown.lockChecked = false;
    return shown;
  }
  // An unlocked level with no flag of its own and only defaults shows the level above. At the
  // global level it returns shown false, so the fields keep their state. A set flag keeps the
  // level's own display even when all its values are defaults.
  if (ownFlag == 0 && group.IsEmpty(values)) {
    if (upper) return DisplayGroup(store, group, *upper);
    return GroupDisplay{std::move(values), false, false, false};
  }
  return GroupDisplay{std::move(values), false, ownFlag != 0, true};
}

void SaveGroup(SettingsStore& store, const SettingsGroup& group, const SettingsLevel& level,
               const GroupDisplay& shown) {
  // A display imposed from above writes nothing, not even the lock flag, so this level's stored
  // rows stay as they were.
  if (shown.locked) return;
  if (!level.IsUser()) {
    store.SetInteger(level.Key(group.section, group.lockKey), shown.lockChecked ? 1 : 0);
  }
  for (const GroupKey& k : group.keys) {
    const auto it = shown.values.find(k.cle);
    // Every key is written, and a key missing from the map is written as its fallback. After a
    // save, the level therefore holds one row for each key.
    Write(store, level.Key(group.section, k.cle), k,
          it != shown.values.end() ? it->second : k.fallback);
  }
}

}  // namespace estampo
