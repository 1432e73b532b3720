// The table statements: CREATE TABLE (column and index definitions), DROP TABLE, TRUNCATE,
// ALTER TABLE (ADD, DROP, MODIFY, RENAME COLUMN, RENAME TO) and RENAME TABLE. Parsing only
// fills the definition lists; carrying them out needs the table component.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/sql_command.h"
#include "engine/sql/sql_field_def.h"

namespace estampo {

enum TAlterType : std::uint8_t { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TABSDDLTableManipulation : public TABSSQLCommand {
 public:
  std::string Password;
  std::string DatabaseName;
  std::string TableName;
  std::string TableAlias;
  TSQLFieldDefs SQLFieldDefs;
  std::vector<TSQLIndexDef> Indexes;

 protected:
  using TABSSQLCommand::TABSSQLCommand;
  // Takes the statement keywords (`keywordCount` tokens), raising "Blank SQL command" with
  // `blankCode` when nothing follows.
  void TakeKeywords(int keywordCount, int blankCode);
  void ReadTableRef();
  // "( element {, element} )" of CREATE TABLE, ALTER ... ADD and MODIFY.
  void ParseElements();
  // The DROP TABLE / TRUNCATE end check: one token left is ignored, a second raises 30246.
  void CheckEndAllowingOneToken();

 private:
  void ParseElement();
  void ParseIndexElement(bool primary, bool unique);
  void ParseIndexColumns(TSQLIndexDef& index);
  void ParseColumn();
  void ParseType(TSQLFieldDef& def);
  void ParseAutoincOptions(TSQLFieldDef& def);
  void ParseColumnOption(TSQLFieldDef& def);
  void ParseDefault(TSQLFieldDef& def);
  std::int64_t ReadInteger();
};

class TABSDDLCreateTable : public TABSDDLTableManipulation {
 public:
  bool FCreateIfNotExists = false;

 protected:
  friend class TABSSQLCommand;
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
};

class TABSDDLDropTable : public TABSDDLTableManipulation {
 public:
  bool IfExists = false;

 protected:
  friend class TABSSQLCommand;
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
};

class TABSDDLTruncateTable : public TABSDDLTableManipulation {
 protected:
  friend class TABSSQLCommand;
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;
};

class TABSDDLAlterTable : public TABSDDLTableManipulation {
 public:
  TAlterType AlterType = atAdd;
  std::vector<std::string> DropColumnNamesList;
  std::vector<std::string> RenameColumnOldNamesList;
  std::vector<std::string> RenameColumnNewNamesList;
  std::string NewTableName;

 protected:
  friend class TABSSQLCommand;
  using TABSDDLTableManipulation::TABSDDLTableManipulation;
  void Parse() override;

 private:
  void ParseDrop();
  void ParseRename();
};

class TABSDDLRenameTable : public TABSDDLAlterTable {
 protected:
  friend class TABSSQLCommand;
  using TABSDDLAlterTable::TABSDDLAlterTable;
  void Parse() override;
};

}  // namespace estampo
