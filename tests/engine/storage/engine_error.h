// Runs an action and answers the engine error it raised, for tests that check codes and texts.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "engine/base/abs_exception.h"

namespace estampo::testing {

// The native error code and message raised by action; code 0 and "" when it raised none.
inline std::pair<int, std::string> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return {e.NativeError(), e.what()};
  }
  return {0, ""};
}

}  // namespace estampo::testing
