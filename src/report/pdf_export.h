// PDF export: QPdfWriter paints the pages in memory (fonts embedded as subsets, text
// extractable), then qpdf rewrites them with what QPdfWriter cannot set: the Author and Subject
// of the document information, PDF version 1.7, and encryption with an empty user password
// (anyone opens it) and a random owner password, granting printing, changing, copying and
// annotating. The owner password and the file key are drawn once per process and shared by the
// files it writes; so are the pictures (pdf_picture_store.h). An existing file is replaced without
// a prompt, and only by a complete file: an export that fails (a full disk) leaves the older file
// as it was and no partial or temporary file.
#pragma once

#include <QIODevice>

#include "report/export_filter.h"
#include "report/report_painter.h"

namespace estampo {

class TReportPdfExport : public TReportExportFilter {
 public:
  std::string Author = "Caldrine";
  std::string Subject = "PDF export";
  std::string Title;

  void Write(const PreparedReport& report, const std::string& path) override;
  std::string DialogFilter() const override { return "PDF (*.pdf)"; }
  std::string Extension() const override { return ".pdf"; }
};

// Writes the prepared pages with QPdfWriter alone to device, open for writing (no finishing);
// pictures are drawn as standIns gives them, when given.
void PaintPdf(const PreparedReport& report, QIODevice& device, const std::string& title,
              PictureStandIns* standIns = nullptr);

}  // namespace estampo
