// TABSInternalDBTransactedAccessFile: an internal file whose pages go through the page cache
// under a session, so that they are encrypted like other pages and take part in the session's
// commit and rollback. It is read and written whole, optionally compressed as one block.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/storage/codec/compression.h"
#include "engine/storage/page/page_manager.h"

namespace estampo {

class TABSInternalDBTransactedAccessFile {
 public:
  TABSInternalDBTransactedAccessFile(TABSPageManager& pageManager, std::uint16_t pageTypeID);

  // Adds the first page, with an empty file header.
  void CreateFile(int sessionID);
  void OpenFile(std::int32_t startPageNo) { FStartPageNo = startPageNo; }
  // Removes every page of the chain.
  void DeleteFile(int sessionID, std::int32_t startPageNo);
  // Re-initialises the first page's header and the file header of a damaged file.
  void InitFileHeader(int sessionID);

  // The uncompressed size. Sizes read from the file are checked against what the file can hold
  // before anything is read or allocated; a damaged header raises "Table file decompression
  // error. Possible table corruption (%s)" (20189). A compressed content's size is only proven
  // when it decompresses: read such a file with ReadAll rather than into a buffer of this size.
  std::int32_t GetSize(int sessionID);
  // The stored (possibly compressed) size.
  std::int32_t GetFileSize(int sessionID);
  // Grows or cuts the chain to hold newSize stored bytes and writes the file header.
  void SetFileSize(int sessionID, std::int32_t newSize, std::int32_t decompressedSize,
                   int compressionAlgorithm);
  void ReadFile(int sessionID, void* buffer, std::int32_t count, bool synchronizeAllowed);
  // The whole (uncompressed) content.
  std::vector<std::uint8_t> ReadAll(int sessionID, bool synchronizeAllowed);
  void WriteFile(int sessionID, const void* buffer, std::int32_t count, int algorithm,
                 int compressionLevel);

  // Locks (unlocks) byte 0 of the first page, as a direct-access file does, non-blocking; true
  // on success. Such a lock only keeps out another LockFile of the same file: pages are read and
  // written through the page cache whatever it holds. Pages of a manager without a database file
  // are private to the process, so there is nothing to lock and the answer is true.
  bool LockFile();
  bool UnlockFile();

  std::int32_t StartPageNo() const { return FStartPageNo; }
  // The pages of the chain in order; a link outside the file or back into the chain raises
  // 20300.
  std::vector<std::int32_t> PageNumbers(int sessionID) { return ChainPages(sessionID, -1, true); }

 private:
  struct Header {
    std::int32_t storedSize;
    std::int32_t decompressedSize;
    std::uint8_t algorithm;
  };

  void RequireStartPage(const char* operation) const;
  // The header, its sizes checked by CheckHeader.
  Header ReadHeader(int sessionID, bool synchronizeAllowed);
  void CheckHeader(const Header& header);
  // The file's contents from one walk of its chain, each page fetched once: the first page's
  // header is checked (and against `count`, the bytes a reader asks for, when given) before
  // its bytes are taken.
  std::vector<std::uint8_t> ReadContent(int sessionID, bool synchronizeAllowed,
                                        std::optional<std::int32_t> count);
  // The page numbers of the chain, at most `limit` of them (all when limit < 0).
  std::vector<std::int32_t> ChainPages(int sessionID, std::int64_t limit, bool synchronizeAllowed);
  // Raises 20300 unless `pageNo` may follow `pages` in the chain.
  void CheckLink(std::int32_t pageNo, const std::vector<std::int32_t>& pages);

  TABSPageManager& FPageManager;
  std::uint16_t FPageTypeID;
  std::int32_t FStartPageNo = -1;
  // The database's page count as last read (at first the page manager's own last count), to
  // check chain links against without reading the database header (under its file lock) on
  // every walk. The file only grows between reads, so a link below it was inside the file; a
  // link at or past it has the count read again first, which also picks up pages another
  // process has added since.
  std::int64_t FKnownPageCount = -1;
  std::int64_t KnownPageCount();
};

}  // namespace estampo
