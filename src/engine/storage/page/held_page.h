// HeldPage: a page taken from the page cache (GetPage/AddPage) and put back when the guard goes,
// whatever happens in between. The one way storage code holds a page; MarkDirty records that the
// holder changed the page's bytes, so the cache writes it with the session's changes.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <utility>

#include "engine/storage/page/page_manager.h"

namespace estampo {

class HeldPage {
 public:
  HeldPage(TABSPageManager& manager, TABSPage* page) : manager_(&manager), page_(page) {
    assert(page_ != nullptr);
  }
  ~HeldPage() {
    if (page_) manager_->PutPage(page_);
  }
  HeldPage(const HeldPage&) = delete;
  HeldPage& operator=(const HeldPage&) = delete;
  HeldPage(HeldPage&& other) noexcept
      : manager_(other.manager_), page_(std::exchange(other.page_, nullptr)) {}
  HeldPage& operator=(HeldPage&&) = delete;

  TABSPage* operator->() const { return page_; }
  TABSPage& operator*() const { return *page_; }
  TABSPage* get() const { return page_; }
  // The page's bytes after its header.
  std::span<std::uint8_t> Data() const { return {page_->Data(), page_->DataSize()}; }
  void MarkDirty() { page_->FIsDirty = true; }

 private:
  TABSPageManager* manager_;
  TABSPage* page_;
};

}  // namespace estampo
