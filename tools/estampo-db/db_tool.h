// The estampo-db administration tool: sub-commands over a database file.
//   create FILE [--password P] [--cipher NAME] [--page-size N] [--extent-pages N]
//   info FILE [--password P]      the header fields, and the used and free page counts
//   check FILE [--password P]     "ok", or one line per problem found (exit code 1), ending
//                                 with what repair would do
//   repair FILE [--password P]    with the file to itself: rebuilds the record page indexes that
//                                 disagree with their pages and gives back the pages nothing
//                                 owns; one line per action ("nothing to repair" when none),
//                                 then what it could not do (exit code 1)
//   tables FILE [--password P]    one line per table: name, record count and the fields (name,
//                                 declared type and size), separated by tabs
// Output goes to `out`, the engine's messages to `err`. The answer is the process exit code:
// 0 on success, 1 on an engine error, 2 on a usage error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace estampo {

int RunDbTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace estampo
