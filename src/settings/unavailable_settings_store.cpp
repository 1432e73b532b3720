/*
 * Refuses every write and deletion by throwing std::runtime_error with kMsgSettingsUnavailable, so
 * callers report it as they report any other store error. The declared return values are never
 * produced.
 */
#include "settings/unavailable_settings_store.h"

#include <stdexcept>

namespace estampo {

bool UnavailableSettingsStore::SetString(const SettingKey&, const std::string&) {
  throw std::runtime_error(kMsgSettingsUnavailable);
}

bool UnavailableSettingsStore::SetInteger(const SettingKey&, std::int32_t) {
  throw std::runtime_error(kMsgSettingsUnavailable);
}

bool UnavailableSettingsStore::SetMemo(const SettingKey&, const std::string&) {
  throw std::runtime_error(kMsgSettingsUnavailable);
}

int UnavailableSettingsStore::DeleteSettings(const SettingsDeletion&) {
  throw std::runtime_error(kMsgSettingsUnavailable);
}

}  // namespace estampo
