// An example document data file (examples/data) read by the document reader under French
// regional settings, as the print manager reads it, and exposed to a report through the four
// data sets of the print manager; the configuration row holds only Croquis (true).
#pragma once

#include <memory>
#include <string>

#include "document/mem_table.h"
#include "document/read_xml.h"
#include "document/report_data_set.h"
#include "platform/regional_settings.h"
#include "print/configuration_table.h"
#include "print/document_data_source.h"
#include "report/report.h"

namespace estampo::testing {

class ExampleDocument {
 public:
  explicit ExampleDocument(const std::string& dataFile) {
    ScopedRegionalSettings french(*FormatSettingsForLocale("fr_FR"));
    descriptions_.SetMasterSource(&lines_);
    TReadXml reader;
    reader.SetFileName(std::string(EXAMPLES_DIR "/data/") + dataFile);
    reader.SetTables(&header_, &lines_, &descriptions_);
    reader.SetDataSets(&headerSet_, &lineSet_, &descriptionSet_);
    reader.LoadDocument();
    for (TReportDataSet* set : {&headerSet_, &lineSet_, &descriptionSet_}) set->Refresh();
    DefineConfigurationTable(config_, configSet_, false);
    config_.CreateDataSet();
    config_.Append();
    config_.FieldByName("Croquis").SetAsBoolean(true);
    config_.Post();
    configSet_.Refresh();
  }

  // Registers the data sets and loads the template (a path under examples/templates).
  void Load(TReport& report, const std::string& templatePath) {
    report.Locale = ReportLocale(QStringLiteral("fr_FR"));
    for (TDocumentDataSource& source : sources_) report.RegisterDataSet(&source);
    report.LoadFromFile(std::string(EXAMPLES_DIR "/templates/") + templatePath);
    if (TReportPage* terms = report.FindPage("PageCGV")) terms->Visible = false;
  }

 private:
  TMemTable header_{"memTableHeader"}, lines_{"memTableMaster"},
      descriptions_{"memTableDescription"}, config_{"memTableConfig"};
  TReportDataSet headerSet_{"Données du dossier", &header_};
  TReportDataSet lineSet_{"Données des lignes produits", &lines_};
  TReportDataSet descriptionSet_{"Description des lignes produits", &descriptions_};
  TReportDataSet configSet_{kConfigurationDataSetName, &config_};
  TDocumentDataSource sources_[4] = {
      TDocumentDataSource(&headerSet_), TDocumentDataSource(&lineSet_),
      TDocumentDataSource(&descriptionSet_), TDocumentDataSource(&configSet_)};
};

}  // namespace estampo::testing
