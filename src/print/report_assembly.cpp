/*
 * Turns a job into a prepared report along two roads chosen by the mode. ReadDocumentData fills
 * the three document tables from the data file and returns what the window needs. On the document
 * road, ApplyPrintConfiguration then reads the stored group for the type name and writes it,
 * through FillConfiguration, into the one-row configuration table and the marked start and end
 * rows of the product lines. LoadAndPrepare then loads the template and prepares it. The order
 * matters: the configuration row must exist before LoadAndPrepare reads its CGV field to show or
 * hide the terms page.
 */
#include "print/report_assembly.h"

#include "document/read_xml.h"
#include "platform/paths.h"
#include "settings/settings_group.h"

namespace estampo {
namespace {

// Id values that mark the added start and end rows, so a later run finds and edits or removes them
// instead of adding duplicates.
constexpr std::int32_t kStartRowId = -1;
constexpr std::int32_t kEndRowId = 99;

// Stored multi-line texts keep their line breaks as '%'.
std::string WithLineBreaks(std::string text) {
  // Each '%' becomes "\r\n" and the search resumes after the two inserted characters; for example,
  // "a%b%c" gives "a\r\nb\r\nc".
  for (std::size_t at = 0; (at = text.find('%', at)) != std::string::npos; at += 2) {
    text.replace(at, 1, "\r\n");
  }
  return text;
}

bool IsSpecialSubType(const std::string& subType) {
  return subType == kSubTypeAffiche || subType == kSubTypeProcesVerbal;
}

// Lines of a free report may lack the fields of a product line: those are left alone.
void SetLineField(TMemTable& lines, const char* name, const TFieldValue& value) {
  if (TField* field = lines.FindField(name)) field->SetValue(value);
}

void SetLineRow(TMemTable& lines, std::int32_t id, const std::string& text) {
  SetLineField(lines, "Id", TFieldValue{id});
  SetLineField(lines, "Modele", TFieldValue{text});
  SetLineField(lines, "TotalTVACorse", TFieldValue{-1.0});
  lines.Post();
}

bool IsMarkedRow(const TMemTable& lines, std::int32_t id) {
  const TField* field = lines.FindField("Id");
  // Only the current record is tested, and an empty table never holds a marked row.
  return field && !lines.IsEmpty() && !field->IsNull() && field->AsInteger() == id;
}

// The row of text put before the product lines; an empty text removes one put there before.
// Lines that were never read (no line in the data) get no row.
void ApplyStartRow(TMemTable& lines, const std::string& text) {
  if (!lines.Active()) return;
  lines.First();
  const bool present = IsMarkedRow(lines, kStartRowId);
  if (text.empty()) {
    // With no text, an existing start row is deleted and a missing one is left missing.
    if (present) lines.Delete();
    return;
  }
  if (present) {
    lines.Edit();
  } else {
    // Insert places the new row before the first line, where the cursor was moved.
    lines.Insert();
  }
  SetLineRow(lines, kStartRowId, text);
}

void ApplyEndRow(TMemTable& lines, const std::string& text) {
  if (!lines.Active()) return;
  lines.Last();
  const bool present = IsMarkedRow(lines, kEndRowId);
  if (text.empty()) {
    if (present) lines.Delete();
    return;
  }
  if (present) {
    lines.Edit();
  } else {
    // Append puts the end row after every product line.
    lines.Append();
  }
  SetLineRow(lines, kEndRowId, text);
}

void LoadAndPrepare(TDocumentReport& doc, const std::string& path, bool termsPage) {
  doc.frxReport.LoadFromFile(path);
  if (termsPage) {
    if (TReportPage* terms = doc.frxReport.FindPage("PageCGV")) {
      terms->Visible = false;
      doc.memTableConfig.First();
      // The page is shown only when the first configuration row has non-empty terms; the report
      // road passes false and keeps the template's own visibility.
      if (!doc.memTableConfig.FieldByName("CGV").AsString().empty()) terms->Visible = true;
    }
  }
  doc.frxReport.PrepareReport();
}

void RequireDataFile(const std::string& path) {
  // Raised before reading, so a missing data file stops the road with its path in the message.
  if (!FileExists(path)) throw EAssemblyError("Fichier de données introuvable : " + path);
}

}  // namespace

DocumentData ReadDocumentData(TDocumentReport& doc, const std::string& xmlPath) {
  TReadXml reader;
  reader.SetFileName(xmlPath);
  reader.SetTables(&doc.memTableHeader, &doc.memTableMaster, &doc.memTableDescription);
  reader.SetDataSets(&doc.frxDBDatasetHeader, &doc.frxDBDatasetMaster,
                     &doc.frxDBDatasetDescription);
  DocumentData data;
  data.templateName = reader.LoadDocument();
  for (TReportDataSet* set :
       {&doc.frxDBDatasetHeader, &doc.frxDBDatasetMaster, &doc.frxDBDatasetDescription}) {
    set->Refresh();
  }
  const TField* typeDocNom = doc.memTableHeader.FindField("typeDocNom");
  // A header without typeDocNom gives "RAPPORT", so an empty type name means the field exists but
  // is empty.
  data.typeDocNom = typeDocNom ? typeDocNom->AsString() : kModeRapport;
  if (const TField* mail = doc.memTableHeader.FindField("clientMail")) {
    data.clientMail = mail->AsString();
  }
  TMemTable& lines = doc.memTableMaster;
  if (const TField* description = lines.FindField("descriptifTechnique")) {
    for (lines.First(); !lines.Eof(); lines.Next()) {
      data.technicalDescriptions.push_back(description->AsString());
    }
    // The cursor goes back to the first line so later steps start there.
    lines.First();
  }
  return data;
}

void FillConfiguration(TDocumentReport& doc, const GroupValues& values, const AssemblyJob& job) {
  // Every key read here must be present and hold a string; otherwise values.at throws
  // std::out_of_range or std::get throws std::bad_variant_access.
  auto text = [&values](const char* cle) { return std::get<std::string>(values.at(cle)); };
  TMemTable& config = doc.memTableConfig;
  config.Open();
  // The table is emptied before one fresh row is added, so it only ever holds the row built here.
  config.EmptyDataSet();
  config.Append();
  config.FieldByName("Croquis").SetAsBoolean(true);
  const std::string& subType = job.typeSousDocument;
  if (subType != kSubTypeAffiche && FileExists(text("Logo"))) {
    config.FieldByName("Logo").LoadFromFile(text("Logo"));
  }
  if (!IsSpecialSubType(subType)) {
    if (text("CGV").empty()) {
      config.FieldByName("CGV").Clear();
    } else {
      config.FieldByName("CGV").SetAsString(WithLineBreaks(text("CGV")));
    }
    for (const char* cle : {"QCM", "PiedDePage2"}) {
      // QCM and PiedDePage2 get their line breaks restored; PiedDePage1 below keeps any '%' as
      // stored.
      if (!text(cle).empty()) config.FieldByName(cle).SetAsString(WithLineBreaks(text(cle)));
    }
    if (!text("PiedDePage1").empty()) {
      config.FieldByName("PiedDePage1").SetAsString(text("PiedDePage1"));
    }
    ApplyStartRow(doc.memTableMaster, text("DebutLigne"));
    ApplyEndRow(doc.memTableMaster, text("FinLigne"));
    if (doc.memTableMaster.Active()) doc.memTableMaster.Last();
    config.FieldByName("Fournisseurs").SetAsBoolean(job.fournisseurs);
    config.FieldByName("Dimensions").SetAsBoolean(job.dimensions);
  }
  config.Post();
  doc.frxDBDatasetConfig.Refresh();
}

std::string ApplyPrintConfiguration(TDocumentReport& doc, SettingsStore& store,
                                    const AssemblyJob& job, const std::string& typeDocNom) {
  const GroupValues values =
      ReadEffectiveGroup(store, PrintConfigurationGroup(typeDocNom), job.agence, job.utilisateur)
          .values;
  FillConfiguration(doc, values, job);
  std::string orientation = std::get<std::string>(values.at("Orientation"));
  // For example, an empty stored orientation, or "Paysage" with the sub-type AFFICHE, both settle
  // on "Portrait".
  if (orientation.empty() || IsSpecialSubType(job.typeSousDocument)) orientation = "Portrait";
  return orientation;
}

std::string DocumentTemplatePath(const AssemblyJob& job, const std::string& orientation) {
  // For example, folder "Docs/", type "DEVIS", sub-type "STANDARD", orientation "Portrait" and
  // price mode "TTC" give "Docs/DEVIS/STANDARD/Caldrine/Portrait/TTC.fr3", with "/" standing for
  // kPathDelimiter.
  return job.documentsFolder + job.typeDocument + kPathDelimiter + job.typeSousDocument +
         kPathDelimiter + "Caldrine" + kPathDelimiter + orientation + kPathDelimiter +
         job.priceModeLabel + ".fr3";
}

Assembly AssembleReport(TDocumentReport& doc, SettingsStore& store, const AssemblyJob& job,
                        const std::function<void()>& restorePrinter) {
  Assembly result;
  if (job.mode == kModeDocument) {
    result.modeLabel = kModeDocument;
    RequireDataFile(job.xmlPath);
    result.data = ReadDocumentData(doc, job.xmlPath);
    // An empty type name returns with no orientation and no template, before the printer is
    // restored.
    if (result.data.typeDocNom.empty()) return result;
    if (restorePrinter) restorePrinter();
    result.orientation = ApplyPrintConfiguration(doc, store, job, result.data.typeDocNom);
    result.templatePath = job.templatePath.empty() ? DocumentTemplatePath(job, *result.orientation)
                                                   : job.templatePath;
    LoadAndPrepare(doc, result.templatePath, true);
    result.hideOptions = IsSpecialSubType(job.typeSousDocument);
  } else if (job.mode == kModeRapport) {
    // Here the printer is restored before the data file is checked, so it runs even when that file
    // is missing.
    if (restorePrinter) restorePrinter();
    RequireDataFile(job.xmlPath);
    result.data = ReadDocumentData(doc, job.xmlPath);
    result.modeLabel = "Rapport";
    result.hideOrientation = true;
    result.hideOptions = true;
    // The path is recorded even when the data names no template, which leaves just the reports
    // folder; nothing is loaded then.
    result.templatePath = job.reportsFolder + result.data.templateName;
    if (!result.data.templateName.empty() && FileExists(result.templatePath)) {
      LoadAndPrepare(doc, result.templatePath, false);
    }
  }
  return result;
}

}  // namespace estampo
