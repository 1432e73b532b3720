// Consistency check of the tables of an open database, one line per problem (empty when sound):
//   - a table that cannot be opened;
//   - the record count kept by the table against the record page index and the records found;
//   - each user index: its entry count against the records, and an entry for every record;
//   - each index's tree links, order and separators;
//   - every blob value readable (its pages, chain and the CRCs of its stream), and no stored
//     value shared by two references.
// Reads only; damaged pages are reported, never followed outside the file.
#pragma once

#include <string>
#include <vector>

namespace estampo {

class TABSDiskDatabaseData;

std::vector<std::string> CheckTables(TABSDiskDatabaseData& database);

}  // namespace estampo
