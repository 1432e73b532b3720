// Reads a template file (the XML format of docs/templates.md) into a ReportTemplate. Includes
// are read relative to the including file. Any fault (not well-formed XML, an unknown element or
// attribute, a bad number, colour or expression, a duplicate name, a missing included or picture
// file, an aggregate over a band that does not exist) raises ETemplateError whose message names
// the file, the line and column, and the object concerned:
//   /path/Prix nets.fr3:12:7: object "Memo3": unknown function 'Foo' (expression column 2)
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "report/report_template.h"

namespace estampo {

class ETemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::unique_ptr<ReportTemplate> LoadTemplate(const std::string& path);

}  // namespace estampo
