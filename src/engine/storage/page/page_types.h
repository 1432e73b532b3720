// Page type codes written at offset 8 of every page header, their names for messages, and the
// type check that raises on a mismatch.
#pragma once

#include <cstdint>
#include <string>

namespace estampo {

enum TABSPageType : std::uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
};

// "Unknown Page", "Empty Page", ... Raises "Unknown Page Type: (%d)" (30382) above 12.
std::string PageTypeName(int pageType);

// Raises "Wrong page type. Found '%s', but expecting: '%s'" with errorCode when they differ.
void CheckPageType(int found, int expected, int errorCode);

}  // namespace estampo
