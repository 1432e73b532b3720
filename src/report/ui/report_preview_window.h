// The report's own preview window, shown modally when no preview is embedded: zoom, page
// navigation, text search, an outline of the template pages and groups, saving as PDF, export
// to PDF or CSV and copying a page's text. It offers no printing.
#pragma once

#include <QDialog>

class QLineEdit;
class QSpinBox;
class QComboBox;
class QTreeWidget;
class QLabel;
class QVBoxLayout;

namespace estampo {

class TReport;
class TReportPreview;

class TReportPreviewWindow : public QDialog {
  Q_OBJECT

 public:
  TReportPreviewWindow(TReport& report, QWidget* parent = nullptr);

  TReportPreview* Preview() const { return preview_; }
  QTreeWidget* Outline() const { return outline_; }
  QLineEdit* SearchText() const { return search_; }

  // The actions of the tool bar, callable directly.
  void SaveAsPdf();
  void ExportCsv();
  void FindNext();
  void CopyPage();
  void ToggleOutline();

 private:
  void BuildToolBar(QVBoxLayout* layout);
  void FillOutline();
  void ZoomChosen(int index);
  void ShowPageNumber(int page);

  TReport& report_;
  TReportPreview* preview_;
  QTreeWidget* outline_;
  QLineEdit* search_ = nullptr;
  QSpinBox* pageBox_ = nullptr;
  QLabel* pageCount_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
};

}  // namespace estampo
