/*
 * Chooses the database a statement works on and owns the database component opened for another
 * file.
 */
#include "engine/sql/statement_database.h"

#include "engine/sql/database_component.h"
#include "engine/sql/ddl/guid_text.h"
#include "engine/sql/session.h"

namespace estampo {

TABSStatementDatabase::TABSStatementDatabase(TABSDatabase& queryDatabase,
                                             const std::string& fileName,
                                             const std::string& password, const char* prefix,
                                             bool takeMultiUser)
    : database_(&queryDatabase) {
  // An empty file name means the query's own database is used, and external_ stays null.
  if (fileName.empty()) return;
  external_ = std::make_unique<TABSDatabase>();
  external_->SetSessionName(queryDatabase.SessionName());
  std::string name = prefix + NewGuidText();
  while (external_->Session().FindDatabase(name)) name = prefix + NewGuidText();
  external_->SetDatabaseName(name);
  external_->SetDatabaseFileName(fileName);
  external_->SetPassword(password);
  external_->SilentMode = true;
  external_->DisableTempFiles = queryDatabase.DisableTempFiles;
  if (takeMultiUser) external_->MultiUser = queryDatabase.MultiUser;
  // From here on, Get() returns the owned component instead of the query's database.
  database_ = external_.get();
}

TABSStatementDatabase::~TABSStatementDatabase() = default;

}  // namespace estampo
