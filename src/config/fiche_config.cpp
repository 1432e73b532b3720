/*
 * Builds the configuration hub, a window of three buttons. "Impression" and "Mail" each create a
 * configuration window on the stack with the hub as parent, hand it the job's agency, settings
 * database path and user (and, for printing, the documents folder), and run it through RunModal
 * with that window's own details. "Fermer" accepts the hub. SetJob must come before any click, or
 * the windows get empty strings. The settings store is held by reference and shared with every
 * window opened, so it must outlive the hub.
 */
#include "config/fiche_config.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "config/fiche_config_print.h"
#include "mail/fiche_config_smtp.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/window_details.h"

namespace estampo {
namespace {

// Gives each button an object name, by which it can be found, and a minimum size of 120 by 40.
QPushButton* Button(const char* caption, const char* name, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setMinimumSize(120, 40);
  return button;
}

}  // namespace

TFicheConfig::TFicheConfig(QWidget* owner, SettingsStore& store) : QDialog(owner), store_(store) {
  setObjectName("FicheConfig");
  // A window of its own in the taskbar: the start-up window is hidden meanwhile.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  btnConfigImpression = Button("Impression", "btnConfigImpression", this);
  btnConfigMail = Button("Mail", "btnConfigMail", this);
  btnFermer = Button("Fermer", "btnFermer", this);
  connect(btnConfigImpression, &QPushButton::clicked, this, [this] { btnConfigImpressionClick(); });
  connect(btnFermer, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnConfigMail, &QPushButton::clicked, this, [this] { btnConfigMailClick(); });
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

void TFicheConfig::btnConfigImpressionClick() {
  TFicheConfigPrint window(this, store_);
  window.SetInputs(job_.agence, paths_.settingsDatabase, job_.utilisateur, paths_.documentsFolder);
  RunModal(window, window.Details());
}

}  // namespace estampo

namespace estampo {

// The SMTP window takes no documents folder; the print window needs it for its title list.
void TFicheConfig::btnConfigMailClick() {
  TFicheConfigSmtp window(this, store_);
  window.SetInputs(job_.agence, paths_.settingsDatabase, job_.utilisateur);
  RunModal(window, window.Details());
}

}  // namespace estampo
