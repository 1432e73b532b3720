/*
 * Keeps a database in one file: fixed areas first (database header, crypto header, locked bytes,
 * last object ID), then pages of PageSize bytes, with ComputeOffsets placing each area. Opening
 * finds the header and reads the layout under the header lock, then undoes any interrupted batch.
 * A commit in ApplyChanges journals before-images, marks the header in progress, writes the
 * session's pages, then raises State and marks it clean; RollBackInterruptedBatch and
 * ReleaseRolledBackPages undo a batch that stopped halfway. Pages still cached at close, and the
 * direct chains, are kept under the file's identity and taken back on a later open only if the
 * file's stamp, State, page size and crypto header all still match.
 */
#include "engine/storage/page/disk_page_manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/codec/crc32.h"
#include "engine/storage/file/retry_with_delay.h"
#include "platform/paths.h"
#include "platform/text_encoding.h"

namespace estampo {
namespace {

// Codes of raise sites that wrap a failed read or write of a fixed area.
constexpr int kHeaderReadError = 10463;
constexpr int kHeaderWriteError = 10464;
constexpr int kCryptoHeaderReadError = 10465;
constexpr int kCryptoHeaderWriteError = 10466;
constexpr int kLockedBytesReadError = 10467;
constexpr int kLockedBytesWriteError = 10468;
constexpr int kPageWriteError = 10469;
constexpr int kObjectIDReadError = 10472;
constexpr int kObjectIDWriteError = 10473;
constexpr int kRegionReadError = 10474;
constexpr int kRegionWriteError = 10475;
constexpr int kPageStateReadError = 10478;
constexpr int kPageStateWriteError = 10479;
constexpr int kInvalidPageSize = 10480;
constexpr int kInvalidExtentPageCount = 10481;
constexpr int kUnknownCryptoAlgorithm = 10482;

// The smallest page keeps room for the internal file header and the map bits.
constexpr int kMinimumPageSize = 64;
// Width of the random range a read-only open adds to the next object ID: offsets 0 to 9999.
constexpr int kReadOnlyObjectIDSpread = 10000;

// Each thread has its own generator, seeded once, so callers on different threads share no engine
// state and need no lock around it.
std::mt19937& RandomEngine() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return engine;
}

// Releases the header lock on every way out of a scope.
class HeaderLockGuard {
 public:
  // Takes no lock itself: it is built only after LockDBHeader or LockDBHeaderOrRaise succeeded,
  // and its destructor drops one level of the nested header lock.
  explicit HeaderLockGuard(TABSDiskPageManager& manager) : manager_(manager) {}
  ~HeaderLockGuard() { manager_.UnlockDBHeader(); }
  HeaderLockGuard(const HeaderLockGuard&) = delete;
  HeaderLockGuard& operator=(const HeaderLockGuard&) = delete;

 private:
  TABSDiskPageManager& manager_;
};

// A signature found in a damaged file, as readable text.
std::string SignatureForMessage(const TABSDBHeader& header) {
  std::string_view bytes = header.SignatureText();
  // Cuts at the first NUL so the padding stays out of the message; with no NUL, find gives npos
  // and the whole field is kept.
  bytes = bytes.substr(0, bytes.find('\0'));
  return Windows1252ToUtf8(bytes);
}

}  // namespace

// A destructor must not throw, so a failed close is swallowed here.
TABSDiskPageManager::~TABSDiskPageManager() {
  if (!GetIsOpened()) return;
  try {
    CloseDatabase();
  } catch (const EABSException&) {
    // The file is marked closed even when the system reports a failed close.
  }
}

void TABSDiskPageManager::RequireOpened(int errorCode) const {
  if (!GetIsOpened()) throw EABSException(errorCode, "Error - database file is not opened.");
}

// The fixed areas lie back to back from the header. With headerOffset 0 and locked-bytes size L,
// the crypto header starts at kDBHeaderSize, the locked bytes kCryptoHeaderSize further on, the
// last object ID L bytes after them, and page 0 kLastObjectIDSize beyond that. An open calls this
// up to three times, as the header offset and then L become known.
void TABSDiskPageManager::ComputeOffsets(std::uint64_t headerOffset, int lockedBytesSize) {
  FOffsetToDBHeader = headerOffset;
  FOffsetToCryptoHeader = headerOffset + kDBHeaderSize;
  FOffsetToLockedBytes = FOffsetToCryptoHeader + kCryptoHeaderSize;
  FOffsetToLastObjectID = FOffsetToLockedBytes + static_cast<std::uint64_t>(lockedBytesSize);
  FOffsetToFirstPage = FOffsetToLastObjectID + kLastObjectIDSize;
}

void TABSDiskPageManager::CreateAndOpenDatabase(const std::string& databaseFileName,
                                                const TABSPassword& password, int pageSize,
                                                int extentPageCount) {
  if (GetIsOpened()) {
    throw EABSException(10461, "Error - database file %s is in use.", {databaseFileName});
  }
  // The page size is stored in a 16-bit header field, so it must lie in 64..65535; the extent page
  // count has the same upper bound.
  if (pageSize < kMinimumPageSize || pageSize > 0xFFFF) {
    throw EABSException(kInvalidPageSize, "Invalid page size = %d", {pageSize});
  }
  if (extentPageCount < 1 || extentPageCount > 0xFFFF) {
    throw EABSException(kInvalidExtentPageCount, "Invalid extent page count = %d",
                        {extentPageCount});
  }
  if (!password.Password.empty() && !IsValidCryptoAlgorithm(password.CryptoAlgorithm)) {
    throw EABSException(kUnknownCryptoAlgorithm, "Unknown crypto algorithm: %d",
                        {int{password.CryptoAlgorithm}});
  }
  // Set first, since FreeSpaceLayout below is derived from FPageDataSize.
  SetPageGeometry(static_cast<std::uint16_t>(pageSize));
  FPassword = password;
  FDatabaseFile.CreateAndOpenFile(databaseFileName);
  ::unlink(BatchJournalFileName(databaseFileName).c_str());  // a journal of the file replaced
  // On any failure CloseDatabase clears all state and closes the handle; the partly written file
  // stays on disk.
  try {
    ComputeOffsets(0, kLockedBytesSize);
    FDBHeader = InitDBHeader();
    FDBHeader.PageSize = static_cast<std::uint16_t>(pageSize);
    FDBHeader.PageCountInExtent = static_cast<std::uint16_t>(extentPageCount);
    FDBHeader.Encrypted = password.Password.empty() ? 0 : 0xFF;
    FCryptoHeader = TABSCryptoHeader{};
    if (GetEncrypted()) {
      FCryptoHeader.CryptoAlgorithm = password.CryptoAlgorithm;
      // The control block is random bytes. Their CRC is stored in plain form and the block is then
      // encrypted in place, so an open proves its password by decrypting the block and matching
      // that CRC.
      std::uniform_int_distribution<int> byte(0, 255);
      for (auto& b : FCryptoHeader.ControlBlock)
        b = static_cast<std::uint8_t>(byte(RandomEngine()));
      FCryptoHeader.ControlBlockCRC =
          ABSCrc32(FCryptoHeader.ControlBlock.data(), kControlBlockSize);
      EncryptBuffer(password.CryptoAlgorithm, FCryptoHeader.ControlBlock.data(), kControlBlockSize,
                    password.Password);
    }
    FLockedBytes = TABSLockedBytes{};
    FLayout = FreeSpaceLayout(FPageDataSize, extentPageCount);
    FCiphers = {};
    WriteDBHeader();
    const auto crypto = FCryptoHeader.Encode();
    FDatabaseFile.WriteBuffer(crypto.data(), crypto.size(), FOffsetToCryptoHeader,
                              kCryptoHeaderWriteError);
    const auto locked = FLockedBytes.Encode();
    FDatabaseFile.WriteBuffer(locked.data(), locked.size(), FOffsetToLockedBytes,
                              kLockedBytesWriteError);
    // The creating handle keeps the file to itself.
    FExclusive = true;
    // Sets the object ID counter to zero, trying for its lock up to 5 times 100 ms apart.
    InitObjectID(5, 100);
    FDatabaseFreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(*this);
    // repairNeeded is false here: pages retained under this file identity are adopted only if
    // every check in AdoptRetainedPages passes.
    AdoptRetainedPages(false, StampOfDescriptor(FDatabaseFile.Handle()));
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

// True when the file cannot be written: access refuses write permission, the read-write open
// throws, or the first byte cannot be read back.
bool TABSDiskPageManager::IsFileReadOnly(const std::string& fileName, bool multiUser) {
  if (::access(fileName.c_str(), W_OK) != 0) return true;
  // Nothing is written back: here a file that may not be written (permissions, a read-only
  // mount, an immutable file) already refuses an open for writing, and a write would change
  // the file's modification time, by which other processes tell that their retained pages
  // may be stale.
  try {
    TABSDatabaseFile probe;
    probe.OpenFile(fileName, amReadWrite, multiUser ? smShareDenyNone : smExclusive);
    std::uint8_t first = 0;
    const bool ok = probe.ReadBuffer(&first, 1, 0);
    probe.CloseFile();
    // An empty file gives a failed read and so counts as read-only.
    return !ok;
  } catch (const EABSException&) {
    return true;
  }
}

// Returns true with FDatabaseFile open for reading and writing. Returns false with it closed, so
// the caller can reopen the file read-only.
bool TABSDiskPageManager::OpenForWriting(const std::string& fileName, bool exclusive) {
  try {
    FDatabaseFile.OpenFile(fileName, amReadWrite, exclusive ? smExclusive : smShareDenyNone);
  } catch (const EABSException&) {
    // A file that may not be written is opened read-only; any other refusal (a file in use,
    // a missing file) is raised.
    if (!FileExists(fileName) || !IsFileReadOnly(fileName, true)) throw;
    return false;
  }
  std::uint8_t first = 0;
  if (FDatabaseFile.ReadBuffer(&first, 1, 0)) return true;
  // An empty file is treated as read-only, the same verdict IsFileReadOnly gives it.
  FDatabaseFile.CloseFile();  // an empty file, as the probe would have found it
  return false;
}

void TABSDiskPageManager::LockDBHeaderOrRaise(int errorCode) {
  // Tries up to kHeaderLockTries times, kHeaderLockDelayMs apart, before raising errorCode.
  if (!RetryWithDelay(kHeaderLockTries, kHeaderLockDelayMs, [this] { return LockDBHeader(); })) {
    throw EABSException(errorCode, "Database is locked");
  }
}

void TABSDiskPageManager::CheckGeometry() const {
  // LastUsedPageNo may be as low as -1; any header with geometry below these bounds is refused
  // before offsets or truncation counts are derived from it.
  if (FDBHeader.PageSize < kMinimumPageSize || FDBHeader.PageCountInExtent < 1 ||
      FDBHeader.TotalPageCount < 0 || FDBHeader.LastUsedPageNo < -1) {
    throw EABSException(20237, "Invalid database format");
  }
}

// readOnly and multiUser are in/out: readOnly is turned on when the file cannot be written, and
// multiUser is turned off by an exclusive open. repairNeeded reports an unclean header or a
// version below kMinimumSoundVersion.
void TABSDiskPageManager::OpenDatabase(const std::string& databaseFileName, TABSPassword& password,
                                       bool& readOnly, bool& repairNeeded, bool exclusive,
                                       bool& multiUser) {
  if (GetIsOpened()) {
    throw EABSException(10462, "Error - database file %s is in use.", {databaseFileName});
  }
  FPassword = password;
  // A single-user open probes exclusively: a file another handle has open is used read-only.
  // Multi-user and exclusive opens (an exclusive one must fail on a file in use instead of
  // quietly becoming a shared read-only open) need no probe of their own: their open for
  // writing is the test.
  if (!readOnly && !multiUser && !exclusive && FileExists(databaseFileName)) {
    readOnly = IsFileReadOnly(databaseFileName, false);
  }
  // An exclusive open is always single-user.
  if (exclusive) multiUser = false;
  FMultiUser = multiUser;
  if (!readOnly) readOnly = !OpenForWriting(databaseFileName, exclusive);
  FExclusive = exclusive && !readOnly;
  // A read-only handle always shares the file, whatever mode was asked for.
  if (readOnly) FDatabaseFile.OpenFile(databaseFileName, amReadOnly, smShareDenyNone);
  try {
    // Nothing has touched the file yet: a change since this process closed it shows here.
    const std::optional<TABSFileStamp> opened = StampOfDescriptor(FDatabaseFile.Handle());
    // Assumes the header at offset 0 so that the header lock byte can be taken before the
    // signature has been searched for.
    ComputeOffsets(0, kLockedBytesSize);
    {
      // One header-lock round reads the header and undoes a batch a crash interrupted.
      LockDBHeaderOrRaise(20230);
      HeaderLockGuard guard(*this);
      // Offsets move to the found header, still with the default locked-bytes size until
      // ReadFileLayout reads the real one.
      ComputeOffsets(FDatabaseFile.FindSignature(), kLockedBytesSize);
      ReadDBHeader();
      repairNeeded = FDBHeader.WriteChangesState != kWriteChangesClean ||
                     FDBHeader.Version < kMinimumSoundVersion;
      ReadFileLayout();
      if (!readOnly) {
        // The header sits further in than first assumed: its lock byte moved with it.
        if (FOffsetToLockedBytes + kDBHeaderByteOffset != FDBHeaderLockOffset) {
          // The lock held is at the offset that was first assumed; it is released there and taken
          // again at the real offset. The header is read again because a writer that held the real
          // lock may have changed it meanwhile.
          UnlockDBHeader();
          LockDBHeaderOrRaise(20230);
          ReadDBHeader();
        }
        // Only a writable open undoes a batch; a read-only one leaves the file and its journal as
        // they are.
        RollBackInterruptedBatch();
      }
    }
    // Built after the layout is final and any rollback is done, so that it reads the restored map
    // pages.
    FDatabaseFreeSpaceManager = std::make_unique<TABSDatabaseFreeSpaceManager>(*this);
    // Runs after the header lock scope ends and needs the free-space manager just built to free
    // the pages the undone batch had added.
    ReleaseRolledBackPages();
    AdoptRetainedPages(repairNeeded, opened);
  } catch (...) {
    CloseDatabase();
    throw;
  }
  // Hands the caller the password with the crypto algorithm read from the file.
  password = FPassword;
}

void TABSDiskPageManager::ReadFileLayout() {
  if (!FDBHeader.HasSignature()) {
    throw EABSException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                        {SignatureForMessage(FDBHeader), kDatabaseSignature});
  }
  CheckGeometry();
  SetPageGeometry(FDBHeader.PageSize);
  ReadCryptoHeader();
  // The password is right only if the stored control block decrypts and its CRC matches the one
  // stored at creation; otherwise the open fails.
  if (GetEncrypted()) {
    FPassword.CryptoAlgorithm = static_cast<TABSCryptoAlgorithm>(FCryptoHeader.CryptoAlgorithm);
    auto block = FCryptoHeader.ControlBlock;
    if (!DecryptBuffer(FCryptoHeader.CryptoAlgorithm, block.data(), block.size(),
                       FPassword.Password) ||
        ABSCrc32(block.data(), block.size()) != FCryptoHeader.ControlBlockCRC) {
      throw EABSException(30445, "Cannot open database - incorrect password");
    }
  }
  // The crypto header's recorded size must equal the fixed area size, or the locked bytes would
  // not start where they are read.
  if (FOffsetToCryptoHeader + static_cast<std::uint64_t>(FCryptoHeader.CryptoHeaderSize) !=
      FOffsetToLockedBytes) {
    throw EABSException(20237, "Invalid database format");
  }
  std::uint8_t lockedSize[2];
  // The locked-bytes area begins with its own size as a little-endian int16.
  FDatabaseFile.ReadBuffer(lockedSize, 2, FOffsetToLockedBytes, kLockedBytesReadError);
  FLockedBytes.LockedByteSize = LoadLE<std::int16_t>(lockedSize);
  // The area must reach past the header lock byte at kDBHeaderByteOffset.
  if (FLockedBytes.LockedByteSize <= kDBHeaderByteOffset) {
    throw EABSException(20237, "Invalid database format");
  }
  // The last object ID and page 0 shift to match the real locked-bytes size.
  ComputeOffsets(FOffsetToDBHeader, FLockedBytes.LockedByteSize);
  FLayout = FreeSpaceLayout(FPageDataSize, FDBHeader.PageCountInExtent);
  FCiphers = {};
}

void TABSDiskPageManager::CloseDatabase() {
  // Must run first, while the handle is open and FDirectChains still holds the chains it moves
  // into the retained set.
  RetainCachedPages();
  FPagesCurrent = false;
  FDirectChains.clear();
  FFileIdentity.reset();
  ClearCache();
  FDatabaseFreeSpaceManager.reset();
  // Zeroing the count lets a HeaderLockGuard that is still alive at close return from
  // UnlockDBHeader without touching the file.
  FLockDBHeaderCount = 0;
  FCiphers = {};
  if (FDatabaseFile.IsOpened()) FDatabaseFile.CloseFile();
}

void TABSDiskPageManager::AdoptRetainedPages(bool repairNeeded,
                                             const std::optional<TABSFileStamp>& opened) {
  if (opened) FFileIdentity = opened->Identity;
  // A clean header read under the header lock: the pages read from now on are committed ones.
  FPagesCurrent = opened.has_value() && !repairNeeded;
  FPagesCurrentState = FDBHeader.State;
  if (!opened) return;
  std::optional<TABSRetainedPageSet> kept = TakeRetainedPages(opened->Identity);
  // Any difference drops the retained set, which has already been taken. For example, if another
  // process committed while the file was closed, the State no longer matches and everything is
  // read afresh.
  if (!kept || !FPagesCurrent || kept->ClosedAs != *opened || kept->State != FDBHeader.State ||
      kept->PageSize != FPageSize || kept->CryptoHeader != FCryptoHeader.Encode()) {
    return;
  }
  AdoptSharedPages(std::move(kept->Pages));
  FDirectChains = std::move(kept->Chains);
}

void TABSDiskPageManager::RetainCachedPages() {
  std::lock_guard guard(FCSect);
  // Nothing is kept unless the cached pages are known current, the open recorded an identity, and
  // the handle is open with no critical error.
  if (!FPagesCurrent || !FFileIdentity || !FDatabaseFile.IsOpened() ||
      FDatabaseFile.WasCriticalError()) {
    return;
  }
  const std::optional<TABSFileStamp> closing = StampOfDescriptor(FDatabaseFile.Handle());
  // A file replaced under the same path has another identity, and its pages are not filed under
  // the old one.
  if (!closing || closing->Identity != *FFileIdentity) return;
  TABSRetainedPageSet kept;
  kept.ClosedAs = *closing;
  kept.State = FPagesCurrentState;
  kept.CryptoHeader = FCryptoHeader.Encode();
  kept.PageSize = FPageSize;
  // Only clean shared pages are kept; the session's uncommitted changes never are.
  kept.Pages = TakeCleanSharedPages();
  kept.Chains = std::move(FDirectChains);
  RetainPages(std::move(kept));
}

// Compares against the header as last read here, without reading it again. Returns a chain only
// while that header is clean and shows the same State the chain was walked at.
const TABSDirectChain* TABSDiskPageManager::KnownDirectChain(std::int32_t startPageNo) const {
  const auto it = FDirectChains.find(startPageNo);
  if (it == FDirectChains.end() || FDBHeader.WriteChangesState != kWriteChangesClean ||
      it->second.State != FDBHeader.State) {
    return nullptr;
  }
  return &it->second;
}

void TABSDiskPageManager::NoteDirectChain(std::int32_t startPageNo, std::int32_t state,
                                          TABSDirectChain chain) {
  // Reads the header again under the header lock, so a commit made since the walk shows as a new
  // State and the chain is not recorded.
  GetPageCount();  // the header as it is now
  if (FDBHeader.WriteChangesState != kWriteChangesClean || FDBHeader.State != state) return;
  chain.State = state;
  FDirectChains[startPageNo] = std::move(chain);
}

// Called after this process's own commit moved the header from State `from` to FDBHeader.State.
// Example: from 7, now 8, removed {12, 40}. A chain walked at 7 over {3, 12} is dropped, one at 7
// over {5, 6} is restamped 8, and one at 6 is dropped.
void TABSDiskPageManager::CarryDirectChains(std::int32_t from, std::vector<std::int32_t> removed) {
  // Sorted so that each page can be checked with a binary search.
  std::sort(removed.begin(), removed.end());
  std::erase_if(FDirectChains, [&](const auto& entry) {
    const TABSDirectChain& chain = entry.second;
    return chain.State != from ||
           std::any_of(chain.Pages.begin(), chain.Pages.end(), [&](std::int32_t pageNo) {
             return std::binary_search(removed.begin(), removed.end(), pageNo);
           });
  });
  for (auto& [start, chain] : FDirectChains) chain.State = FDBHeader.State;
}

void TABSDiskPageManager::NoteStateBeforeBatch(std::int32_t state) {
  // Another process committed since the pages were last known current: some may be stale.
  if (state != FPagesCurrentState) FPagesCurrent = false;
}

// Undoes any interrupted batch first so that the counts come from the restored header, then cuts
// the trailing unused pages. Example: TotalPageCount 100 and LastUsedPageNo 79 cut 20 pages.
void TABSDiskPageManager::TruncateDatabase() {
  RequireOpened(10459);
  LockDBHeaderOrRaise(20230);
  HeaderLockGuard guard(*this);
  RecoverInterruptedBatch();
  ReadDBHeader();
  TruncateFile(FDBHeader.TotalPageCount - FDBHeader.LastUsedPageNo - 1);
}

void TABSDiskPageManager::ReadDBHeader() {
  RequireOpened(10460);
  TABSDBHeader::Bytes bytes;
  FDatabaseFile.ReadBuffer(bytes.data(), bytes.size(), FOffsetToDBHeader, kHeaderReadError);
  FDBHeader = TABSDBHeader::Decode(bytes.data());
}

void TABSDiskPageManager::WriteDBHeader() {
  RequireOpened(10459);
  const auto bytes = FDBHeader.Encode();
  FDatabaseFile.WriteBuffer(bytes.data(), bytes.size(), FOffsetToDBHeader, kHeaderWriteError);
}

void TABSDiskPageManager::ReadCryptoHeader() {
  RequireOpened(30436);
  TABSCryptoHeader::Bytes bytes;
  FDatabaseFile.ReadBuffer(bytes.data(), bytes.size(), FOffsetToCryptoHeader,
                           kCryptoHeaderReadError);
  FCryptoHeader = TABSCryptoHeader::Decode(bytes.data());
}

// Example: with page 0 at offset F and 4096-byte pages, page 3 starts at F + 12288. A negative
// page number throws.
std::uint64_t TABSDiskPageManager::PagePosition(std::int32_t pageNo) const {
  if (pageNo < 0) throw EABSException(10471, "Invalid PageNo = %d", {pageNo});
  return FOffsetToFirstPage + static_cast<std::uint64_t>(pageNo) * FPageSize;
}

// One cipher per algorithm is built the first time it is needed, with the current password, and
// reused until FCiphers is cleared by close or a layout read. An invalid algorithm gets nullptr.
const ABSPageCipher* TABSDiskPageManager::CipherFor(int algorithm) {
  if (!IsValidCryptoAlgorithm(algorithm)) return nullptr;
  auto& cipher = FCiphers[static_cast<std::size_t>(algorithm)];
  if (!cipher) {
    cipher = std::make_unique<ABSPageCipher>(static_cast<TABSCryptoAlgorithm>(algorithm),
                                             FPassword.Password);
  }
  return cipher.get();
}

bool TABSDiskPageManager::PageIsEncrypted(const TABSPage& page) const {
  // System pages are never encrypted.
  return GetEncrypted() && page.FEncryptionEnabled && !IsSystemPage(page.FPageNo);
}

void TABSDiskPageManager::InternalAddPage(TABSPage& page) {
  RequireOpened(10460);
  page.FPageNo = FDatabaseFreeSpaceManager->GetPage();
  page.AllocPageBuffer(FPageSize);
}

void TABSDiskPageManager::InternalRemovePage(std::int32_t pageNo) {
  RequireOpened(10460);
  // The removed state goes to the file before the page is freed, so another process's Synchronize
  // sees the page as removed.
  InternalWritePageState(pageNo, kRemovedPageState);
  FDatabaseFreeSpaceManager->FreePage(pageNo);
}

bool TABSDiskPageManager::InternalReadPage(TABSPage& page) {
  if (page.PageBuffer().size() != FPageSize) page.AllocPageBuffer(FPageSize);
  // A short read marks the page removed and reports failure, which Synchronize turns into an
  // error.
  if (!FDatabaseFile.ReadBuffer(page.PageBuffer().data(), FPageSize, PagePosition(page.FPageNo))) {
    page.SetPageState(kRemovedPageState);
    return false;
  }
  if (PageIsEncrypted(page)) {
    const ABSPageCipher* cipher = CipherFor(page.CryptoAlgorithm());
    // An unknown algorithm in the page header leaves the data encrypted, and the read then fails
    // the check unless CRC errors are ignored.
    if (cipher) cipher->Decrypt(page.Data(), page.DataSize());
    if (!FIgnoreCRCErrors && (!cipher || ABSCrc32(page.Data(), page.DataSize()) != page.Crc())) {
      throw EABSException(30446, "Decrypt page error. Check CRC failed. PageNo: %d",
                          {page.FPageNo});
    }
  }
  page.FReloaded = true;
  return true;
}

void TABSDiskPageManager::InternalWritePage(TABSPage& page) {
  // A grown (or missing) buffer does not fit a file page: writing its first PageSize bytes
  // would store a CRC of data that is not there.
  if (page.PageBuffer().size() != FPageSize) {
    throw std::logic_error("page " + std::to_string(page.FPageNo) +
                           " has no buffer of the page size to write");
  }
  const std::uint64_t position = PagePosition(page.FPageNo);
  // The free-space manager is told when a map page is written.
  if (FDatabaseFreeSpaceManager && IsSystemPage(page.FPageNo))
    FDatabaseFreeSpaceManager->NoteMapPageWritten(page);
  // The before-image is saved before any byte of the page changes.
  SaveBeforeImages({page.FPageNo});
  // The page state moves on with every write, so other processes that compare it in Synchronize
  // see the change.
  page.SetPageState(NextPageState(page.PageState()));
  if (!PageIsEncrypted(page)) {
    FDatabaseFile.WriteBuffer(page.PageBuffer().data(), FPageSize, position, kPageWriteError);
    return;
  }
  // The cached page stays plain: the encrypted form is built in a scratch copy.
  page.SetCryptoAlgorithm(FPassword.CryptoAlgorithm);
  page.SetCrc(ABSCrc32(page.Data(), page.DataSize()));
  TABSByteBuffer encrypted(page.PageBuffer().begin(), page.PageBuffer().end());
  // The page header stays plain, so the algorithm and CRC can be read before decrypting.
  CipherFor(FPassword.CryptoAlgorithm)
      ->Encrypt(encrypted.data() + kPageHeaderSize, encrypted.size() - kPageHeaderSize);
  FDatabaseFile.WriteBuffer(encrypted.data(), FPageSize, position, kPageWriteError);
}

void TABSDiskPageManager::ReadPageRegion(void* buffer, std::int32_t pageNo, int offset, int count) {
  // The message reports the end offset, offset + count, against the page size.
  if (offset < 0 || count < 0 || offset + count > FPageSize) {
    throw EABSException(10476, "Error - invalid page offset = %d, page size = %d",
                        {offset + count, FPageSize});
  }
  FDatabaseFile.ReadBuffer(buffer, static_cast<std::size_t>(count),
                           PagePosition(pageNo) + static_cast<std::uint64_t>(offset),
                           kRegionReadError);
}

void TABSDiskPageManager::WritePageRegion(const void* buffer, std::int32_t pageNo, int offset,
                                          int count) {
  if (offset < 0 || count < 0 || offset + count > FPageSize) {
    throw EABSException(10477, "Error - invalid page offset = %d, page size = %d",
                        {offset + count, FPageSize});
  }
  if (FDatabaseFreeSpaceManager && IsSystemPage(pageNo))
    FDatabaseFreeSpaceManager->ForgetMapPages();
  SaveBeforeImages({pageNo});
  FDatabaseFile.WriteBuffer(buffer, static_cast<std::size_t>(count),
                            PagePosition(pageNo) + static_cast<std::uint64_t>(offset),
                            kRegionWriteError);
  // A cached copy no longer matches the file.
  std::lock_guard guard(FCSect);
  DropSharedCopy(pageNo, false);
}

std::int32_t TABSDiskPageManager::InternalReadPageState(std::int32_t pageNo,
                                                        std::int32_t cachedState) {
  // In single-user mode no other process writes the file, so the cached state is returned with no
  // read.
  if (!FMultiUser) return cachedState;
  std::uint8_t bytes[4];
  // The page state is the little-endian int32 at byte 4 of the page.
  FDatabaseFile.ReadBuffer(bytes, 4, PagePosition(pageNo) + 4, kPageStateReadError);
  return LoadLE<std::int32_t>(bytes);
}

void TABSDiskPageManager::InternalWritePageState(std::int32_t pageNo, std::int32_t pageState) {
  SaveBeforeImages({pageNo});
  std::uint8_t bytes[4];
  StoreLE(bytes, pageState);
  FDatabaseFile.WriteBuffer(bytes, 4, PagePosition(pageNo) + 4, kPageStateWriteError);
}

bool TABSDiskPageManager::LockFreeSpaceManager() {
  RequireOpened(30437);
  // Each of these guards one fixed byte inside the locked-bytes area; the result says whether the
  // byte lock was taken or released.
  return FDatabaseFile.LockByte(FOffsetToLockedBytes + kFSMByteOffset);
}

bool TABSDiskPageManager::UnlockFreeSpaceManager() {
  RequireOpened(30437);
  return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + kFSMByteOffset);
}

bool TABSDiskPageManager::LockTables() {
  RequireOpened(30441);
  return FDatabaseFile.LockByte(FOffsetToLockedBytes + kTablesByteOffset);
}

bool TABSDiskPageManager::UnlockTables() {
  RequireOpened(30441);
  return FDatabaseFile.UnlockByte(FOffsetToLockedBytes + kTablesByteOffset);
}

bool TABSDiskPageManager::LockDBHeader() {
  RequireOpened(30443);
  // The header lock nests: only the first call locks the byte, and it records the offset so the
  // matching unlock releases that same byte even if the offsets are recomputed in between.
  if (FLockDBHeaderCount > 0) {
    ++FLockDBHeaderCount;
    return true;
  }
  const std::uint64_t offset = FOffsetToLockedBytes + kDBHeaderByteOffset;
  if (!FDatabaseFile.LockByte(offset)) return false;
  FDBHeaderLockOffset = offset;
  FLockDBHeaderCount = 1;
  return true;
}

bool TABSDiskPageManager::UnlockDBHeader() {
  // Closing forgets the header lock, so a guard that outlives the file raises nothing here.
  if (FLockDBHeaderCount == 0) return false;
  RequireOpened(30443);
  if (--FLockDBHeaderCount > 0) return true;
  // The byte is unlocked only when the count returns to zero.
  return FDatabaseFile.UnlockByte(FDBHeaderLockOffset);
}

bool TABSDiskPageManager::LockLastObjectID() {
  // Unlike the other locks, these do not check that the file is open.
  return FDatabaseFile.LockByte(FOffsetToLastObjectID);
}

bool TABSDiskPageManager::UnlockLastObjectID() {
  return FDatabaseFile.UnlockByte(FOffsetToLastObjectID);
}

bool TABSDiskPageManager::LockPageByte(std::int32_t pageNo, int offset) {
  return FDatabaseFile.LockByte(PagePosition(pageNo) + static_cast<std::uint64_t>(offset));
}

bool TABSDiskPageManager::UnlockPageByte(std::int32_t pageNo, int offset) {
  return FDatabaseFile.UnlockByte(PagePosition(pageNo) + static_cast<std::uint64_t>(offset));
}

bool TABSDiskPageManager::IsPageByteLocked(std::int32_t pageNo, int offset) {
  return FDatabaseFile.IsByteLocked(PagePosition(pageNo) + static_cast<std::uint64_t>(offset));
}

bool TABSDiskPageManager::IsPageRegionLocked(std::int32_t pageNo, int offset, int count) {
  return FDatabaseFile.IsRegionLocked(PagePosition(pageNo) + static_cast<std::uint64_t>(offset),
                                      static_cast<std::uint64_t>(count));
}

// Under the lock on the last-ID field, reads the stored ID as unsigned and adds one with
// wraparound. Example: stored 41; a writable open stores and returns 42, while a read-only open
// returns a value from 42 to 10041 and leaves 41 on disk.
std::int32_t TABSDiskPageManager::GetNextObjectID(int tryCount, int delayMs) {
  RequireOpened(30399);
  if (!RetryWithDelay(tryCount, delayMs, [this] { return LockLastObjectID(); })) {
    throw EABSException(30401, "Cannot get NextObjectID. File area is Locked.");
  }
  // Releases the last-ID lock on every way out, including a throwing read or write.
  struct Unlock {
    TABSDiskPageManager& manager;
    ~Unlock() { manager.UnlockLastObjectID(); }
  } unlock{*this};
  std::uint8_t bytes[4];
  FDatabaseFile.ReadBuffer(bytes, 4, FOffsetToLastObjectID, kObjectIDReadError);
  const auto next = static_cast<std::int32_t>(LoadLE<std::uint32_t>(bytes) + 1u);
  if (GetReadOnly()) {
    // Nothing may be written: spread readers apart so that their IDs rarely meet.
    std::uniform_int_distribution<int> spread(0, kReadOnlyObjectIDSpread - 1);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(next) +
                                     static_cast<std::uint32_t>(spread(RandomEngine())));
  }
  StoreLE(bytes, next);
  FDatabaseFile.WriteBuffer(bytes, 4, FOffsetToLastObjectID, kObjectIDWriteError);
  return next;
}

std::int32_t TABSDiskPageManager::ReadLastObjectID() {
  RequireOpened(30399);
  std::uint8_t bytes[4];
  FDatabaseFile.ReadBuffer(bytes, 4, FOffsetToLastObjectID, kObjectIDReadError);
  return LoadLE<std::int32_t>(bytes);
}

// Sets the stored last ID to zero; a read-only open does nothing.
void TABSDiskPageManager::InitObjectID(int tryCount, int delayMs) {
  RequireOpened(30399);
  if (GetReadOnly()) return;
  if (!RetryWithDelay(tryCount, delayMs, [this] { return LockLastObjectID(); })) {
    throw EABSException(30401, "Cannot get NextObjectID. File area is Locked.");
  }
  struct Unlock {
    TABSDiskPageManager& manager;
    ~Unlock() { manager.UnlockLastObjectID(); }
  } unlock{*this};
  const std::uint8_t zero[4] = {};
  FDatabaseFile.WriteBuffer(zero, 4, FOffsetToLastObjectID, kObjectIDWriteError);
}

// Grows the file by whole pages; the new total is changed only in the in-memory header and is
// written by whichever later step writes it.
void TABSDiskPageManager::ExtendFile(std::int32_t pageCount) {
  if (pageCount < 1) return;
  const std::uint64_t size = FDatabaseFile.GetSize();
  FDatabaseFile.SetSize(size + static_cast<std::uint64_t>(pageCount) * FPageSize);
  FDBHeader.TotalPageCount += pageCount;
}

void TABSDiskPageManager::TruncateFile(std::int32_t pageCount) {
  // Does nothing for a count below one or above the total. The file size is clamped at zero, and
  // the header is written at once.
  if (pageCount < 1 || FDBHeader.TotalPageCount - pageCount < 0) return;
  const std::uint64_t size = FDatabaseFile.GetSize();
  const std::uint64_t cut = static_cast<std::uint64_t>(pageCount) * FPageSize;
  FDBHeader.TotalPageCount -= pageCount;
  FDatabaseFile.SetSize(size > cut ? size - cut : 0);
  WriteDBHeader();
}

TABSPage* TABSDiskPageManager::GetPage(int sessionID, std::int32_t pageNo, int pageType,
                                       bool synchronizeAllowed) {
  // The number is checked against the free-space manager's system pages before the base class
  // fetches or removes the page.
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
  return TABSPageManager::GetPage(sessionID, pageNo, pageType, synchronizeAllowed);
}

void TABSDiskPageManager::RemovePage(int sessionID, std::int32_t pageNo) {
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->CheckPageNoForSystemPages(pageNo);
  TABSPageManager::RemovePage(sessionID, pageNo);
}

// In single-user mode every cached page is current. Otherwise the page must belong to the
// session's work table, and its recorded table state must equal that table's work state.
bool TABSDiskPageManager::IsPageCurrent(int sessionID, TABSPage& page) {
  if (!FMultiUser) return true;
  std::int32_t tableID = 0;
  std::int32_t workState = 0;
  std::int32_t recorded = 0;
  return FTablePagesCacheManager != nullptr &&
         FTablePagesCacheManager->GetWorkTableState(sessionID, tableID, workState) &&
         page.TableID() == tableID && page.GetTableState(sessionID, recorded) &&
         recorded == workState;
}

// Records the work state only for a page of the session's work table, which is what IsPageCurrent
// later checks.
void TABSDiskPageManager::MarkPageCurrent(int sessionID, TABSPage& page) {
  std::int32_t tableID = 0;
  std::int32_t workState = 0;
  if (FTablePagesCacheManager != nullptr &&
      FTablePagesCacheManager->GetWorkTableState(sessionID, tableID, workState) &&
      page.TableID() == tableID) {
    page.SetTableState(sessionID, workState);
  }
}

// Reads the page again only when its state on disk differs from the cached one; in single-user
// mode InternalReadPageState returns the cached state, so nothing is read.
void TABSDiskPageManager::Synchronize(TABSPage& page) {
  const std::int32_t onDisk = InternalReadPageState(page.FPageNo, page.PageState());
  if (onDisk == page.PageState()) return;
  if (onDisk == kRemovedPageState) {
    page.SetPageState(kRemovedPageState);  // removed by another process: seen as removed
    return;
  }
  if (!InternalReadPage(page)) {
    throw EABSException(20299, "Error reading database file page. Page No: %d, type %d",
                        {page.FPageNo, int{page.PageType()}});
  }
}

// Does nothing outside a journaled batch. Each page is saved at most once per batch.
void TABSDiskPageManager::SaveBeforeImages(const std::vector<std::int32_t>& pageNos) {
  if (!FJournal.Active()) return;
  // A large batch (a long blob) is saved a group at a time, so that its before-images never
  // lie in memory all together.
  constexpr std::size_t kImagesPerGroup = 256;
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> images;
  for (const std::int32_t pageNo : pageNos) {
    // Pages past the size the file had when the batch began vanish with the size restore.
    if (FJournal.IsSaved(pageNo) || PagePosition(pageNo) + FPageSize > FBatchFileSize) continue;
    std::vector<std::uint8_t> image(FPageSize);
    FDatabaseFile.ReadBuffer(image.data(), FPageSize, PagePosition(pageNo), kRegionReadError);
    images.emplace_back(pageNo, std::move(image));
    if (images.size() == kImagesPerGroup) {
      FJournal.SavePages(images);
      images.clear();
    }
  }
  // Saves whatever is left after the last full group; this may be an empty list.
  FJournal.SavePages(images);
}

void TABSDiskPageManager::RollBackInterruptedBatch() {
  // Must be called with the header lock held.
  assert(FLockDBHeaderCount > 0);
  const std::string journalName = BatchJournalFileName(FDatabaseFile.FileName());
  if (FDBHeader.WriteChangesState == kWriteChangesClean) {
    ::unlink(journalName.c_str());  // what a finished batch may have left
    return;
  }
  const auto journal = ReadBatchJournal(journalName, FPageSize);
  // A missing journal, or one written at a State other than the header's, is not applied.
  if (!journal || journal->state != FDBHeader.State) return;
  // The images put back include map pages.
  if (FDatabaseFreeSpaceManager) FDatabaseFreeSpaceManager->ForgetMapPages();
  // The size is restored first, then every saved page, then the header, and all of it is flushed
  // before the header is read back.
  FDatabaseFile.SetSize(journal->fileSize);
  for (const auto& [pageNo, image] : journal->pages) {
    FDatabaseFile.WriteBuffer(image.data(), image.size(), PagePosition(pageNo), kPageWriteError);
  }
  FDatabaseFile.WriteBuffer(journal->header.data(), journal->header.size(), FOffsetToDBHeader,
                            kHeaderWriteError);
  FDatabaseFile.FlushFileBuffers();
  ReadDBHeader();
  // The pages the batch added are freed later, by ReleaseRolledBackPages, once a free-space
  // manager exists.
  FRolledBackAddedPages = journal->addedPages;
  FRollbackPending = true;
  FPagesCurrent = false;  // cached pages may hold what the undone batch wrote
  FDirectChains.clear();
}

void TABSDiskPageManager::ReleaseRolledBackPages() {
  if (!FRollbackPending) return;
  for (const std::int32_t pageNo : FRolledBackAddedPages) {
    // The header is read again on each pass because FreePage may change its counters. A page is
    // freed only if it lies inside the file, is not a system page and is still marked used.
    ReadDBHeader();
    if (pageNo < FDBHeader.TotalPageCount && !IsSystemPage(pageNo) &&
        FDatabaseFreeSpaceManager->GetPageUsageFromPFS(pageNo)) {
      FDatabaseFreeSpaceManager->FreePage(pageNo);
    }
  }
  FRolledBackAddedPages.clear();
  FRollbackPending = false;
  FDatabaseFile.FlushFileBuffers();
  ::unlink(BatchJournalFileName(FDatabaseFile.FileName()).c_str());
}

void TABSDiskPageManager::RecoverInterruptedBatch() {
  // Skipped during a journaled batch, while a recovery is already running, on a read-only open,
  // and before the free-space manager exists.
  if (FJournal.Active() || FRecovering || GetReadOnly() || !FDatabaseFreeSpaceManager) return;
  ReadDBHeader();
  if (FDBHeader.WriteChangesState == kWriteChangesClean) return;
  FRecovering = true;
  try {
    RollBackInterruptedBatch();
    ReleaseRolledBackPages();
  } catch (...) {
    // The flag is cleared on both paths, so a failed recovery does not block the next one.
    FRecovering = false;
    throw;
  }
  FRecovering = false;
}

void TABSDiskPageManager::SetInterruptedBatchMark(bool interrupted) {
  RequireOpened(10460);
  LockDBHeaderOrRaise(20213);
  HeaderLockGuard guard(*this);
  ReadDBHeader();
  const std::uint8_t mark = interrupted ? kWriteChangesInProgress : kWriteChangesClean;
  // Writes and flushes only when the mark actually changes.
  if (FDBHeader.WriteChangesState == mark) return;
  FDBHeader.WriteChangesState = mark;
  WriteDBHeader();
  FDatabaseFile.FlushFileBuffers();
}

// Commits one session under the cache lock and the header lock. The order is: undo any earlier
// interrupted batch, journal the before-images, mark the header in progress, write and flush the
// pages, then raise State and mark the header clean.
void TABSDiskPageManager::ApplyChanges(int sessionID) {
  std::lock_guard cacheGuard(FCSect);
  CheckSessionPagesReleased(sessionID);
  if (!SessionHasChanges(sessionID)) return;
  LockDBHeaderOrRaise(20213);
  HeaderLockGuard guard(*this);
  RecoverInterruptedBatch();  // an earlier batch of this file that never finished
  ReadDBHeader();
  NoteStateBeforeBatch(FDBHeader.State);

  // Records the State, file size and header before the batch; this is what a rollback restores.
  BatchJournalContent first;
  first.state = FDBHeader.State;
  first.fileSize = FDatabaseFile.GetSize();
  first.header = FDBHeader.Encode();
  std::vector<std::int32_t> touched;
  std::vector<std::int32_t> saved;
  std::vector<std::int32_t> removed;
  if (const auto it = FSessions.find(sessionID); it != FSessions.end()) {
    first.addedPages = it->second.AddedPageNumbers;
    removed = it->second.RemovedPageNumbers;
    touched = it->second.RemovedPageNumbers;
    // touched lists the removed and dirty pages, whose cached copies are dropped if the batch
    // fails.
    for (const TABSPage* page : it->second.DirtyPages.Pages()) touched.push_back(page->FPageNo);
    // Giving removed pages back rewrites their map pages in the middle of the batch: saved with
    // the rest now, they need no flush of the journal of their own then.
    saved = touched;
    for (const std::int32_t pageNo : it->second.RemovedPageNumbers) {
      for (const std::int32_t map : FDatabaseFreeSpaceManager->MapPagesOf(pageNo)) {
        if (map < FDBHeader.TotalPageCount) saved.push_back(map);
      }
    }
  }
  // SaveBeforeImages skips any page at or past this size.
  FBatchFileSize = first.fileSize;
  try {
    FJournal.Start(BatchJournalFileName(FDatabaseFile.FileName()), first, FPageSize);
    SaveBeforeImages(saved);
    // The in-progress mark is flushed only after the before-images are saved, so a crash during
    // the page writes leaves both the mark and the journal.
    FDBHeader.WriteChangesState = kWriteChangesInProgress;
    WriteDBHeader();
    FDatabaseFile.FlushFileBuffers();
    WriteSessionPages(sessionID);
    FDatabaseFile.FlushFileBuffers();
    ReadDBHeader();  // page releases may have changed the counters
    // The increment is done as unsigned, so State wraps rather than overflowing.
    FDBHeader.State = static_cast<std::int32_t>(static_cast<std::uint32_t>(FDBHeader.State) + 1u);
    FDBHeader.WriteChangesState = kWriteChangesClean;
    WriteDBHeader();
    FDatabaseFile.FlushFileBuffers();
  } catch (...) {
    // After a failure the cache and chains can no longer be trusted.
    FPagesCurrent = false;
    FDirectChains.clear();
    // The maps are read afresh, and the batch undone first if it is not undone here.
    FDatabaseFreeSpaceManager->ForgetMapPages();
    FJournal.Abandon();  // kept on disk until the batch is undone
    UndoFailedBatch(sessionID, first, touched);
    throw;
  }
  FJournal.Finish();
  // With the batch committed, the cached pages match the new State.
  FPagesCurrentState = FDBHeader.State;  // this batch's pages are the cached ones
  CarryDirectChains(first.state, std::move(removed));
}

// Undoes a batch that failed partway, choosing the path by what the header on disk shows.
void TABSDiskPageManager::UndoFailedBatch(int sessionID, const BatchJournalContent& first,
                                          const std::vector<std::int32_t>& touched) {
  const std::vector<std::int32_t>& added = first.addedPages;
  try {
    ReadDBHeader();
    // A clean header still at the old State means the in-progress mark never reached the file, so
    // only the page allocations are given back.
    if (FDBHeader.WriteChangesState == kWriteChangesClean && FDBHeader.State == first.state) {
      // Nothing of the batch reached the pages: only the allocations are undone.
      ::unlink(BatchJournalFileName(FDatabaseFile.FileName()).c_str());
      for (const std::int32_t pageNo : added) InternalRemovePage(pageNo);
    } else {
      // Even a batch whose last flush alone failed is undone, as its caller is told it failed:
      // the header is put back in the state its journal describes.
      FDBHeader.State = first.state;
      FDBHeader.WriteChangesState = kWriteChangesInProgress;
      WriteDBHeader();
      RecoverInterruptedBatch();  // the pages as they were, the added ones given back
    }
  } catch (const EABSException&) {
    return;  // the file takes no more writes: the journal stays for the next open
  }
  // The session's changes are gone from the file; no copy of them may outlive them in memory.
  if (const auto it = FSessions.find(sessionID); it != FSessions.end()) {
    it->second.DirtyPages.Clear();
    it->second.AddedPageNumbers.clear();
    it->second.RemovedPageNumbers.clear();
  }
  // Added pages and touched pages are dropped from the shared cache with different flags.
  for (const std::int32_t pageNo : touched) DropSharedCopy(pageNo, false);
  for (const std::int32_t pageNo : added) DropSharedCopy(pageNo, true);
}

// Reads the header again under the header lock. NoteDirectChain also calls it for that fresh read.
std::int32_t TABSDiskPageManager::GetPageCount() {
  RequireOpened(10460);
  LockDBHeaderOrRaise(20236);
  HeaderLockGuard guard(*this);
  ReadDBHeader();
  return FDBHeader.TotalPageCount;
}

}  // namespace estampo
