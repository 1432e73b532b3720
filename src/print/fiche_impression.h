// The print manager window: preview, printing, export and mail of the job's document. The
// launcher creates it, hands it the job's values one by one and shows it modally; closing it
// ends the program.
#pragma once

#include <QDialog>
#include <string>

#include "job/print_manager_inputs.h"

class QCheckBox;
class QLabel;

namespace estampo {

class TFicheImpression : public QDialog {
  Q_OBJECT

 public:
  explicit TFicheImpression(QWidget* owner);

  void SetVersion(const std::string& version);
  // The job's values, handed over before the window is shown. Setting the display options from
  // the job runs none of their click actions.
  void SetInputs(const PrintManagerInputs& inputs);

  // The values handed over, one "name=value" per line.
  std::string Details() const;

 private:
  QLabel* lblMode_;
  QLabel* lblOrientation_;
  QCheckBox* chkFournisseurs;
  QCheckBox* chkCroquis;
  QCheckBox* chkDimensions;
  QCheckBox* chkUw;
  PrintManagerInputs inputs_;
};

}  // namespace estampo
