// TABSPage: one page in memory, its whole buffer (the 40-byte header included) and the header
// fields at their fixed offsets:
//   0 "ABSP"   4 PageState i32   8 PageType u16   10 NextPageNo i32   14 CRC u32
//   20 crypto algorithm u8   22 TableID i32   26 reserved i32 (-1)   30 reserved u16
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace estampo {

inline constexpr int kPageHeaderSize = 40;
// The state written to a removed page; a write never produces it.
inline constexpr std::int32_t kRemovedPageState = 0x7FFFFFFF;
// The state after the last one a write produces; it wraps to 0.
inline constexpr std::int32_t kPageStateWrap = 0x7FFFFFFD;

// The state a write gives a page whose state was `state`.
inline std::int32_t NextPageState(std::int32_t state) {
  return state == kPageStateWrap ? 0 : state + 1;
}

// Where a cached page lives: nowhere yet, the shared list of clean pages, or the private dirty
// list of the session FSessionID.
enum class TABSPageList { plNone, plShared, plDirty };

class TABSPage {
 public:
  std::int32_t FPageNo = -1;
  std::vector<std::uint8_t> FPageBuffer;
  bool FIsDirty = false;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  std::int32_t FUseCount = 0;
  std::int32_t FSessionID = 0;
  TABSPageList FParentList = TABSPageList::plNone;
  // Set when the file copy changed while the page was held: read it again once released.
  bool FStale = false;

  // A zeroed buffer of the page size with a fresh header.
  void AllocPageBuffer(std::size_t pageSize);
  // The header's initial values; the last 8 reserved bytes are left as they are.
  void InitHeader();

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

  std::uint8_t* Data() { return FPageBuffer.data() + kPageHeaderSize; }
  const std::uint8_t* Data() const { return FPageBuffer.data() + kPageHeaderSize; }
  std::size_t DataSize() const { return FPageBuffer.size() - kPageHeaderSize; }
};

}  // namespace estampo
