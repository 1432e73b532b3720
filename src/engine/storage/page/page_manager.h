// TABSPageManager: the base of every page store, and its page cache with per-session page
// transactions.
//
// A page lives in exactly one place: the shared list of clean pages (bounded by the cache
// capacity, least recently used unheld pages evicted first), one session's private dirty list,
// or nowhere. A page is held between GetPage/AddPage and PutPage; held pages are never evicted
// or written. A page released dirty becomes private to the session that changed it, so other
// sessions keep reading the committed copy until ApplyChanges writes the session's removals and
// then its dirty pages; CancelChanges drops them and gives back the pages the session added.
//
// Stores supply the four Internal operations; the disk store also checks, in multi-user mode,
// that a cached page is still current (IsPageCurrent, Synchronize) and wraps ApplyChanges in
// the header bracket.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/storage/page/page.h"
#include "engine/storage/page/sorted_page_list.h"

namespace estampo {

// Session -2 is the engine's own system session; -1 is never valid.
inline constexpr int kSystemSessionID = -2;
// A page type that GetPage accepts whatever the page holds.
inline constexpr int kAnyPageType = 255;
inline constexpr int kMaxCacheCapacity = 1000;

struct TABSSessionPageInfo {
  int SessionID = 0;
  TABSSortedPageList DirtyPages;
  std::vector<std::int32_t> AddedPageNumbers;
  std::vector<std::int32_t> RemovedPageNumbers;
};

class TABSPageManager {
 public:
  TABSPageManager();
  virtual ~TABSPageManager() = default;
  TABSPageManager(const TABSPageManager&) = delete;
  TABSPageManager& operator=(const TABSPageManager&) = delete;

  virtual std::int32_t GetPageCount() = 0;
  // The page count as last learnt, read from nowhere. A store that others may grow answers the
  // count it saw last: enough to check page links against before asking GetPageCount.
  virtual std::int32_t GetLastKnownPageCount() { return GetPageCount(); }
  virtual bool IsPageCurrent(int sessionID, TABSPage& page);
  virtual void MarkPageCurrent(int sessionID, TABSPage& page);
  virtual void InternalAddPage(TABSPage& page) = 0;
  virtual void InternalRemovePage(std::int32_t pageNo) = 0;
  virtual bool InternalReadPage(TABSPage& page) = 0;
  virtual void InternalWritePage(TABSPage& page) = 0;
  virtual void RemovePage(int sessionID, std::int32_t pageNo);
  virtual TABSPage* GetPage(int sessionID, std::int32_t pageNo, int pageType,
                            bool synchronizeAllowed);
  virtual void ApplyChanges(int sessionID);

  // A new page with a new number, held once, dirty and private to the session.
  TABSPage* AddPage(int sessionID, std::uint16_t pageType);
  void PutPage(TABSPage* page);
  void CancelChanges(int sessionID);

  std::uint16_t PageSize() const { return FPageSize; }
  std::uint16_t PageDataSize() const { return FPageDataSize; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool multiUser) { FMultiUser = multiUser; }
  bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool ignore) { FIgnoreCRCErrors = ignore; }
  int CacheCapacity() const { return FCacheCapacity; }
  void SetCacheCapacity(int capacity) { FCacheCapacity = capacity; }
  std::size_t SharedPageCount() const { return FSharedPages.ItemCount(); }

 protected:
  // Whether the session has added, removed or dirty pages waiting.
  virtual bool SessionHasChanges(int sessionID) const;
  // Raises when the session still holds a page that the commit would have to write or drop.
  void CheckSessionPagesReleased(int sessionID) const;
  // Removes the session's removed pages and writes its dirty pages.
  virtual void WriteSessionPages(int sessionID);
  // Re-reads a cached page whose state on disk moved on (multi-user).
  virtual void Synchronize(TABSPage& page);
  // Drops every cached page (the store closed).
  void ClearCache();
  // Forgets the shared cached copy of a page (a holder keeps it, marked stale).
  void DropSharedCopy(std::int32_t pageNo, bool removed);
  // Hands over the shared pages that are clean, unheld and not stale, and empties the list.
  TABSSortedPageList TakeCleanSharedPages();
  // Makes `pages` (clean copies of this store's pages) the shared list; the list must be empty.
  void AdoptSharedPages(TABSSortedPageList pages);

  void SetPageGeometry(std::uint16_t pageSize) {
    FPageSize = pageSize;
    FPageHeaderSize = kPageHeaderSize;
    FPageDataSize = static_cast<std::uint16_t>(pageSize - kPageHeaderSize);
  }

  std::recursive_mutex FCSect;
  int FCacheCapacity;
  TABSSortedPageList FSharedPages;
  std::map<int, TABSSessionPageInfo> FSessions;
  std::uint16_t FPageSize = 0;
  std::uint16_t FPageHeaderSize = kPageHeaderSize;
  std::uint16_t FPageDataSize = 0;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;

 private:
  TABSSessionPageInfo& Session(int sessionID);
  // Raises 20153 when the page is not of the type asked (unless CRC errors are ignored or any
  // type is asked).
  void CheckPageType(const TABSPage& page, int pageType) const;
  const TABSSessionPageInfo* FindSession(int sessionID) const;
  void EvictOverCapacity();
  // A page object to read page pageNo into; when the cache is full, it takes over the buffers of
  // the page eviction would drop next.
  std::unique_ptr<TABSPage> PageForRead(std::int32_t pageNo);
  // Moves the first `count` pages of the session's dirty list, written and clean now, to the
  // shared list while it has room; the others are freed.
  void ShareWrittenPages(TABSSessionPageInfo& session, std::size_t count);
};

}  // namespace estampo
