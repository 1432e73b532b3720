// TABSSystemDirectory: the database's directory of its own internal files, a transacted internal
// file of page type 4 that always starts at page 2. Its content is an array of 5-byte entries,
// file type (u8) then first page number (i32), read and written whole under the system session.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/database/transacted_file.h"

namespace estampo {

enum TABSDBFileType : std::uint8_t { dbftTablesList = 1, dbftActiveSessionsList = 2 };

inline constexpr std::int32_t kSystemDirectoryPageNo = 2;

class TABSSystemDirectory {
 public:
  explicit TABSSystemDirectory(TABSPageManager& pageManager);

  // Creates the directory with no entries; raises 30392 when its page is not page 2.
  void CreateFile();
  // Loads the entries of the directory at page 2.
  void OpenFile();

  // The first page of an internal file of that type, -1 when none is registered.
  std::int32_t GetFirstPageNo(TABSDBFileType fileType) const;
  // Registers or moves a file and writes the directory (pages wait for the system session's
  // commit).
  void SetFirstPageNo(TABSDBFileType fileType, std::int32_t firstPageNo);

 private:
  struct Entry {
    std::uint8_t fileType;
    std::int32_t firstPageNo;
  };

  void Save();

  TABSInternalDBTransactedAccessFile FFile;
  std::vector<Entry> FEntries;
};

}  // namespace estampo
