// TABSPageController: typed access to one cache page (LPage). Record and index pages derive from
// it and lay their fields over the page's data area. The controller neither holds nor releases
// the page, and it keeps no pointer into the buffer: every access goes through the page, so the
// data stays reachable after EnlargePageBuffer moves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/storage/page/page.h"

namespace estampo {

class TABSPageController {
 public:
  explicit TABSPageController(TABSPage& page) : LPage(&page) {}
  virtual ~TABSPageController() = default;

  TABSPage& Page() const { return *LPage; }
  std::int32_t PageNo() const { return LPage->FPageNo; }
  std::size_t PageSize() const { return LPage->PageBuffer().size(); }
  std::span<std::uint8_t> PageBuffer() const { return LPage->PageBuffer(); }
  bool IsDirty() const { return LPage->FIsDirty; }
  void SetIsDirty(bool dirty) const { LPage->FIsDirty = dirty; }
  std::int32_t UseCount() const { return LPage->UseCount(); }
  std::uint8_t* PageData() const { return LPage->Data(); }
  std::size_t PageDataSize() const { return LPage->DataSize(); }
  void EnlargePageBuffer(std::size_t newSize) const { LPage->EnlargePageBuffer(newSize); }

 protected:
  TABSPage* LPage;
};

}  // namespace estampo
