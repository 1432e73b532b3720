/*
 * Builds the report's own preview dialog: a tool bar above a splitter that holds an outline tree,
 * hidden at first, and a TReportPreview. The constructor loads the report's prepared pages into
 * the preview, sets the page box's range from the page count and fills the outline. After that,
 * the preview's PageChanged signal keeps the page box in step, while tool bar actions and outline
 * items steer the preview. Saving and exporting go through ExportAsking with the save dialog on,
 * and any exception they raise is shown in an error dialog instead of propagating.
 */
#include "report/ui/report_preview_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/dialogs.h"
#include "report/csv_export.h"
#include "report/pdf_export.h"
#include "report/report.h"
#include "report/ui/report_preview.h"
#include "report/ui/report_ui.h"

namespace estampo {

namespace {

// One entry of the zoom box: the text shown, the zoom used by Custom entries, and the mode the
// entry selects.
struct ZoomChoice {
  const char* label;
  double zoom;  // 0: a fitting mode
  TReportPreview::ZoomMode mode;
};
// The combo box items are added in this order, so an item's index in zoomBox_ is its index here;
// ZoomChosen relies on that match.
const ZoomChoice kZoomChoices[] = {
    {"Largeur de page", 0, TReportPreview::ZoomMode::PageWidth},
    {"Page entière", 0, TReportPreview::ZoomMode::WholePage},
    {"50 %", 0.5, TReportPreview::ZoomMode::Custom},
    {"75 %", 0.75, TReportPreview::ZoomMode::Custom},
    {"100 %", 1.0, TReportPreview::ZoomMode::Custom},
    {"150 %", 1.5, TReportPreview::ZoomMode::Custom},
    {"200 %", 2.0, TReportPreview::ZoomMode::Custom},
};

}  // namespace

TReportPreviewWindow::TReportPreviewWindow(TReport& report, QWidget* parent)
    : QDialog(parent), report_(report) {
  setWindowTitle(QStringLiteral("Aperçu"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  resize(900, 1000);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The tool bar creates pageBox_ and pageCount_, which the lines below fill, so it must be built
  // first; its actions only reach preview_ when triggered, after construction.
  BuildToolBar(layout);

  auto* splitter = new QSplitter(this);
  outline_ = new QTreeWidget(splitter);
  outline_->setHeaderHidden(true);
  // The outline starts hidden; the Plan action toggles it.
  outline_->setVisible(false);
  preview_ = new TReportPreview(splitter);
  splitter->addWidget(outline_);
  splitter->addWidget(preview_);
  // Only the preview, at index 1, takes extra width when the splitter grows.
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  preview_->SetPreparedReport(report_.PreparedPages());
  pageCount_->setText(QStringLiteral(" / %1").arg(preview_->PageCount()));
  // With no pages the box ranges from 0 to 1, otherwise from 1 to the count; for 12 pages it is 1
  // to 12, the shown number being the 0-based page plus one.
  pageBox_->setRange(preview_->PageCount() > 0 ? 1 : 0, std::max(1, preview_->PageCount()));
  // Runs after SetPreparedReport, because it reads the outline through preview_->Report().
  FillOutline();
  connect(preview_, &TReportPreview::PageChanged, this, &TReportPreviewWindow::ShowPageNumber);
  // Each item carries its page in UserRole and its top in mm in UserRole + 1, as FillOutline
  // stores them.
  connect(outline_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    preview_->ShowPosition(item->data(0, Qt::UserRole).toInt(),
                           item->data(0, Qt::UserRole + 1).toDouble());
  });
}

void TReportPreviewWindow::BuildToolBar(QVBoxLayout* layout) {
  auto* bar = new QToolBar(this);
  bar->addAction(QStringLiteral("Enregistrer"), this, &TReportPreviewWindow::SaveAsPdf);
  auto* exportButton = new QToolButton(bar);
  exportButton->setText(QStringLiteral("Exporter"));
  exportButton->setPopupMode(QToolButton::InstantPopup);
  auto* exportMenu = new QMenu(exportButton);
  exportMenu->addAction(QStringLiteral("PDF"), this, &TReportPreviewWindow::SaveAsPdf);
  exportMenu->addAction(QStringLiteral("CSV"), this, &TReportPreviewWindow::ExportCsv);
  exportButton->setMenu(exportMenu);
  bar->addWidget(exportButton);
  bar->addAction(QStringLiteral("Copier"), this, &TReportPreviewWindow::CopyPage);
  bar->addSeparator();

  zoomBox_ = new QComboBox(bar);
  for (const ZoomChoice& choice : kZoomChoices) zoomBox_->addItem(QString::fromUtf8(choice.label));
  // activated is emitted for choices made by the person, not for index changes made from code.
  connect(zoomBox_, &QComboBox::activated, this, &TReportPreviewWindow::ZoomChosen);
  bar->addWidget(zoomBox_);
  bar->addAction(QStringLiteral("Plan"), this, &TReportPreviewWindow::ToggleOutline);
  bar->addSeparator();

  bar->addAction(QStringLiteral("|<"), this, [this] { preview_->First(); });
  bar->addAction(QStringLiteral("<"), this, [this] { preview_->Prior(); });
  pageBox_ = new QSpinBox(bar);
  // The page is applied only when editing ends, turning the 1-based number shown into the
  // preview's 0-based page.
  connect(pageBox_, &QSpinBox::editingFinished, this,
          [this] { preview_->SetPage(pageBox_->value() - 1); });
  bar->addWidget(pageBox_);
  pageCount_ = new QLabel(bar);
  bar->addWidget(pageCount_);
  bar->addAction(QStringLiteral(">"), this, [this] { preview_->Next(); });
  bar->addAction(QStringLiteral(">|"), this, [this] { preview_->Last(); });
  bar->addSeparator();

  search_ = new QLineEdit(bar);
  search_->setPlaceholderText(QStringLiteral("Rechercher"));
  search_->setMaximumWidth(180);
  connect(search_, &QLineEdit::returnPressed, this, &TReportPreviewWindow::FindNext);
  bar->addWidget(search_);
  bar->addAction(QStringLiteral("Suivant"), this, &TReportPreviewWindow::FindNext);
  bar->addSeparator();
  bar->addAction(QStringLiteral("Fermer"), this, &QDialog::accept);
  layout->addWidget(bar);
}

void TReportPreviewWindow::FillOutline() {
  outline_->clear();
  const PreparedReport* prepared = preview_->Report();
  if (!prepared) return;
  // One top-level item per outline entry, in the prepared report's order; no nesting is built.
  for (const OutlineEntry& entry : prepared->outline) {
    auto* item = new QTreeWidgetItem(outline_, QStringList(entry.text));
    item->setData(0, Qt::UserRole, entry.page);
    item->setData(0, Qt::UserRole + 1, entry.top);
  }
}

void TReportPreviewWindow::ZoomChosen(int index) {
  // Rejects indexes outside the table, such as -1.
  if (index < 0 || index >= static_cast<int>(std::size(kZoomChoices))) return;
  const ZoomChoice& choice = kZoomChoices[index];
  // Custom entries set their zoom; the fitting entries, whose zoom is 0, set the mode instead.
  if (choice.mode == TReportPreview::ZoomMode::Custom) {
    preview_->SetZoom(choice.zoom);
  } else {
    preview_->SetZoomMode(choice.mode);
  }
}

void TReportPreviewWindow::ShowPageNumber(int page) {
  // The box's signals are blocked while it follows the view, so this update emits nothing from the
  // box.
  const QSignalBlocker block(pageBox_);
  pageBox_->setValue(page + 1);
}

void TReportPreviewWindow::SaveAsPdf() {
  TReportPdfExport pdf;
  // ShowDialog makes ExportAsking ask for the file first; if the person cancels, it returns false
  // and nothing is shown.
  pdf.ShowDialog = true;
  try {
    ExportAsking(report_, pdf);
  } catch (const std::exception& e) {
    AppDialogs().Error("Aperçu", e.what());
  }
}

void TReportPreviewWindow::ExportCsv() {
  TReportCsvExport csv;
  csv.ShowDialog = true;
  try {
    ExportAsking(report_, csv);
  } catch (const std::exception& e) {
    AppDialogs().Error("Aperçu", e.what());
  }
}

void TReportPreviewWindow::FindNext() {
  // An empty search does nothing; otherwise Find continues from the page after the last hit, and
  // -1 means no page holds the text.
  if (search_->text().isEmpty()) return;
  if (preview_->Find(search_->text()) < 0) {
    AppDialogs().Info("Aperçu", "Texte introuvable : " + search_->text().toStdString());
  }
}

void TReportPreviewWindow::CopyPage() {
  const PreparedReport* prepared = preview_->Report();
  if (!prepared) return;
  // Copies the text of the page shown at the top of the view.
  QApplication::clipboard()->setText(prepared->PageText(preview_->CurrentPage()));
}

void TReportPreviewWindow::ToggleOutline() { outline_->setVisible(!outline_->isVisible()); }

}  // namespace estampo
