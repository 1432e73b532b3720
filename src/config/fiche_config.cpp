#include "config/fiche_config.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "platform/window_details.h"

namespace estampo {

TFicheConfig::TFicheConfig(QWidget* owner) : QDialog(owner) {
  setObjectName("FicheConfig");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* btnConfigImpression = new QPushButton("Impression", this);
  btnConfigImpression->setObjectName("btnConfigImpression");
  auto* btnConfigMail = new QPushButton("Mail", this);
  btnConfigMail->setObjectName("btnConfigMail");
  auto* btnFermer = new QPushButton("Fermer", this);
  btnFermer->setObjectName("btnFermer");
  connect(btnFermer, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(btnConfigImpression);
  layout->addWidget(btnConfigMail);
  layout->addWidget(btnFermer);
}

void TFicheConfig::SetVersion(const std::string& version) {
  setWindowTitle(QString::fromStdString("Configuration - " + version));
}

void TFicheConfig::SetJob(const Job& job, const InstallationPaths& paths) {
  job_ = job;
  paths_ = paths;
}

std::string TFicheConfig::Details() const {
  WindowDetails d;
  d.Add("agence", job_.agence).Add("database", paths_.settingsDatabase);
  d.Add("documents", paths_.documentsFolder).Add("utilisateur", job_.utilisateur);
  return d.Text();
}

}  // namespace estampo
