// estampo-db sql FILE [--password P] [--json] [-c "SQL"] [--single-user]: an SQL shell on a
// database file, created when it does not exist and opened multi-user unless --single-user.
// Without -c, SQL is read from `in`; a statement ends with a ";" at the end of a line and runs as
// soon as it is complete, all in one session; a failing statement is reported and the next one
// runs. With -c the text runs as one script and the first error ends it (exit code 1).
//
// Each statement prints its result: a result set as an aligned table followed by its row count,
// other statements "N rows affected", errors as "Error N: message". With --json each statement
// prints exactly one line, flushed: {"columns": [...], "rows": [[...], ...]},
// {"rows_affected": N} or {"error": "message", "code": N}.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace estampo {

// `args` starts with "sql". Exit code: 0, 1 after an error of -c, 2 on a usage error.
int RunSqlShell(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err);

}  // namespace estampo
