#include "export/fiche_exporter.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/window_details.h"

namespace estampo {

TFicheExporter::TFicheExporter(QWidget* owner) : QDialog(owner) {
  setObjectName("FicheExporter");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  lblAction_ = new QLabel(this);
  lblCompteur_ = new QLabel("0 / 0", this);
  lblCompteur_->setAlignment(Qt::AlignRight);
  pbAvance_ = new QProgressBar(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblAction_);
  layout->addWidget(lblCompteur_);
  layout->addWidget(pbAvance_);
  setFixedSize(480, 120);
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

}  // namespace estampo
