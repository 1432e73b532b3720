/*
 * Runs a batch export inside a dialog that cannot be closed until the run ends, and acts as the
 * BatchExport observer that updates its labels and bar. The first Show or WindowActivate event
 * starts a one-second single-shot timer. Its handler reads the export list from the job path and
 * runs BatchExport with the settings database named in the installation file and the job's agency
 * and user, then sets closeAllowed_ and closes. closeEvent and done refuse everything while
 * closeAllowed_ is false. Each entry takes three units of the bar.
 */
#include "export/fiche_exporter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "job/export_list.h"
#include "job/installation_file.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/window_details.h"

namespace estampo {
namespace {

QString Numbered(const char* action, int entry) {
  return QString("%1 (%2)").arg(QString::fromUtf8(action)).arg(entry);
}

QString Counter(int done, std::size_t count) { return QString("%1/%2").arg(done).arg(count); }

}  // namespace

TFicheExporter::TFicheExporter(QWidget* owner, SettingsStore& store)
    : QDialog(owner), store_(store) {
  setObjectName("FicheExporter");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  lblAction = new QLabel(this);
  lblAction->setObjectName("lblAction");
  lblCompteur = new QLabel("0 / 0", this);
  lblCompteur->setObjectName("lblCompteur");
  lblCompteur->setAlignment(Qt::AlignRight);
  pbAvance = new QProgressBar(this);
  pbAvance->setObjectName("pbAvance");
  pbAvance->setValue(0);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TFicheExporter::Timer1Timer);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblAction);
  layout->addWidget(lblCompteur);
  layout->addWidget(pbAvance);
  setFixedSize(480, 120);
  // Without an installation file, settingsDatabase_ stays empty and is handed to the configuration
  // step as it is.
  if (const auto paths = ReadInstallationPaths(ExecutableFolder())) {
    settingsDatabase_ = paths->settingsDatabase;
  }
}

void TFicheExporter::SetVersion(const std::string& version) {
  setWindowTitle(QString::fromStdString("Gestionnaire d'impression PDF - " + version));
}

void TFicheExporter::SetJob(const Job& job, const std::string& jobPath, const std::string& mode) {
  job_ = job;
  jobPath_ = jobPath;
  mode_ = mode;
}

std::string TFicheExporter::Details() const {
  WindowDetails d;
  d.Add("job", jobPath_).Add("mode", mode_).Add("agence", job_.agence);
  d.Add("utilisateur", job_.utilisateur);
  return d.Text();
}

bool TFicheExporter::event(QEvent* e) {
  // activated_ lets only the first of these events start the timer, so the export runs once
  // however often the window is activated.
  if ((e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) && !activated_) {
    activated_ = true;
    Timer1->start();
  }
  return QDialog::event(e);
}

void TFicheExporter::closeEvent(QCloseEvent* e) {
  if (!closeAllowed_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TFicheExporter::done(int result) {
  // Dropping the call blocks accept, reject and Escape until closeAllowed_ is set.
  if (closeAllowed_) QDialog::done(result);
}

void TFicheExporter::Timer1Timer() {
  Timer1->stop();
  try {
    entries_ = ReadExportList(jobPath_);
    RunExports();
  } catch (const std::exception& e) {
    // A box waiting for an answer would hold the window open.
    AppDialogs().Notice(kExportMessageTitle,
                        std::string("TFicheExporter::Timer1Timer : ") + e.what());
  }
  // Whatever happened, the run is over and the host waits for the program to end.
  closeAllowed_ = true;
  // This close gets through closeEvent because closeAllowed_ was set just above.
  close();
}

void TFicheExporter::RunExports() {
  // Three bar units per entry, so 4 entries give a range of 0 to 12.
  pbAvance->setRange(0, 3 * static_cast<int>(entries_.size()));
  pbAvance->setValue(0);
  lblCompteur->setText(Counter(0, entries_.size()));
  BatchExport batch(store_, {settingsDatabase_, job_.agence, job_.utilisateur});
  batch.Run(entries_, *this);
}

void TFicheExporter::Advance() {
  pbAvance->setValue(pbAvance->value() + 1);
  // Handles pending events so that the label and bar repaint while the export runs on the GUI
  // thread.
  QCoreApplication::processEvents();
}

void TFicheExporter::StepStarted(int entry, BatchStep step) {
  switch (step) {
    case BatchStep::Template:
      lblAction->setText(Numbered("Chargement du rapport", entry));
      break;
    case BatchStep::Data:
      lblAction->setText(Numbered("Chargement du fichier de données", entry));
      break;
    case BatchStep::Pdf:
      lblAction->setText(Numbered("Génération de l'exportation", entry));
      break;
    case BatchStep::Configuration:
    case BatchStep::Layout:
      break;
  }
}

void TFicheExporter::StepDone(int, BatchStep step) {
  // Three steps on the bar: the template, the data with its configuration and layout, the PDF.
  if (step == BatchStep::Template || step == BatchStep::Layout || step == BatchStep::Pdf) {
    // Configuration and Data do not advance, so a complete entry adds exactly three units.
    Advance();
  }
}

void TFicheExporter::EntryDone(int entry, const std::optional<std::string>& error) {
  lblCompteur->setText(Counter(entry, entries_.size()));
  if (error) {
    // The bar still ends full: a skipped document counts as done.
    pbAvance->setValue(3 * entry);
    // Entries are counted from 1, so entry - 1 indexes entries_.
    AppDialogs().Notice(kExportMessageTitle, "TFicheExporter::Timer1Timer : Exportation " +
                                                 std::to_string(entry) + " (" +
                                                 entries_[entry - 1].pdfFile + ") : " + *error +
                                                 "\nDocument ignoré, l'exportation continue.");
    QCoreApplication::processEvents();
  }
}

}  // namespace estampo
