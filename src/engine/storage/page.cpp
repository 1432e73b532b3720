/*
 * Holds one page's buffer and reads and writes its header fields as little-endian values at fixed
 * offsets.
 */
#include "engine/storage/page.h"

#include <algorithm>

#include "engine/storage/little_endian.h"

namespace estampo {

void TABSPage::AllocPageBuffer(std::size_t pageSize) {
  // The whole buffer is zeroed first; InitHeader then sets the fields that do not start at zero.
  FPageBuffer.assign(pageSize, 0);
  InitHeader();
}

void TABSPage::InitHeader() {
  std::uint8_t* h = FPageBuffer.data();
  std::fill_n(h, 32, 0);
  std::copy_n("ABSP", 4, h);
  // A next page of -1 ends the chain; the database check stops following links there.
  SetNextPageNo(-1);
  SetTableID(-1);
  StoreLE<std::int32_t>(h + 26, -1);
}

// Each accessor works in place on the buffer, so it must already be allocated.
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
