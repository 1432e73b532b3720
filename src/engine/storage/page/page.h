// TABSPage: one page in memory, its whole buffer (the 40-byte header included) and the header
// fields at their fixed offsets:
//   0 "ABSP"   4 PageState i32   8 PageType u16   10 NextPageNo i32   14 CRC u32
//   20 crypto algorithm u8   22 TableID i32   26 reserved i32 (-1)   30 reserved u16
//
// The buffer is either the page's own (FOwnBuffer, the default, a memory-manager block) or one
// its store keeps and lends (memory stores); the page never frees, resizes or writes past a
// lent buffer. Per session the page also records the table state it was last found current
// under (FTableStates), so that a multi-user cache can trust it without reading the disk while
// that table has not changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

inline constexpr int kPageHeaderSize = 40;
// The state written to a removed page; a write never produces it.
inline constexpr std::int32_t kRemovedPageState = 0x7FFFFFFF;
// The last state a write produces; the next write wraps to 0, so 0x7FFFFFFD and above (the
// removed state among them) never result from a write.
inline constexpr std::int32_t kLastPageState = 0x7FFFFFFC;

// The state a write gives a page whose state was `state`.
inline std::int32_t NextPageState(std::int32_t state) {
  return state >= kLastPageState ? 0 : state + 1;
}

// Where a cached page lives: nowhere yet, the shared list of clean pages, or the private dirty
// list of the session FSessionID.
enum class TABSPageList { plNone, plShared, plDirty };

struct TABSPageTableStateInfo {
  std::int32_t TableState = 0;
  bool IsTableStateValueAssigned = false;
};

class TABSPage {
 public:
  TABSPage() = default;
  // A lent buffer must not be shared by two pages by accident: pages move, never copy.
  TABSPage(const TABSPage&) = delete;
  TABSPage& operator=(const TABSPage&) = delete;
  TABSPage(TABSPage&& other) noexcept { *this = std::move(other); }
  TABSPage& operator=(TABSPage&& other) noexcept;

  std::int32_t FPageNo = -1;
  bool FIsDirty = false;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  // How many holders the page has (the cache's own count; see TABSPageManager).
  std::int32_t UseCount() const { return FUseCount; }

  // The whole page, header included; empty when the page has no buffer.
  std::span<std::uint8_t> PageBuffer() { return {FPageBuffer, FPageBufferSize}; }
  std::span<const std::uint8_t> PageBuffer() const { return {FPageBuffer, FPageBufferSize}; }
  bool HasPageBuffer() const { return FPageBuffer != nullptr; }
  bool OwnBuffer() const { return FOwnBuffer; }

  // A zeroed buffer of its own of the page size, with a fresh header.
  void AllocPageBuffer(std::size_t pageSize);
  // Zeroes the whole buffer.
  void ClearPageBuffer();
  // Lets go of the buffer (freeing it when the page owns it).
  void FreeAndNilPageBuffer();
  // Points the page at `size` bytes its store keeps; a buffer of its own is freed.
  void UseStoreBuffer(std::uint8_t* buffer, std::size_t size);
  // Grows the buffer to newSize bytes, keeping its contents and zeroing the new tail. A lent
  // buffer is first copied into one of the page's own. Raises "Invalid page buffer. Buffer is
  // Nil" (20038) without a buffer and "Invalid page modification" (20039) for a smaller size.
  void EnlargePageBuffer(std::size_t newSize);
  // The header's initial values; the last 8 reserved bytes are left as they are.
  void InitHeader();

  // The table state recorded for a session (index session + 2, so the system session -2 has
  // one too); false when none was recorded.
  bool GetTableState(int sessionID, std::int32_t& tableState) const;
  void SetTableState(int sessionID, std::int32_t tableState);

  std::int32_t PageState() const;
  void SetPageState(std::int32_t state);
  std::uint16_t PageType() const;
  void SetPageType(std::uint16_t type);
  std::int32_t NextPageNo() const;
  void SetNextPageNo(std::int32_t pageNo);
  std::uint32_t Crc() const;
  void SetCrc(std::uint32_t crc);
  std::uint8_t CryptoAlgorithm() const;
  void SetCryptoAlgorithm(std::uint8_t algorithm);
  std::int32_t TableID() const;
  void SetTableID(std::int32_t tableID);

  std::uint8_t* Header() { return FPageBuffer; }
  const std::uint8_t* Header() const { return FPageBuffer; }
  static constexpr std::size_t HeaderSize() { return kPageHeaderSize; }
  std::uint8_t* Data() { return FPageBuffer + kPageHeaderSize; }
  const std::uint8_t* Data() const { return FPageBuffer + kPageHeaderSize; }
  std::size_t DataSize() const { return FPageBufferSize - kPageHeaderSize; }

 private:
  // The cache's bookkeeping, kept by the page manager and its page lists alone.
  friend class TABSPageManager;
  friend class TABSSortedPageList;
  friend struct TABSPageTestAccess;  // tests stand in for a holder
  std::int32_t FUseCount = 0;
  std::int32_t FSessionID = 0;
  TABSPageList FParentList = TABSPageList::plNone;
  // Set when the file copy changed while the page was held: read it again once released.
  bool FStale = false;

  void UseOwnBytes();

  TABSByteBuffer FOwnBytes;
  std::uint8_t* FPageBuffer = nullptr;
  std::size_t FPageBufferSize = 0;
  bool FOwnBuffer = true;
  std::vector<TABSPageTableStateInfo> FTableStates;
};

}  // namespace estampo
