#include "engine/storage/page/page_manager.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <random>

#include "engine/base/abs_exception.h"
#include "engine/storage/stream/memory_manager.h"

namespace estampo {
namespace {

// Free memory in 64 KiB units, as the bound of the cache; the largest cache when the system
// gives no reading.
int CapacityForFreeMemory() {
  const std::int64_t bytes = MemoryManager().GetFreeMemorySize();
  if (bytes <= 0) return kMaxCacheCapacity;
  const std::int64_t units = bytes / 65536;
  return static_cast<int>(std::clamp<std::int64_t>(units, 1, kMaxCacheCapacity));
}

// A new page starts from a random state so that a reused number is told apart from its past.
std::int32_t RandomInitialPageState() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::int32_t>(0, 0x3FFFFFFE)(engine);
}

}  // namespace

TABSPageManager::TABSPageManager() : FCacheCapacity(CapacityForFreeMemory()) {}

bool TABSPageManager::IsPageCurrent(int /*sessionID*/, TABSPage& /*page*/) { return true; }

void TABSPageManager::MarkPageCurrent(int /*sessionID*/, TABSPage& /*page*/) {}

void TABSPageManager::Synchronize(TABSPage& /*page*/) {}

TABSSessionPageInfo& TABSPageManager::Session(int sessionID) {
  TABSSessionPageInfo& session = FSessions[sessionID];
  session.SessionID = sessionID;
  return session;
}

const TABSSessionPageInfo* TABSPageManager::FindSession(int sessionID) const {
  const auto it = FSessions.find(sessionID);
  return it == FSessions.end() ? nullptr : &it->second;
}

void TABSPageManager::DropSharedCopy(std::int32_t pageNo, bool /*removed*/) {
  TABSPage* shared = FSharedPages.Find(pageNo);
  if (shared == nullptr) return;
  if (shared->FUseCount == 0) {
    FSharedPages.Delete(pageNo);
  } else {
    shared->FStale = true;  // its holder keeps it; the next GetPage after release re-reads it
  }
}

TABSPage* TABSPageManager::AddPage(int sessionID, std::uint16_t pageType) {
  std::lock_guard guard(FCSect);
  TABSSessionPageInfo& session = Session(sessionID);
  auto page = std::make_unique<TABSPage>();
  InternalAddPage(*page);
  if (page->FPageNo == -1) throw EABSException(20064, "Invalid page number");
  page->FUseCount = 1;
  page->FIsDirty = true;
  page->FReloaded = false;
  page->SetPageType(pageType);
  page->SetPageState(RandomInitialPageState());
  DropSharedCopy(page->FPageNo, false);
  page->FParentList = TABSPageList::plDirty;
  page->FSessionID = sessionID;
  session.AddedPageNumbers.push_back(page->FPageNo);
  return session.DirtyPages.Insert(std::move(page));
}

TABSPage* TABSPageManager::GetPage(int sessionID, std::int32_t pageNo, int pageType,
                                   bool synchronizeAllowed) {
  std::lock_guard guard(FCSect);
  if (sessionID == -1) throw EABSException(20186, "Invalid Session ID");
  // A reading session need not be registered: only its changes are kept per session.
  const TABSSessionPageInfo* session = FindSession(sessionID);
  TABSPage* page = session != nullptr && session->DirtyPages.ItemCount() > 0
                       ? session->DirtyPages.Find(pageNo)
                       : nullptr;
  if (page == nullptr) page = FSharedPages.Find(pageNo);
  if (page != nullptr && page->FParentList == TABSPageList::plShared && page->FUseCount == 0) {
    if (page->FStale) {
      if (!InternalReadPage(*page)) {
        FSharedPages.Delete(pageNo);
        throw EABSException(20299, "Error reading database file page. Page No: %d, type %d",
                            {pageNo, pageType});
      }
      page->FStale = false;
      MarkPageCurrent(sessionID, *page);
    } else if (synchronizeAllowed && !IsPageCurrent(sessionID, *page)) {
      Synchronize(*page);
      MarkPageCurrent(sessionID, *page);
    }
  }
  // A cached copy answers for the file: it is held to the type asked as a read would be.
  if (page != nullptr && page->FParentList == TABSPageList::plShared)
    CheckPageType(*page, pageType);
  if (page == nullptr) {
    std::unique_ptr<TABSPage> fresh = PageForRead(pageNo);
    if (!InternalReadPage(*fresh)) {
      throw EABSException(20299, "Error reading database file page. Page No: %d, type %d",
                          {pageNo, pageType});
    }
    CheckPageType(*fresh, pageType);
    fresh->FParentList = TABSPageList::plShared;
    page = FSharedPages.Insert(std::move(fresh));
    MarkPageCurrent(sessionID, *page);
  }
  if (page->FUseCount > 0 && page->FSessionID != sessionID) {
    throw EABSException(20090, "Page is used by other session");
  }
  page->FSessionID = sessionID;
  ++page->FUseCount;
  return page;
}

// The page that leaves is the one the release after this read would evict: leaving now lets
// its buffer take the new page's bytes, so a miss on a full cache neither allocates nor frees
// a page buffer. Only a buffer of the store's page size is taken (a grown one is not).
std::unique_ptr<TABSPage> TABSPageManager::PageForRead(std::int32_t pageNo) {
  auto fresh = std::make_unique<TABSPage>();
  fresh->FPageNo = pageNo;
  if (FSharedPages.ItemCount() < static_cast<std::size_t>(FCacheCapacity)) return fresh;
  const std::unique_ptr<TABSPage> old = FSharedPages.TakeLeastRecentlyUsedUnused();
  if (old == nullptr || !old->FOwnBuffer || old->FOwnBytes.size() != FPageSize) return fresh;
  fresh->FOwnBytes = std::move(old->FOwnBytes);
  fresh->UseOwnBytes();
  // Recorded table states belong to the old page: only the vector's room is kept.
  fresh->FTableStates = std::move(old->FTableStates);
  fresh->FTableStates.clear();
  return fresh;
}

void TABSPageManager::CheckPageType(const TABSPage& page, int pageType) const {
  if (FIgnoreCRCErrors || pageType == kAnyPageType || page.PageType() == pageType) return;
  throw EABSException(20153,
                      "Invalid page type. Possible data corruption. Expecting type %d, but "
                      "found %d",
                      {pageType, int{page.PageType()}});
}

void TABSPageManager::PutPage(TABSPage* page) {
  std::lock_guard guard(FCSect);
  if (page->FUseCount > 0) --page->FUseCount;
  if (page->FUseCount > 0) return;
  page->FReloaded = false;
  if (page->FParentList != TABSPageList::plShared) return;
  if (page->FIsDirty) {
    // A change made on a shared page becomes private to the session that made it.
    std::unique_ptr<TABSPage> owned = FSharedPages.Delete(page->FPageNo);
    owned->FParentList = TABSPageList::plDirty;
    Session(owned->FSessionID).DirtyPages.Insert(std::move(owned));
    return;
  }
  FSharedPages.UpdateLRU(*page);
  EvictOverCapacity();
}

void TABSPageManager::EvictOverCapacity() {
  FSharedPages.EvictUnusedDownTo(static_cast<std::size_t>(FCacheCapacity));
}

void TABSPageManager::RemovePage(int sessionID, std::int32_t pageNo) {
  std::lock_guard guard(FCSect);
  Session(sessionID).RemovedPageNumbers.push_back(pageNo);
}

bool TABSPageManager::SessionHasChanges(int sessionID) const {
  const TABSSessionPageInfo* session = FindSession(sessionID);
  return session != nullptr &&
         (session->DirtyPages.ItemCount() > 0 || !session->AddedPageNumbers.empty() ||
          !session->RemovedPageNumbers.empty());
}

void TABSPageManager::CheckSessionPagesReleased(int sessionID) const {
  if (FSharedPages.AnyPage([&](const TABSPage& page) {
        return page.FSessionID == sessionID && page.FUseCount > 0;
      })) {
    throw EABSException(20152, "Some session pages not released");
  }
  if (const TABSSessionPageInfo* session = FindSession(sessionID)) {
    for (const TABSPage* page : session->DirtyPages.Pages()) {
      if (page->FUseCount > 0) throw EABSException(20086, "Cannot write used page");
    }
  }
}

void TABSPageManager::ApplyChanges(int sessionID) {
  std::lock_guard guard(FCSect);
  WriteSessionPages(sessionID);
}

void TABSPageManager::WriteSessionPages(int sessionID) {
  CheckSessionPagesReleased(sessionID);
  const auto it = FSessions.find(sessionID);
  if (it == FSessions.end()) return;
  TABSSessionPageInfo& session = it->second;
  // Removals first, each number dropped from the list once done so that a retry after an
  // error does not release a page twice.
  while (!session.RemovedPageNumbers.empty()) {
    const std::int32_t pageNo = session.RemovedPageNumbers.front();
    InternalRemovePage(pageNo);
    session.RemovedPageNumbers.erase(session.RemovedPageNumbers.begin());
    if (session.DirtyPages.Find(pageNo) != nullptr) session.DirtyPages.Delete(pageNo);
    DropSharedCopy(pageNo, true);
  }
  session.AddedPageNumbers.clear();
  // The pages written so far leave the dirty list together, also when a write fails: the rest
  // stays there, unwritten.
  std::size_t written = 0;
  try {
    for (TABSPage* page : session.DirtyPages.Pages()) {
      if (!page->FIsDirty) throw EABSException(20085, "Invalid page");
      if (page->FUseCount > 0) throw EABSException(20086, "Cannot write used page");
      InternalWritePage(*page);
      page->FIsDirty = false;
      ++written;
    }
  } catch (...) {
    ShareWrittenPages(session, written);
    throw;
  }
  ShareWrittenPages(session, written);
}

void TABSPageManager::ShareWrittenPages(TABSSessionPageInfo& session, std::size_t count) {
  for (std::unique_ptr<TABSPage>& owned : session.DirtyPages.TakeFirst(count)) {
    DropSharedCopy(owned->FPageNo, false);
    if (FSharedPages.ItemCount() < static_cast<std::size_t>(FCacheCapacity) &&
        FSharedPages.Find(owned->FPageNo) == nullptr) {
      owned->FParentList = TABSPageList::plShared;
      FSharedPages.Insert(std::move(owned));
    }
  }
}

void TABSPageManager::CancelChanges(int sessionID) {
  std::lock_guard guard(FCSect);
  const auto it = FSessions.find(sessionID);
  if (it == FSessions.end()) return;
  TABSSessionPageInfo& session = it->second;
  for (const TABSPage* page : session.DirtyPages.Pages()) {
    if (!page->FIsDirty) throw EABSException(20087, "Invalid index page");
    if (page->FUseCount > 0) throw EABSException(20088, "Cannot remove used page");
  }
  session.DirtyPages.Clear();
  while (!session.AddedPageNumbers.empty()) {
    const std::int32_t pageNo = session.AddedPageNumbers.back();
    session.AddedPageNumbers.pop_back();
    InternalRemovePage(pageNo);
  }
  session.RemovedPageNumbers.clear();
}

TABSSortedPageList TABSPageManager::TakeCleanSharedPages() {
  std::lock_guard guard(FCSect);
  // Any order will do: nothing here needs the pages sorted by number.
  for (TABSPage* page : FSharedPages.PagesByLRU()) {
    if (page->FUseCount > 0 || page->FStale || page->FIsDirty) FSharedPages.Delete(page->FPageNo);
  }
  TABSSortedPageList taken = std::move(FSharedPages);
  FSharedPages.Clear();
  return taken;
}

void TABSPageManager::AdoptSharedPages(TABSSortedPageList pages) {
  std::lock_guard guard(FCSect);
  assert(FSharedPages.ItemCount() == 0);
  assert(!pages.AnyPage([](const TABSPage& page) {
    return page.FUseCount != 0 || page.FIsDirty || page.FParentList != TABSPageList::plShared;
  }));
  FSharedPages = std::move(pages);
}

void TABSPageManager::ClearCache() {
  std::lock_guard guard(FCSect);
  FSharedPages.Clear();
  FSessions.clear();
}

}  // namespace estampo
