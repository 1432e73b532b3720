// One reader's or writer's work on the settings database: opened when the session starts and
// closed when it ends, also when the work raises. A failure to close is not raised: the work's
// own error, or its result, is what the caller reports. WithOpenSettings runs one piece of work
// in such a session and hands back its result.
#pragma once

#include <string>
#include <utility>

#include "settings/settings_store.h"

namespace estampo {

class SettingsSession {
 public:
  SettingsSession(SettingsStore& store, const std::string& databasePath) : store_(store) {
    store_.OpenSettings(databasePath);
  }
  ~SettingsSession() {
    try {
      store_.CloseSettings();
    } catch (...) {
    }
  }
  SettingsSession(const SettingsSession&) = delete;
  SettingsSession& operator=(const SettingsSession&) = delete;

 private:
  SettingsStore& store_;
};

template <typename Work>
decltype(auto) WithOpenSettings(SettingsStore& store, const std::string& databasePath,
                                Work&& work) {
  const SettingsSession session(store, databasePath);
  return std::forward<Work>(work)();
}

}  // namespace estampo
