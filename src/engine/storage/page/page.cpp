/*
 * Implements a page's buffer ownership and its header accessors. The buffer is either FOwnBytes
 * (FOwnBuffer true) or a pointer lent by the store. UseOwnBytes, UseStoreBuffer and
 * FreeAndNilPageBuffer switch between the two and keep FPageBuffer and FPageBufferSize matching
 * the buffer in use. The header fields are read and written little-endian at fixed offsets, so
 * every accessor needs a buffer at least as long as the header.
 */
#include "engine/storage/page/page.h"

#include <algorithm>
#include <stdexcept>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"

namespace estampo {

TABSPage& TABSPage::operator=(TABSPage&& other) noexcept {
  if (this == &other) return *this;
  FPageNo = other.FPageNo;
  FIsDirty = other.FIsDirty;
  FReloaded = other.FReloaded;
  FEncryptionEnabled = other.FEncryptionEnabled;
  FUseCount = other.FUseCount;
  FSessionID = other.FSessionID;
  FParentList = other.FParentList;
  FStale = other.FStale;
  FOwnBytes = std::move(other.FOwnBytes);  // the heap block, and so FPageBuffer, moves along
  FPageBuffer = other.FPageBuffer;
  FPageBufferSize = other.FPageBufferSize;
  FOwnBuffer = other.FOwnBuffer;
  FTableStates = std::move(other.FTableStates);
  // Leaves the source page with no buffer and FOwnBuffer true, so it no longer points at the
  // buffer now used by this page.
  other.FreeAndNilPageBuffer();
  return *this;
}

// Must follow any change to FOwnBytes, since a resize or assign can move its heap block.
void TABSPage::UseOwnBytes() {
  FPageBuffer = FOwnBytes.data();
  FPageBufferSize = FOwnBytes.size();
  FOwnBuffer = true;
}

void TABSPage::AllocPageBuffer(std::size_t pageSize) {
  FOwnBytes.assign(pageSize, 0);
  UseOwnBytes();
  InitHeader();
}

// Zeroes a lent buffer too, which is how the memory store wipes a reused page.
void TABSPage::ClearPageBuffer() { std::fill_n(FPageBuffer, FPageBufferSize, 0); }

void TABSPage::FreeAndNilPageBuffer() {
  // Swapping with an empty buffer gives back the storage itself, where clear would keep the
  // capacity.
  TABSByteBuffer().swap(FOwnBytes);
  FPageBuffer = nullptr;
  FPageBufferSize = 0;
  FOwnBuffer = true;
}

void TABSPage::UseStoreBuffer(std::uint8_t* buffer, std::size_t size) {
  TABSByteBuffer().swap(FOwnBytes);
  FPageBuffer = buffer;
  FPageBufferSize = size;
  FOwnBuffer = false;
}

// An equal size passes the checks. With a lent buffer, that still makes a copy the page owns. For
// example, a lent 4096-byte buffer grown to 8192 gives a new zeroed 8192-byte block with the first
// 4096 bytes copied, and the store's buffer is left untouched.
void TABSPage::EnlargePageBuffer(std::size_t newSize) {
  if (FPageBuffer == nullptr) throw EABSException(20038, "Invalid page buffer. Buffer is Nil");
  if (newSize < FPageBufferSize) throw EABSException(20039, "Invalid page modification");
  if (FOwnBuffer) {
    FOwnBytes.resize(newSize, 0);
  } else {
    // The store's buffer has the old size: grow a copy the page owns instead.
    FOwnBytes.assign(newSize, 0);
    std::copy_n(FPageBuffer, FPageBufferSize, FOwnBytes.begin());
  }
  UseOwnBytes();
}

bool TABSPage::GetTableState(int sessionID, std::int32_t& tableState) const {
  // The index is computed in long long so that a large session ID cannot overflow. Session -2 maps
  // to index 0, and session 3 maps to index 5.
  const long long index = static_cast<long long>(sessionID) + 2;
  if (index < 0 || index >= static_cast<long long>(FTableStates.size())) return false;
  const TABSPageTableStateInfo& info = FTableStates[static_cast<std::size_t>(index)];
  if (!info.IsTableStateValueAssigned) return false;
  tableState = info.TableState;
  return true;
}

void TABSPage::SetTableState(int sessionID, std::int32_t tableState) {
  if (sessionID < -2) throw std::invalid_argument("session ID below the system session");
  const auto index = static_cast<std::size_t>(sessionID + 2);
  // Growing the vector leaves the entries in between unassigned. For example, session 3 on an
  // empty vector gives 6 entries, where only index 5 is set.
  if (index >= FTableStates.size()) FTableStates.resize(index + 1);
  FTableStates[index] = {tableState, true};
}

void TABSPage::InitHeader() {
  std::uint8_t* h = FPageBuffer;
  // Zeroing first means PageState, PageType, CRC and the crypto byte all start at 0.
  std::fill_n(h, 32, 0);
  std::copy_n("ABSP", 4, h);
  SetNextPageNo(-1);
  SetTableID(-1);
  StoreLE<std::int32_t>(h + 26, -1);
}

std::int32_t TABSPage::PageState() const { return LoadLE<std::int32_t>(&FPageBuffer[4]); }
void TABSPage::SetPageState(std::int32_t state) { StoreLE(&FPageBuffer[4], state); }
std::uint16_t TABSPage::PageType() const { return LoadLE<std::uint16_t>(&FPageBuffer[8]); }
void TABSPage::SetPageType(std::uint16_t type) { StoreLE(&FPageBuffer[8], type); }
std::int32_t TABSPage::NextPageNo() const { return LoadLE<std::int32_t>(&FPageBuffer[10]); }
void TABSPage::SetNextPageNo(std::int32_t pageNo) { StoreLE(&FPageBuffer[10], pageNo); }
std::uint32_t TABSPage::Crc() const { return LoadLE<std::uint32_t>(&FPageBuffer[14]); }
void TABSPage::SetCrc(std::uint32_t crc) { StoreLE(&FPageBuffer[14], crc); }
std::uint8_t TABSPage::CryptoAlgorithm() const { return FPageBuffer[20]; }
void TABSPage::SetCryptoAlgorithm(std::uint8_t algorithm) { FPageBuffer[20] = algorithm; }
std::int32_t TABSPage::TableID() const { return LoadLE<std::int32_t>(&FPageBuffer[22]); }
void TABSPage::SetTableID(std::int32_t tableID) { StoreLE(&FPageBuffer[22], tableID); }

}  // namespace estampo
