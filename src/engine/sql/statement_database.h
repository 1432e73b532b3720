// TABSStatementDatabase: the database a statement works on — the query's own, or, when the
// statement names a database file in front of its table, a database component made for that file
// for the statement's time: named `prefix` and a new GUID (another while the name is taken), in
// the query's session, silent (no password dialog), with the statement's password and the query
// database's DisableTempFiles (and, when asked, MultiUser) setting. The component is freed with
// this object.
#pragma once

#include <memory>
#include <string>

namespace estampo {

class TABSDatabase;

class TABSStatementDatabase {
 public:
  TABSStatementDatabase(TABSDatabase& queryDatabase, const std::string& fileName,
                        const std::string& password, const char* prefix, bool takeMultiUser);
  ~TABSStatementDatabase();
  TABSStatementDatabase(const TABSStatementDatabase&) = delete;
  TABSStatementDatabase& operator=(const TABSStatementDatabase&) = delete;

  TABSDatabase& Get() { return *database_; }
  // True when the statement works on a database of its own.
  bool IsExternal() const { return external_ != nullptr; }

 private:
  TABSDatabase* database_;
  std::unique_ptr<TABSDatabase> external_;
};

}  // namespace estampo
