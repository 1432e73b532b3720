// TABSRetainedPages: the clean cached pages of database files this process closed, kept for the
// next open of the same file so that a close followed by an open does not read and decrypt every
// page again.
//
// A file is known by its device, inode and birth time, so that a file replaced under the same
// name, or a new file that got the inode of a deleted one, is a stranger; where the system keeps
// no birth time nothing is retained. Pages are kept together with the header State (the change
// counter every committed batch advances) at which they were all known to equal the file, the
// file's modification time when it was closed, and the crypto header and page size they were
// read under. An open takes them back only when, before it touched the file, the modification
// time was unchanged, and its clean header still shows that State with the same crypto header
// and page size: then nobody wrote to the file in between (a batch committed where timestamps
// are too coarse to tell would still have advanced the State), and each page is still what the
// file holds. Anything else drops them. The chains of the file's direct-access files travel
// with its pages.
//
// Process-wide and thread-safe; a file's pages are handed to one open at a time (Take removes
// them). At most kRetainedFileCount files are kept, the oldest given up first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/storage/file/db_header.h"
#include "engine/storage/page/direct_chains.h"
#include "engine/storage/page/sorted_page_list.h"

namespace estampo {

inline constexpr std::size_t kRetainedFileCount = 4;

struct TABSFileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t BirthSeconds = 0;
  std::uint32_t BirthNanoseconds = 0;
  bool operator==(const TABSFileIdentity&) const = default;
};

struct TABSFileStamp {
  TABSFileIdentity Identity;
  std::int64_t ModifiedSeconds = 0;
  std::uint32_t ModifiedNanoseconds = 0;
  bool operator==(const TABSFileStamp&) const = default;
};

// The stamp of an open descriptor's file; nullopt when the system cannot tell it whole.
std::optional<TABSFileStamp> StampOfDescriptor(int fd);

struct TABSRetainedPageSet {
  TABSFileStamp ClosedAs;
  std::int32_t State = 0;
  TABSCryptoHeader::Bytes CryptoHeader{};
  std::uint16_t PageSize = 0;
  TABSSortedPageList Pages;
  TABSDirectChains Chains;
};

// Keeps a file's pages, replacing what was kept for it before.
void RetainPages(TABSRetainedPageSet pages);

// Hands back the pages kept for a file, if any (they are kept no longer).
std::optional<TABSRetainedPageSet> TakeRetainedPages(const TABSFileIdentity& file);

}  // namespace estampo
