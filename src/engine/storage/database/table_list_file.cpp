/*
 * Keeps the table list in memory and mirrors it through a transacted internal file under the
 * system session. Load parses the stored content into fixed 272-byte records. AddTable,
 * RemoveTable and RenameTable each edit the vector and then have Save rewrite the whole list
 * uncompressed. Every lookup goes through Find, which compares names by their Windows-1252 form,
 * upper-cased byte by byte. OpenFile refuses a second open until CloseFile clears the flag.
 */
#include "engine/storage/database/table_list_file.h"

#include <algorithm>
#include <string_view>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/codec/compression.h"
#include "engine/storage/page/page_types.h"
#include "platform/text_encoding.h"

namespace estampo {

namespace {

// 256 name bytes plus four 4-byte fields at 256, 260, 264 and 268 give 272.
constexpr std::size_t kEntrySize = 272;
constexpr std::size_t kNameBytes = 256;
// The one-byte length prefix caps a stored name at 255 bytes, which still fits the 256-byte name
// field.
constexpr std::size_t kMaxNameLength = 255;

// The upper case of a Windows-1252 letter (the accented letters and the four whose capitals
// lie in 0x80..0x9F included); other bytes are their own upper case.
unsigned char UpperCp1252(unsigned char c) {
  // Lower-case letters map down by 0x20; for example 'e' (0x65) becomes 'E' (0x45) and 0xE9
  // becomes 0xC9. 0xF7 is not a letter, so it is excluded from that range.
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  switch (c) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return c;
  }
}

// Names are kept in UTF-8 and stored as Windows-1252; they compare by their stored form.
bool SameName(const std::string& a, const std::string& b) {
  // Both sides are converted first, so two UTF-8 spellings that store the same bytes compare
  // equal. The size check must run before std::equal, which reads only x.size() bytes of y.
  const std::string x = Utf8ToWindows1252(a), y = Utf8ToWindows1252(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
           return UpperCp1252(static_cast<unsigned char>(p)) ==
                  UpperCp1252(static_cast<unsigned char>(q));
         });
}

void CheckNameLength(const std::string& tableName) {
  // The limit applies to the converted length, because that is what the length byte must hold. An
  // empty name is also rejected.
  if (tableName.empty() || Utf8ToWindows1252(tableName).size() > kMaxNameLength) {
    throw EABSException(30395, "Invalid table name '%s'", {tableName});
  }
}

}  // namespace

TABSTableListFile::TABSTableListFile(TABSPageManager& pageManager)
    : FFile(pageManager, ptTableList) {}

std::int32_t TABSTableListFile::CreateFile() {
  FFile.CreateFile(kSystemSessionID);
  FTables.clear();
  // The new list counts as open, so a later OpenFile raises 30393 until CloseFile runs.
  FOpened = true;
  Save();
  return FFile.StartPageNo();
}

void TABSTableListFile::OpenFile(std::int32_t firstPageNo) {
  if (FOpened) throw EABSException(30393, "Table list file already opened.");
  FFile.OpenFile(firstPageNo);
  FOpened = true;
  Load();
}

void TABSTableListFile::CloseFile() {
  // Only the in-memory state is dropped; FFile is left as it is.
  FTables.clear();
  FOpened = false;
}

void TABSTableListFile::Load() {
  // A trailing fragment shorter than 272 bytes is ignored.
  const std::vector<std::uint8_t> bytes = FFile.ReadAll(kSystemSessionID, true);
  FTables.clear();
  for (std::size_t at = 0; at + kEntrySize <= bytes.size(); at += kEntrySize) {
    const std::uint8_t* entry = bytes.data() + at;
    TABSTableListEntry table;
    table.TableName =
        Windows1252ToUtf8(std::string_view(reinterpret_cast<const char*>(entry + 1), entry[0]));
    table.TableID = LoadLE<std::int32_t>(entry + 256);
    table.MetadataFilePageNo = LoadLE<std::int32_t>(entry + 260);
    table.MostUpdatedFilePageNo = LoadLE<std::int32_t>(entry + 264);
    table.LocksFilePageNo = LoadLE<std::int32_t>(entry + 268);
    FTables.push_back(std::move(table));
  }
}

std::vector<std::string> TABSTableListFile::GetTablesList() const {
  std::vector<std::string> names;
  for (const TABSTableListEntry& table : FTables) names.push_back(table.TableName);
  return names;
}

bool TABSTableListFile::TableExists(const std::string& tableName) const {
  return Find(tableName) != FTables.end();
}

const TABSTableListEntry& TABSTableListFile::GetTable(const std::string& tableName,
                                                      int errorCode) const {
  // The caller supplies the error code, so each operation can report a missing table in its own
  // way.
  auto found = Find(tableName);
  if (found == FTables.end()) {
    throw EABSException(errorCode, "Table '%s' does not exist.", {tableName});
  }
  return *found;
}

void TABSTableListFile::AddTable(const TABSTableListEntry& entry) {
  // The length is checked before the duplicate test, and both failures raise 30395.
  CheckNameLength(entry.TableName);
  if (TableExists(entry.TableName)) {
    throw EABSException(30395, "Cannot create table. Table '%s' already exists", {entry.TableName});
  }
  FTables.push_back(entry);
  Save();
}

void TABSTableListFile::RemoveTable(const std::string& tableName) {
  auto found = Find(tableName);
  if (found == FTables.end()) {
    throw EABSException(30405, "Table '%s' does not exist.", {tableName});
  }
  FTables.erase(found);
  Save();
}

void TABSTableListFile::RenameTable(const std::string& tableName, const std::string& newTableName) {
  auto found = Find(tableName);
  if (found == FTables.end()) {
    throw EABSException(30397, "Table '%s' does not exist.", {tableName});
  }
  CheckNameLength(newTableName);
  auto taken = Find(newTableName);
  // A table may be renamed to its own name in another letter case, because then taken equals
  // found.
  if (taken != FTables.end() && taken != found) {
    throw EABSException(30395, "Cannot create table. Table '%s' already exists", {newTableName});
  }
  // The new name is stored exactly as given, so a change of letter case is kept.
  found->TableName = newTableName;
  Save();
}

// This is a linear scan that returns the first entry whose name matches.
std::vector<TABSTableListEntry>::iterator TABSTableListFile::Find(const std::string& tableName) {
  return std::find_if(FTables.begin(), FTables.end(), [&](const TABSTableListEntry& table) {
    return SameName(table.TableName, tableName);
  });
}

std::vector<TABSTableListEntry>::const_iterator TABSTableListFile::Find(
    const std::string& tableName) const {
  return std::find_if(FTables.begin(), FTables.end(), [&](const TABSTableListEntry& table) {
    return SameName(table.TableName, tableName);
  });
}

void TABSTableListFile::Save() {
  // The buffer is zero-filled so unused name bytes are zero. For example, "Orders" gives byte 0 =
  // 6, bytes 1 to 6 holding the letters, and bytes 7 to 255 set to zero.
  std::vector<std::uint8_t> bytes(FTables.size() * kEntrySize, 0);
  for (std::size_t i = 0; i < FTables.size(); ++i) {
    std::uint8_t* entry = bytes.data() + i * kEntrySize;
    const std::string name = Utf8ToWindows1252(FTables[i].TableName);
    // Every name reached this vector through Load or CheckNameLength, so its stored size fits one
    // byte.
    entry[0] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), entry + 1);
    StoreLE<std::int32_t>(entry + kNameBytes, FTables[i].TableID);
    StoreLE<std::int32_t>(entry + 260, FTables[i].MetadataFilePageNo);
    StoreLE<std::int32_t>(entry + 264, FTables[i].MostUpdatedFilePageNo);
    StoreLE<std::int32_t>(entry + 268, FTables[i].LocksFilePageNo);
  }
  FFile.WriteFile(kSystemSessionID, bytes.data(), static_cast<std::int32_t>(bytes.size()), acaNone,
                  0);
}

}  // namespace estampo
