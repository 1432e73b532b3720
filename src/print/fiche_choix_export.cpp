/*
 * Builds the export choice dialog in code. Only Valider records a choice; closing the dialog any
 * other way leaves choice_ at its default mode, kNone.
 */
#include "print/fiche_choix_export.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace estampo {

TFicheChoixExport::TFicheChoixExport(QWidget* owner) : QDialog(owner) {
  setObjectName("FicheChoixExport");
  setWindowTitle("Configuration de l'export");
  // Title bar and close button only, with no minimise or maximise, on a dialog of fixed size.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  lblChoix = new QLabel("Choisir le mode de l'export", this);
  lblChoix->setObjectName("lblChoix");
  // Siblings of one parent: selecting one unselects the other.
  rbPDF = new QRadioButton("PDF", this);
  rbPDF->setObjectName("rbPDF");
  rbPDF->setChecked(true);
  rbCSV = new QRadioButton("CSV", this);
  rbCSV->setObjectName("rbCSV");
  chkOuverture = new QCheckBox("Ouverture du fichier après l'export", this);
  chkOuverture->setObjectName("chkOuverture");
  chkOuverture->setChecked(true);
  btnValider = new QPushButton("Valider", this);
  btnValider->setObjectName("btnValider");
  // As the default button, Validate is also triggered by Enter, with whatever is selected at that
  // moment.
  btnValider->setDefault(true);
  connect(btnValider, &QPushButton::clicked, this, &TFicheChoixExport::btnValiderClick);

  auto* modes = new QHBoxLayout;
  modes->addWidget(rbPDF);
  modes->addWidget(rbCSV);
  modes->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblChoix);
  layout->addLayout(modes);
  layout->addWidget(chkOuverture);
  layout->addWidget(btnValider, 0, Qt::AlignRight);
  // Fixed at its natural size, widened to at least 300 pixels.
  setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
}

void TFicheChoixExport::btnValiderClick() {
  // Stored before accept(), so the caller's Choice() has it once the modal loop ends; CSV selected
  // with the box ticked gives kCsv with openAfterExport true, which the CSV export does not use.
  choice_ = ExportChoice::Validated(rbCSV->isChecked(), chkOuverture->isChecked());
  accept();
}

}  // namespace estampo
