// A small installation for the print manager's tests: a documents template folder laid out as
// <type>/<sub-type>/Caldrine/<orientation>/<price mode>.fr3, a reports folder, a document data
// file with two product lines, and the texts of a prepared report by object name.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "print/document_report.h"
#include "print/report_assembly.h"
#include "report/report_test_support.h"

namespace estampo::testing {

// A template printing the configuration fields, one row per product line, an optional sketch
// picture and UW memo, and a terms page. marker names the template in its title.
std::string DocumentTemplate(const std::string& marker);

// Two lines, Fenêtre (Id 1) and Porte (Id 2), each with a technical description (the second
// empty); header typeDocNom "Devis" and clientMail.
std::string QuoteData();

class DocumentFixture {
 public:
  DocumentFixture();

  // The template of a sub-type and orientation under the documents folder ("Prix nets").
  std::string WriteDocumentTemplate(const std::string& subType, const std::string& orientation);
  std::string WriteData(const std::string& name, const std::string& xml);

  // A DOCUMENT job of type "Devis", sub-type "Standard", price mode "Prix nets", over QuoteData.
  AssemblyJob Job() const;

  TemplateFolder folder_;
  std::string documents_;
  std::string reports_;
  std::string data_;
  std::string logo_;
};

// The texts of the objects named name, in the order they were laid out.
std::vector<QString> TextsOf(const TReport& report, const std::string& name);
// The single text of an object; "<absent>" when it was not laid out, "<several>" when it was
// laid out more than once.
QString TextOf(const TReport& report, const std::string& name);

}  // namespace estampo::testing
