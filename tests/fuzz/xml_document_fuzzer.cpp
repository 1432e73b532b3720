// Loads arbitrary bytes as a document data file into the header, line and line-description
// tables, then reads every value back: each line with the descriptions its master link shows.
// A bad file must end in the reader's or the table's own errors, never in a crash, a sanitizer
// report or any other exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "document/document_json.h"
#include "document/mem_table.h"
#include "document/read_xml.h"
#include "document/report_data_set.h"
#include "fuzz_input_file.h"

namespace {

using namespace estampo;

void ReadBack(const std::string& templateName, TMemTable& header, TMemTable& lines,
              TMemTable& descriptions, const TReportDataSet& lineSet,
              const TReportDataSet& descriptionSet) {
  DocumentToJson(templateName, {{"header", &header, nullptr}}, false);
  if (!lines.Active()) return;
  int shown = 0;
  for (lines.First(); !lines.Eof() && shown < 100; lines.Next(), ++shown) {
    for (int i = 0; i < lines.FieldCount(); ++i) lines.Fields(i).AsString();
    DocumentToJson("", {{"ligne_description", &descriptions, &descriptionSet}}, true);
  }
  DocumentToJson("", {{"ligne", &lines, &lineSet}}, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteInput(data, size, "document.xml");
  TMemTable header("memTableHeader"), lines("memTableMaster"), descriptions("memTableDescription");
  TReportDataSet headerSet("Données du dossier", &header);
  TReportDataSet lineSet("Données des lignes produits", &lines);
  TReportDataSet descriptionSet("Description des lignes produits", &descriptions);
  descriptions.SetMasterSource(&lines);
  TReadXml reader;
  reader.SetFileName(path);
  reader.SetTables(&header, &lines, &descriptions);
  reader.SetDataSets(&headerSet, &lineSet, &descriptionSet);
  std::string templateName;
  try {
    templateName = reader.LoadDocument();
  } catch (const EDocumentError&) {
  } catch (const EMemTableError&) {
  }
  // What a failed load leaves is read too: the print manager's tables outlive the error.
  for (TReportDataSet* set : {&headerSet, &lineSet, &descriptionSet}) set->Refresh();
  try {
    ReadBack(templateName, header, lines, descriptions, lineSet, descriptionSet);
  } catch (const EMemTableError&) {
  }
  return 0;
}
