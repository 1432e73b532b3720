/*
 * Links each of the four tables to its report data set and registers one data source per set with
 * the report; the destructor undoes this, unregistering the sources before the tables are closed.
 */
#include "print/document_report.h"

#include "print/configuration_table.h"

namespace estampo {

TDocumentReport::TDocumentReport(bool shortTerms)
    : frxDBDatasetHeader("Données du dossier", &memTableHeader),
      frxDBDatasetMaster("Données des lignes produits", &memTableMaster),
      frxDBDatasetDescription("Description des lignes produits", &memTableDescription),
      frxDBDatasetConfig(kConfigurationDataSetName, &memTableConfig),
      sources_{TDocumentDataSource(&frxDBDatasetHeader), TDocumentDataSource(&frxDBDatasetMaster),
               TDocumentDataSource(&frxDBDatasetDescription),
               TDocumentDataSource(&frxDBDatasetConfig)} {
  // From here on, description rows follow the current product line as its detail.
  memTableDescription.SetMasterSource(&memTableMaster);
  DefineConfigurationTable(memTableConfig, frxDBDatasetConfig, shortTerms);
  for (TDocumentDataSource& source : sources_) frxReport.RegisterDataSet(&source);
}

TDocumentReport::~TDocumentReport() {
  // Sources are unregistered first, so the report keeps no pointer to them while the data sets and
  // tables go; the master link is cut before any table closes.
  for (TDocumentDataSource& source : sources_) frxReport.UnregisterDataSet(&source);
  memTableDescription.SetMasterSource(nullptr);
  for (TMemTable* table : {&memTableHeader, &memTableMaster, &memTableDescription, &memTableConfig})
    table->Close();
}

}  // namespace estampo
