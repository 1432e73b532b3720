// One piece of settings work between an open and a close of the settings database: nothing holds
// the connection between operations. The database is closed again whether the work ends or
// raises; the work's error reaches the caller unchanged.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "settings/settings_store.h"

namespace estampo {

template <typename Work>
decltype(auto) WithOpenSettings(SettingsStore& store, const std::string& databasePath,
                                Work&& work) {
  store.OpenSettings(databasePath);
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      std::forward<Work>(work)();
      store.CloseSettings();
    } else {
      auto result = std::forward<Work>(work)();
      store.CloseSettings();
      return result;
    }
  } catch (...) {
    store.CloseSettings();
    throw;
  }
}

}  // namespace estampo
