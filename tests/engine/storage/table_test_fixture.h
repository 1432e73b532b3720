// A database file in a fresh folder with helpers to create, open and fill tables; on tear-down
// the file must pass the database check and the check of its tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/check_helper.h"
#include "engine/storage/database/database_data.h"
#include "engine/storage/page/database_check.h"
#include "engine/storage/table/table_check.h"
#include "engine/storage/table/table_data.h"
#include "engine/storage/temp_dir.h"

namespace estampo::testing {

inline std::pair<int, std::string> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EABSException& e) {
    return {e.NativeError(), e.what()};
  }
  return {0, ""};
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}
inline std::vector<std::uint8_t> Bytes(const char* text) { return Bytes(std::string(text)); }

template <class T>
std::vector<std::uint8_t> Bytes(T value) {
  std::vector<std::uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}

class TableTest : public ::testing::Test {
 protected:
  static constexpr int kPageSize = 4096;

  void SetUp() override {
    name_ = dir_.File("tables.abs");
    database_ = std::make_unique<TABSDiskDatabaseData>(name_);
    database_->CreateDatabase(TABSPassword{"pw", craRijndael_128}, kPageSize, 8, 50);
  }

  void TearDown() override {
    tables_.clear();
    if (database_->IsOpened()) {
      EXPECT_EQ(CheckTables(*database_), std::vector<std::string>{});
    }
    database_->CloseDatabase();
    EXPECT_EQ(CheckFile(name_, "pw"), std::vector<std::string>{});
  }

  void ReopenDatabase() {
    tables_.clear();
    database_->CloseDatabase();
    TABSDatabaseOpenOptions options{TABSPassword{"pw", craRijndael_128}};
    database_->OpenDatabase(options);
  }

  void Create(const std::string& name, TABSFieldDefs fields, TABSIndexDefs indexes = {},
              TABSConstraintDefs constraints = {}) {
    TABSTableCursor cursor;
    cursor.TableName = name;
    TABSDiskTableData::CreateTable(*database_, cursor, std::move(fields), std::move(indexes),
                                   std::move(constraints));
  }

  // Opens the table for a new cursor of the session.
  TABSTableCursor& Open(const std::string& name, int session = 1) {
    auto& table = tables_.emplace_back(std::make_unique<TABSDiskTableData>(*database_, name));
    cursors_.push_back(std::make_unique<TABSTableCursor>());
    TABSTableCursor& cursor = *cursors_.back();
    cursor.TableName = name;
    cursor.SessionID = session;
    table->OpenTable(cursor);
    return cursor;
  }
  TABSDiskTableData& Table() { return *tables_.back(); }

  void Set(TABSTableCursor& cursor, const std::string& field,
           const std::vector<std::uint8_t>& value) {
    Table().Format().SetFieldValue(cursor.RecordBuffer, Table().FieldNo(field), value);
  }
  void Clear(TABSTableCursor& cursor) { cursor.RecordBuffer = Table().Format().NewMemoryBuffer(); }

  template <class T>
  T Get(const TABSTableCursor& cursor, const std::string& field) {
    T value{};
    const auto data = Table().Format().ReadFieldData(cursor.RecordBuffer, Table().FieldNo(field));
    std::memcpy(&value, data.data(), sizeof(T));
    return value;
  }
  bool IsNull(const TABSTableCursor& cursor, const std::string& field) {
    return TABSRecordFormat::IsNull(cursor.RecordBuffer, Table().FieldNo(field));
  }

  std::int64_t UsedPages() { return CountPageUsage(database_->PageManager()).used; }

  TempDir dir_;
  std::string name_;
  std::unique_ptr<TABSDiskDatabaseData> database_;
  std::vector<std::unique_ptr<TABSTableCursor>> cursors_;
  std::vector<std::unique_ptr<TABSDiskTableData>> tables_;
};

}  // namespace estampo::testing
