// The document data reader: turns a self-describing XML document data file into the header,
// line and line-description tables and appends the field display names to their report data
// sets. Each value element names its field, its type ("string", "double", "int", "date", "bool"
// or "image") and optionally its display name; each record element says its table in a "table"
// attribute ("header", "ligne", "ligne_description"); anything else is a container searched at
// any depth. The first occurrence of a field name in a table fixes its type and display name.
//
// LoadDocument returns the root's "template" attribute. A missing file changes nothing and
// returns "". Otherwise the three tables are closed and their definitions cleared, defined
// anew, created (those that got definitions), indexed by the root's "index_field_names_header",
// "index_field_names_ligne" and "index_field_names_ligneDescription" attributes, the description
// table's master fields set to the line index fields, and then filled in document order. The
// master link itself (description table to line table) is the caller's to make.
//
// Values are read under the regional settings in force (platform/regional_settings.h). An image
// value is a file path: tried as written, then beside the data file when relative, each also
// with '\' read as '/'; a path that names no file leaves the field empty.
//
// Errors end the load, keeping the records appended before: malformed XML (EDocumentError with
// the parser's message, line and column), a value that does not convert (EDocumentError naming
// field, table, value, type and line), a table that cannot be created or a record of a table
// that has no fields (EMemTableError). A record is appended only once all its values are read,
// so a record that fails is not appended, and a record nested in a record of the same table
// lands before it.
#pragma once

#include <stdexcept>
#include <string>

#include "document/mem_table.h"
#include "document/report_data_set.h"

namespace estampo {

class EDocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TReadXml {
 public:
  void SetFileName(std::string path) { fileName_ = std::move(path); }
  // The three tables are required; the data sets may be null (no display names are kept).
  void SetTables(TMemTable* header, TMemTable* line, TMemTable* description);
  void SetDataSets(TReportDataSet* header, TReportDataSet* line, TReportDataSet* description);

  std::string LoadDocument();

  // The XML parser's option flags (pugixml's) the load parses with: what a bare parse of the
  // same bytes must use to be comparable.
  static unsigned int ParseOptions();

 private:
  std::string fileName_;
  TMemTable* tables_[3] = {nullptr, nullptr, nullptr};
  TReportDataSet* dataSets_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace estampo
