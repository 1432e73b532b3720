#include "print/fiche_impression.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/window_details.h"

namespace estampo {

TFicheImpression::TFicheImpression(QWidget* owner) : QDialog(owner) {
  setObjectName("FicheImpression");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  lblMode_ = new QLabel(this);
  QFont bold = lblMode_->font();
  bold.setBold(true);
  lblMode_->setFont(bold);
  lblOrientation_ = new QLabel(this);
  lblOrientation_->setAlignment(Qt::AlignRight);
  chkCroquis = new QCheckBox(" Afficher Croquis", this);
  chkDimensions = new QCheckBox("Afficher les dimensions", this);
  chkFournisseurs = new QCheckBox("Afficher les fournisseurs", this);
  chkUw = new QCheckBox("Afficher UW", this);
  for (QCheckBox* box : {chkCroquis, chkDimensions, chkFournisseurs, chkUw}) box->setChecked(true);
  chkCroquis->setObjectName("chkCroquis");
  chkDimensions->setObjectName("chkDimensions");
  chkFournisseurs->setObjectName("chkFournisseurs");
  chkUw->setObjectName("chkUw");
  auto* btnFermer = new QPushButton("Fermer", this);
  btnFermer->setObjectName("btnFermer");
  connect(btnFermer, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(lblMode_);
  top->addStretch();
  top->addWidget(lblOrientation_);
  auto* options = new QHBoxLayout;
  for (QCheckBox* box : {chkCroquis, chkDimensions, chkFournisseurs, chkUw})
    options->addWidget(box);
  options->addStretch();
  options->addWidget(btnFermer);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addStretch();
  layout->addLayout(options);
  setFixedSize(900, 640);
}

void TFicheImpression::SetVersion(const std::string& version) {
  setWindowTitle(QString::fromStdString("Gestionnaire d'impression - " + version));
}

void TFicheImpression::SetInputs(const PrintManagerInputs& inputs) {
  inputs_ = inputs;
  lblMode_->setText(QString::fromStdString(inputs.mode));
  if (!inputs.documentItems) return;
  const Job& job = inputs.job;
  lblOrientation_->setText(QString::fromStdString(job.orientation));
  chkFournisseurs->setChecked(job.nomFournisseur);
  chkCroquis->setChecked(job.croquis);
  chkDimensions->setChecked(job.dimensions);
  chkUw->setChecked(job.uw);
}

std::string TFicheImpression::Details() const {
  WindowDetails d;
  const Job& job = inputs_.job;
  const bool items = inputs_.documentItems;
  d.Add("job", inputs_.jobPath).Add("mode", inputs_.mode).Add("agence", job.agence);
  d.Add("utilisateur", job.utilisateur).Add("rights", job.rights).Add("xml", job.xmlPath);
  d.Add("attachments", job.attachments);
  d.Add("typeDocument", items ? job.typeDocument : "");
  d.Add("typeSousDocument", items ? job.typeSousDocument : "");
  d.Add("priceMode", inputs_.priceModeLabel).Add("orientation", items ? job.orientation : "");
  d.AddFlag("chkFournisseurs", chkFournisseurs->isChecked());
  d.AddFlag("chkCroquis", chkCroquis->isChecked());
  d.AddFlag("chkDimensions", chkDimensions->isChecked()).AddFlag("chkUw", chkUw->isChecked());
  return d.Text();
}

}  // namespace estampo
