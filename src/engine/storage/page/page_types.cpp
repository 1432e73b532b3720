/*
 * Maps a page type code to the name used in messages, and raises an error when a page's type
 * differs from the one a caller expects. CheckPageType builds its message from PageTypeName, so a
 * code out of range in either argument raises 30382 rather than the mismatch error.
 */
#include "engine/storage/page/page_types.h"

#include <array>

#include "engine/base/abs_exception.h"

namespace estampo {

std::string PageTypeName(int pageType) {
  // The array index is the type code itself, so the names must follow the enum's order, from
  // ptUnknown at 0 to ptTableIndex at 12.
  static constexpr std::array<const char*, 13> kNames = {"Unknown Page",
                                                         "Empty Page",
                                                         "EAM Page",
                                                         "PFS Page",
                                                         "FileSystemDirectory Page",
                                                         "ActiveSessionList Page",
                                                         "TableList Page",
                                                         "TableLocks Page",
                                                         "TableMetaData Page",
                                                         "TableMostUpdated Page",
                                                         "TableRecord Page",
                                                         "TableBlob Page",
                                                         "TableIndex Page"};
  // Negative codes are rejected too, since the code arrives as a plain int: both 13 and -1 raise
  // 30382.
  if (pageType < 0 || pageType >= static_cast<int>(kNames.size())) {
    throw EABSException(30382, "Unknown Page Type: (%d)", {pageType});
  }
  return kNames[static_cast<std::size_t>(pageType)];
}

void CheckPageType(int found, int expected, int errorCode) {
  if (found == expected) return;
  throw EABSException(errorCode, "Wrong page type. Found '%s', but expecting: '%s'",
                      {PageTypeName(found), PageTypeName(expected)});
}

}  // namespace estampo
