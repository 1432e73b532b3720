// The print manager window: preview, printing, export and mail of the job's document. The
// launcher creates it, hands it the job's values and shows it modally; closing it ends the
// program. The work is PrintManager's; the window shows it, disables itself with the wait cursor
// during long operations and reports an operation's error as "TFicheImpression::<operation> : "
// followed by the message. At its first activation it assembles the report and writes its entry
// in the automation log, with the prepared page count ("pages=N"). "Exporter" asks for the
// export mode in TFicheChoixExport; "Mail" opens the mail form TFicheSendMail.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/installation_file.h"
#include "job/print_manager_inputs.h"
#include "print/print_manager.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace estampo {

class TReportPreview;

class TFicheImpression : public QDialog {
  Q_OBJECT

 public:
  TFicheImpression(QWidget* owner, SettingsStore& store,
                   const std::optional<InstallationPaths>& installation,
                   std::vector<std::string> printers);

  void SetVersion(const std::string& version);
  // The job's values, handed over before the window is shown. Setting the display options from
  // the job runs none of their click actions.
  void SetInputs(const PrintManagerInputs& inputs);

  // The values handed over, one "name=value" per line, and the prepared page count.
  std::string Details() const;

  PrintManager& Manager() { return manager_; }

  // The controls' actions, as their clicks run them.
  void btnApercuClick();
  void btnImprimerClick();
  void btnExporterClick();
  void btnMailClick();
  void OptionClick(DisplayOption option, QCheckBox* box);

  QLabel* lblMode;
  QLabel* lblOrientation;
  QLabel* lblTitre;
  TReportPreview* frxPreview;
  QComboBox* cbbImprimante;
  QCheckBox* chkCroquis;
  QCheckBox* chkDimensions;
  QCheckBox* chkFournisseurs;
  QCheckBox* chkUw;
  QPushButton* btnApercu;
  QPushButton* btnImprimer;
  QPushButton* btnMail;
  QPushButton* btnExporter;
  QPushButton* btnFermer;

 protected:
  bool event(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 public slots:
  // Every way of closing passes here: "Fermer", the close box, Escape, the automatic close.
  void done(int result) override;

 private:
  void FormActivate();
  void FormCloseQuery();
  void UpdateTitle();
  void ShowAssembly(const Assembly& assembly);
  enum class Busy { No, Disabled, WithWaitCursor };
  // Runs an operation, the window disabled meanwhile when asked, and reports its error with the
  // operation's name.
  template <typename Work>
  void Guarded(const char* operation, Busy busy, Work&& work);

  PrintManager manager_;
  bool closing_ = false;
};

}  // namespace estampo
