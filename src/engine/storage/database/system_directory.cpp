/*
 * Keeps the directory's entries in memory and mirrors them into a transacted internal file under
 * the system session. OpenFile parses the stored bytes into 5-byte records, and every change
 * rewrites the whole array uncompressed through Save. CreateFile insists on page 2 because
 * OpenFile only ever looks there.
 */
#include "engine/storage/database/system_directory.h"

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/codec/compression.h"
#include "engine/storage/page/page_types.h"

namespace estampo {

namespace {
constexpr int kEntrySize = 5;
}  // namespace

TABSSystemDirectory::TABSSystemDirectory(TABSPageManager& pageManager)
    : FFile(pageManager, ptFileSystemDirectory) {}

void TABSSystemDirectory::CreateFile() {
  FFile.CreateFile(kSystemSessionID);
  // OpenFile reads only page 2, so a directory created on any other page could never be found
  // again.
  if (FFile.StartPageNo() != kSystemDirectoryPageNo) {
    throw EABSException(30392,
                        "Error creating SystemDirectory. SystemDirectoryPageNo=%d. Real PageNo=%d.",
                        {kSystemDirectoryPageNo, FFile.StartPageNo()});
  }
  FEntries.clear();
  Save();
}

void TABSSystemDirectory::OpenFile() {
  FFile.OpenFile(kSystemDirectoryPageNo);
  const std::vector<std::uint8_t> bytes = FFile.ReadAll(kSystemSessionID, true);
  FEntries.clear();
  // A trailing fragment shorter than one entry is skipped; 12 bytes yield two entries and 2
  // ignored bytes.
  for (std::size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
    FEntries.push_back({bytes[at], LoadLE<std::int32_t>(bytes.data() + at + 1)});
  }
}

std::int32_t TABSSystemDirectory::GetFirstPageNo(TABSDBFileType fileType) const {
  for (const Entry& entry : FEntries) {
    if (entry.fileType == fileType) return entry.firstPageNo;
  }
  return -1;
}

void TABSSystemDirectory::SetFirstPageNo(TABSDBFileType fileType, std::int32_t firstPageNo) {
  bool found = false;
  // The loop does not stop at the first match, so every entry of that type gets the new page.
  for (Entry& entry : FEntries) {
    if (entry.fileType == fileType) {
      entry.firstPageNo = firstPageNo;
      found = true;
    }
  }
  if (!found) FEntries.push_back({fileType, firstPageNo});
  Save();
}

void TABSSystemDirectory::Save() {
  // Entry i occupies bytes 5i to 5i+4; with two entries the buffer is 10 bytes and the second page
  // number starts at byte 6.
  std::vector<std::uint8_t> bytes(FEntries.size() * kEntrySize);
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    bytes[i * kEntrySize] = FEntries[i].fileType;
    StoreLE<std::int32_t>(bytes.data() + i * kEntrySize + 1, FEntries[i].firstPageNo);
  }
  // acaNone with level 0 writes the bytes uncompressed; WriteFile resizes the chain to the new
  // length.
  FFile.WriteFile(kSystemSessionID, bytes.data(), static_cast<std::int32_t>(bytes.size()), acaNone,
                  0);
}

}  // namespace estampo
