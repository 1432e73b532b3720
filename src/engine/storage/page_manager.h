// TABSPageManager: the base of every page store. It fixes the page geometry and the store's
// page I/O operations; the session page cache (dirty, added and removed pages per session)
// builds on it, and ApplyChanges hands a session's pages to WriteSessionPages.
#pragma once

#include <cstdint>

#include "engine/storage/page.h"

namespace estampo {

class TABSPageManager {
 public:
  virtual ~TABSPageManager() = default;

  virtual std::int32_t GetPageCount() = 0;
  virtual bool InternalReadPage(TABSPage& page) = 0;
  virtual void InternalWritePage(TABSPage& page) = 0;
  // Makes a session's page changes permanent.
  virtual void ApplyChanges(int sessionID) { WriteSessionPages(sessionID); }

  std::uint16_t PageSize() const { return FPageSize; }
  std::uint16_t PageDataSize() const { return FPageDataSize; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool multiUser) { FMultiUser = multiUser; }
  bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool ignore) { FIgnoreCRCErrors = ignore; }

 protected:
  // Whether the session has added, removed or dirty pages waiting.
  virtual bool SessionHasChanges(int /*sessionID*/) const { return false; }
  // Removes the session's removed pages and writes its dirty pages.
  virtual void WriteSessionPages(int /*sessionID*/) {}

  void SetPageGeometry(std::uint16_t pageSize) {
    FPageSize = pageSize;
    FPageHeaderSize = kPageHeaderSize;
    FPageDataSize = static_cast<std::uint16_t>(pageSize - kPageHeaderSize);
  }

  std::uint16_t FPageSize = 0;
  std::uint16_t FPageHeaderSize = kPageHeaderSize;
  std::uint16_t FPageDataSize = 0;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;
};

}  // namespace estampo
