// TABSTableListFile: the database's list of tables, a transacted internal file of page type 6,
// uncompressed, read whole into memory and written whole after each change. Entries of 272 bytes:
//   0 table name (length byte and up to 255 8-bit characters, 256 bytes)   256 i32 TableID
//   260 i32 metadata file   264 i32 most-updated file   268 i32 locks file (first pages)
// Table names are UTF-8 in memory and Windows-1252 on disk, compared case-insensitively (both
// sides upper-cased in their stored form).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/database/transacted_file.h"

namespace estampo {

struct TABSTableListEntry {
  std::string TableName;
  std::int32_t TableID = -1;
  std::int32_t MetadataFilePageNo = -1;
  std::int32_t MostUpdatedFilePageNo = -1;
  std::int32_t LocksFilePageNo = -1;
};

class TABSTableListFile {
 public:
  explicit TABSTableListFile(TABSPageManager& pageManager);

  // Creates the empty list under the system session; answers its first page.
  std::int32_t CreateFile();
  // Opens and loads the list; raises 30393 when it is open already.
  void OpenFile(std::int32_t firstPageNo);
  void CloseFile();
  // Re-reads the list (another process may have changed it).
  void Load();

  std::vector<std::string> GetTablesList() const;
  bool TableExists(const std::string& tableName) const;
  // Raises "Table '%s' does not exist." with the caller's code when it is not listed.
  const TABSTableListEntry& GetTable(const std::string& tableName, int errorCode) const;

  // Each change writes the list under the system session (its pages wait for the commit).
  // Raises 30395 on a name taken in any letter case.
  void AddTable(const TABSTableListEntry& entry);
  // Raises 30405 on an unknown name.
  void RemoveTable(const std::string& tableName);
  // Raises 30397 on an unknown name, 30395 when the new name is taken by another table.
  void RenameTable(const std::string& tableName, const std::string& newTableName);

 private:
  std::vector<TABSTableListEntry>::iterator Find(const std::string& tableName);
  std::vector<TABSTableListEntry>::const_iterator Find(const std::string& tableName) const;
  void Save();

  TABSInternalDBTransactedAccessFile FFile;
  std::vector<TABSTableListEntry> FTables;
  bool FOpened = false;
};

}  // namespace estampo
