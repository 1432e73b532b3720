// Carrying out the data-definition statements on a query's database: CREATE TABLE, DROP TABLE,
// TRUNCATE, ALTER TABLE, RENAME TABLE, CREATE INDEX and DROP INDEX, each through a table
// component made for the statement. A table reference naming a database file works on that file,
// opened with the statement's password for the statement's time.
//
// CREATE TABLE on an existing table does nothing with IF NOT EXISTS and raises "Cannot create
// table. Table '%s' already exists" (30247) without; DROP TABLE of a missing table is no error.
// Their other errors and those of TRUNCATE and ALTER/RENAME come wrapped in the statement's own
// message carrying the inner one: "Error creating table: '%s'" (30248), "Error dropping table:
// '%s'" (30250), "Error truncating table: '%s'" (30491), "Error altering table: '%s'" (30265).
// ALTER TABLE ADD/DROP/MODIFY restructure the table ("Restructure table error: '%s'", 30347,
// with the restructure's log when it could not); ADD of a column that exists raises "A field
// with the name '%s' already exists" (30351) unless IF NOT EXISTS was written, MODIFY of a
// missing one "Field '%s' not found" (30259). CREATE INDEX and DROP INDEX raise the table
// component's errors as they are.
#pragma once

namespace estampo {

class TABSDatabase;
class TABSSQLCommand;

// False when the command is no data-definition statement.
bool ExecuteDDLStatement(TABSDatabase& database, TABSSQLCommand& command);

}  // namespace estampo
