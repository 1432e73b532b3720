// CREATE [UNIQUE] INDEX name ON table (columns) and DROP INDEX [database .] table . name.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/sql_command.h"
#include "engine/sql/sql_field_def.h"

namespace estampo {

// Parse fills Unique, IndexName, the table reference fields and ABSIndexFields in the order
// written. A PASSWORD inside the column list overrides the reference's password.
class TABSDDLCreateIndex : public TABSSQLCommand {
 public:
  bool Unique = false;
  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string TableAlias;
  std::string Password;
  bool InMemory = false;
  std::vector<TABSIndexField> ABSIndexFields;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
};

// Parse fills IndexName and TableName from the dotted name, and DatabaseFileName only when three
// parts are given; Parse does not set TableAlias.
class TABSDDLDropIndex : public TABSSQLCommand {
 public:
  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string TableAlias;
  std::string Password;
  bool InMemory = false;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
};

}  // namespace estampo
