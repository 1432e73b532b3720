// What the export choice dialog returns: the export mode and whether the written file is opened
// afterwards. The mode stays kNone when the dialog is closed without "Valider"; "Valider" gives
// CSV when "CSV" is selected and PDF otherwise.
#pragma once

namespace estampo {

enum class ExportMode { kNone = 0, kCsv = 1, kPdf = 2 };

struct ExportChoice {
  ExportMode mode = ExportMode::kNone;
  bool openAfterExport = false;  // the PDF only

  static ExportChoice Validated(bool csvSelected, bool openAfterExport) {
    return {csvSelected ? ExportMode::kCsv : ExportMode::kPdf, openAfterExport};
  }
};

}  // namespace estampo
