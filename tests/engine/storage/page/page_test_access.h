// Lets a test stand in for a holder of a page, as the page manager counts its holders.
#pragma once

#include "engine/storage/page/page.h"

namespace estampo {

struct TABSPageTestAccess {
  static void SetUseCount(TABSPage& page, std::int32_t count) { page.FUseCount = count; }
};

}  // namespace estampo
