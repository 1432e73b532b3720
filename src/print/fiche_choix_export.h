// The export choice dialog ("Configuration de l'export") of the print manager's "Exporter": PDF
// or CSV (PDF selected at first), "Ouverture du fichier après l'export" (ticked at first) and
// "Valider", which closes it with the choice. Closed any other way it chooses nothing.
#pragma once

#include <QDialog>

#include "print/export_choice.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace estampo {

class TFicheChoixExport : public QDialog {
  Q_OBJECT

 public:
  explicit TFicheChoixExport(QWidget* owner);

  const ExportChoice& Choice() const { return choice_; }

  void btnValiderClick();

  QLabel* lblChoix;
  QRadioButton* rbPDF;
  QRadioButton* rbCSV;
  QCheckBox* chkOuverture;
  QPushButton* btnValider;

 private:
  ExportChoice choice_;
};

}  // namespace estampo
