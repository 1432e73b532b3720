// TABSDiskPageManager: a database file as a store of pages. It creates and opens the file
// (database header, crypto header with the password control block, locked-bytes area, object-ID
// counter), reads and writes pages with their 40-byte header, encrypting each data area with its
// CRC, guards header changes with the header byte lock, hands out object IDs, grows and shrinks
// the file, and brackets each committed batch of page writes with WriteChangesState 1 and 2.
//
// Pages start at the first-page offset: page N at FOffsetToFirstPage + N x PageSize. The PFS and
// EAM map pages are never encrypted.
//
// Closing hands the clean cached pages to the process's retained pages (retained_pages.h) when
// they are all known to equal the file at the header State last seen, and the next open of the
// same file takes them back when its header still shows that State: an unchanged file is not
// read and decrypted again page by page. Any batch committed by another process in between
// advances the State, and the pages are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/storage/file/batch_journal.h"
#include "engine/storage/file/crypto_algorithm.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/db_header.h"
#include "engine/storage/file/page_cipher.h"
#include "engine/storage/page/direct_chains.h"
#include "engine/storage/page/free_space_layout.h"
#include "engine/storage/page/free_space_manager.h"
#include "engine/storage/page/page_manager.h"
#include "engine/storage/page/retained_pages.h"
#include "engine/storage/page/work_table_state.h"

namespace estampo {

class TABSDiskPageManager : public TABSPageManager {
 public:
  TABSDiskPageManager() = default;
  ~TABSDiskPageManager() override;

  void CreateAndOpenDatabase(const std::string& databaseFileName, const TABSPassword& password,
                             int pageSize, int extentPageCount);
  // Opens an existing database. `readOnly` may be turned on when the file cannot be written;
  // `password` gets the algorithm stored in the file; `multiUser` is turned off by an exclusive
  // open.
  void OpenDatabase(const std::string& databaseFileName, TABSPassword& password, bool& readOnly,
                    bool& repairNeeded, bool exclusive, bool& multiUser);
  void CloseDatabase();
  // Cuts the pages after LastUsedPageNo off the file.
  void TruncateDatabase();

  // A new page number from the free-space maps, and a fresh buffer with an initialised header.
  void InternalAddPage(TABSPage& page) override;
  // Marks the page removed on disk (state 0x7FFFFFFF) and gives its number back to the maps.
  void InternalRemovePage(std::int32_t pageNo) override;
  bool InternalReadPage(TABSPage& page) override;
  void InternalWritePage(TABSPage& page) override;

  // Raw bytes of one page, header included; no cache and no encryption (a write drops the cached
  // copy of the page).
  void ReadPageRegion(void* buffer, std::int32_t pageNo, int offset, int count);
  void WritePageRegion(const void* buffer, std::int32_t pageNo, int offset, int count);
  // The page's state on disk; outside multi-user mode no other process can change it, so the
  // cached state given is answered without reading.
  std::int32_t InternalReadPageState(std::int32_t pageNo, std::int32_t cachedState);
  void InternalWritePageState(std::int32_t pageNo, std::int32_t pageState);

  bool LockFreeSpaceManager();
  bool UnlockFreeSpaceManager();
  bool LockTables();
  bool UnlockTables();
  // Nests: only the first lock takes the byte, only the matching last unlock releases it.
  bool LockDBHeader();
  bool UnlockDBHeader();
  bool LockLastObjectID();
  bool UnlockLastObjectID();
  bool LockPageByte(std::int32_t pageNo, int offset);
  bool UnlockPageByte(std::int32_t pageNo, int offset);
  bool IsPageByteLocked(std::int32_t pageNo, int offset);
  bool IsPageRegionLocked(std::int32_t pageNo, int offset, int count);

  std::int32_t GetNextObjectID(int tryCount, int delayMs);
  // The stored counter, unchanged.
  std::int32_t ReadLastObjectID();
  void InitObjectID(int tryCount, int delayMs);

  void ExtendFile(std::int32_t pageCount);
  void TruncateFile(std::int32_t pageCount);

  // Map pages are refused (30434), then the cache answers.
  TABSPage* GetPage(int sessionID, std::int32_t pageNo, int pageType,
                    bool synchronizeAllowed) override;
  void RemovePage(int sessionID, std::int32_t pageNo) override;
  // Outside multi-user mode nobody else changes pages. In multi-user mode a cached page is
  // trusted for a session only while the session works with the page's own table (its header
  // TableID) under the table state the page recorded for that session; otherwise it is
  // validated by its state on disk before use. Pages of other tables and system pages are
  // never trusted this way, since that table's state says nothing of their changes.
  bool IsPageCurrent(int sessionID, TABSPage& page) override;
  // Records the session's work-table state on a page of that table.
  void MarkPageCurrent(int sessionID, TABSPage& page) override;
  // The session layer's view of each session's work table; none until it is set, and then
  // every multi-user page use is validated on disk.
  void SetTablePagesCacheManager(TABSWorkTableStateSource* source) {
    FTablePagesCacheManager = source;
  }

  // Writes the session's page changes inside the header bracket: WriteChangesState 1 on disk
  // (flushed) before the first page is touched, State + 1 and WriteChangesState 2 after the
  // last one is flushed. What the batch overwrites is saved first in the rollback journal
  // (batch_journal.h), so that a batch cut short by a crash is undone at the next read-write
  // open, which still reports RepairNeeded. A batch that fails with an error is undone at once
  // when the file still takes writes, the session's changes dropped, and the error raised.
  void ApplyChanges(int sessionID) override;

  // The chain of the direct-access file at `startPageNo` as last walked, when the header (just
  // read under the header lock, as GetPageCount does) is clean at the State it was walked at;
  // otherwise nothing, and the chain is walked on disk.
  const TABSDirectChain* KnownDirectChain(std::int32_t startPageNo) const;
  // Records a chain walked after the header was read clean at `state`; kept only when the
  // header, read again now, is still clean at that State (no batch ran during the walk).
  void NoteDirectChain(std::int32_t startPageNo, std::int32_t state, TABSDirectChain chain);

  // Undoes another process's batch that died half way, before this one changes anything under
  // the header lock (which the caller holds). Nothing happens inside this manager's own batch,
  // on a read-only file, or when the header is clean.
  void RecoverInterruptedBatch();

  // Sets the header's interrupted-batch mark (WriteChangesState 1) or clears it, durably. Repair
  // clears it once the file is sound again: a batch cut short without its journal leaves the
  // mark with nothing to undo it, and only repair knows when the damage is mended.
  void SetInterruptedBatchMark(bool interrupted);

  // The cached header; ReadDBHeader and WriteDBHeader move it from and to the file.
  const TABSDBHeader& GetDBHeader() const { return FDBHeader; }
  TABSDBHeader& DBHeader() { return FDBHeader; }
  void ReadDBHeader();
  void WriteDBHeader();
  const TABSCryptoHeader& GetCryptoHeader() const { return FCryptoHeader; }
  const TABSPassword& GetPassword() const { return FPassword; }
  bool GetEncrypted() const { return FDBHeader.Encrypted != 0; }
  bool GetIsOpened() const { return FDatabaseFile.IsOpened(); }
  bool GetReadOnly() const { return FDatabaseFile.AccessMode() == amReadOnly; }
  std::int32_t GetPageCount() override;
  std::int32_t GetLastKnownPageCount() override { return FDBHeader.TotalPageCount; }
  std::uint64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
  std::uint64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }
  std::uint64_t PagePosition(std::int32_t pageNo) const;
  bool IsSystemPage(std::int32_t pageNo) const { return FLayout.IsSystemPage(pageNo); }
  TABSDatabaseFile& DatabaseFile() { return FDatabaseFile; }
  TABSDatabaseFreeSpaceManager& FreeSpaceManager() { return *FDatabaseFreeSpaceManager; }

 private:
  void RequireOpened(int errorCode) const;
  void ComputeOffsets(std::uint64_t headerOffset, int lockedBytesSize);
  void ReadCryptoHeader();
  bool IsFileReadOnly(const std::string& fileName, bool multiUser);
  // Opens the file for writing, shared or exclusive; false (and nothing open) when the file
  // may not be written or its first byte cannot be read.
  bool OpenForWriting(const std::string& fileName, bool exclusive);
  void LockDBHeaderOrRaise(int errorCode);
  void CheckGeometry() const;
  // After the header: checks the signature, geometry and password, reads the crypto header and
  // the locked bytes' size, and places the file's parts accordingly.
  void ReadFileLayout();
  void Synchronize(TABSPage& page) override;
  // After a batch failed half way (a full disk, an I/O error): undoes it at once while the file
  // still takes writes, and drops the session's changes as a rollback would; otherwise leaves
  // the journal for the next open.
  void UndoFailedBatch(int sessionID, const BatchJournalContent& first,
                       const std::vector<std::int32_t>& touched);
  // Saves a page's bytes in the journal before the running batch first overwrites them.
  void SaveBeforeImages(const std::vector<std::int32_t>& pageNos);
  // Undoes an interrupted batch from its journal, after the caller read the header under the
  // header lock it still holds; the pages its session added are given back once the free-space
  // manager exists.
  void RollBackInterruptedBatch();
  void ReleaseRolledBackPages();
  const ABSPageCipher* CipherFor(int algorithm);
  bool PageIsEncrypted(const TABSPage& page) const;
  // After an open: takes back the pages retained for this file when they still match it.
  // `opened` is the file's stamp taken as soon as it was open, before the open touched it.
  void AdoptRetainedPages(bool repairNeeded, const std::optional<TABSFileStamp>& opened);
  // Before a close: hands the clean cached pages to the retained pages when they match the file.
  void RetainCachedPages();
  // A batch is about to be written over a file at header State `state`.
  void NoteStateBeforeBatch(std::int32_t state);
  // This process's batch took the file from State `from` to the header's State, giving back
  // `removed`: the chains known at `from` hold on, but for any the batch unlinked.
  void CarryDirectChains(std::int32_t from, std::vector<std::int32_t> removed);

  TABSDatabaseFile FDatabaseFile;
  std::unique_ptr<TABSDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
  TABSDBHeader FDBHeader;
  TABSCryptoHeader FCryptoHeader;
  TABSPassword FPassword;
  TABSLockedBytes FLockedBytes;
  int FLockDBHeaderCount = 0;
  std::uint64_t FDBHeaderLockOffset = 0;  // the byte the held header lock is on
  bool FExclusive = false;
  TABSWorkTableStateSource* FTablePagesCacheManager = nullptr;
  FreeSpaceLayout FLayout;
  std::array<std::unique_ptr<ABSPageCipher>, kCryptoAlgorithmCount> FCiphers;
  BatchJournalWriter FJournal;
  std::uint64_t FBatchFileSize = 0;
  std::vector<std::int32_t> FRolledBackAddedPages;
  bool FRollbackPending = false;
  bool FRecovering = false;
  // The file as it was identified at open, and whether every cached page is known to equal it
  // at header State FPagesCurrentState (the condition for retaining them at close).
  std::optional<TABSFileIdentity> FFileIdentity;
  bool FPagesCurrent = false;
  std::int32_t FPagesCurrentState = 0;
  TABSDirectChains FDirectChains;

  std::uint64_t FOffsetToDBHeader = 0;
  std::uint64_t FOffsetToCryptoHeader = 0;
  std::uint64_t FOffsetToLockedBytes = 0;
  std::uint64_t FOffsetToLastObjectID = 0;
  std::uint64_t FOffsetToFirstPage = 0;
};

}  // namespace estampo
