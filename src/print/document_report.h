// The report of the print manager and the batch exporter with what templates read: the header,
// product line, line description and configuration tables, each exposed under its data set's
// user name ("Données du dossier", "Données des lignes produits", "Description des lignes
// produits", "Données de la configuration"). The description table follows the line table as
// its detail; the configuration table has its fixed fields and stays closed until a print
// configuration is applied. The tables live as long as the object.
#pragma once

#include "document/mem_table.h"
#include "document/report_data_set.h"
#include "print/document_data_source.h"
#include "report/report.h"

namespace estampo {

class TDocumentReport {
 public:
  // shortTerms: the terms of sale are a text of 255 characters, as the batch exporter has them,
  // rather than a memo.
  explicit TDocumentReport(bool shortTerms = false);
  ~TDocumentReport();
  TDocumentReport(const TDocumentReport&) = delete;
  TDocumentReport& operator=(const TDocumentReport&) = delete;

  TMemTable memTableHeader{"memTableHeader"};
  TMemTable memTableMaster{"memTableMaster"};
  TMemTable memTableDescription{"memTableDescription"};
  TMemTable memTableConfig{"memTableConfig"};
  TReportDataSet frxDBDatasetHeader;
  TReportDataSet frxDBDatasetMaster;
  TReportDataSet frxDBDatasetDescription;
  TReportDataSet frxDBDatasetConfig;
  TReport frxReport;

 private:
  TDocumentDataSource sources_[4];
};

}  // namespace estampo
