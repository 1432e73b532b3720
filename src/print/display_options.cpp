/*
 * Applies one display option by switching the visibility of a named template object, by writing a
 * boolean on the configuration row, or both, and then prepares the report again so that the
 * preview reflects the change.
 */
#include "print/display_options.h"

namespace estampo {
namespace {

// Opens the table and moves to its first row, appending a row when there is none; Post stores the
// flag in both cases.
void SetConfigurationFlag(TMemTable& config, const char* field, bool value) {
  config.Open();
  config.First();
  if (config.IsEmpty()) {
    config.Append();
  } else {
    config.Edit();
  }
  config.FieldByName(field).SetAsBoolean(value);
  config.Post();
}

bool ShowObject(TReport& report, const char* name, bool visible) {
  TReportComponent* object = report.FindObject(name);
  if (object) object->Visible = visible;
  return object != nullptr;
}

}  // namespace

bool ApplyDisplayOption(TDocumentReport& doc, DisplayOption option, bool checked) {
  TReport& report = doc.frxReport;
  // A report with no components has no template loaded, so nothing is changed and the report is
  // not prepared.
  if (report.ComponentCount() == 0) return false;
  switch (option) {
    case DisplayOption::Croquis:
      // The flag is written only when the object exists, so a template without a sketch leaves the
      // Croquis field as it was.
      if (!ShowObject(report, "Image_Croquis", checked)) return false;
      SetConfigurationFlag(doc.memTableConfig, "Croquis", checked);
      break;
    case DisplayOption::Uw:
      if (!ShowObject(report, "Mem_UW", checked)) return false;
      break;
    case DisplayOption::Fournisseurs:
      SetConfigurationFlag(doc.memTableConfig, "Fournisseurs", checked);
      break;
    case DisplayOption::Dimensions:
      SetConfigurationFlag(doc.memTableConfig, "Dimensions", checked);
      break;
  }
  report.PrepareReport();
  return true;
}

}  // namespace estampo
