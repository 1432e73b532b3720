/*
 * The start-up window reads the job file and dispatches to the window for the requested mode. Its
 * first Show or WindowActivate event starts a 100 ms single-shot timer. Tick then reads the job,
 * advancing the six-step bar once per group, and passes it to DispatchMode with a QtModeWindows.
 * That object hides this window and runs each mode window as its child. Depending on the outcome,
 * the window closes at once or, when AutoCloseDelay is not negative, schedules its own close;
 * closing always quits the application.
 */
#include "launcher/fiche_module.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "config/fiche_config.h"
#include "export/fiche_exporter.h"
#include "launcher/job_dispatch.h"
#include "platform/paths.h"
#include "platform/qt/qt_dialogs.h"
#include "print/fiche_impression.h"
#include "print/printer_choice.h"

namespace estampo {
namespace {

// The mode windows, owned by the start-up window, which hides while one is open.
class QtModeWindows : public ModeWindows {
 public:
  QtModeWindows(QWidget* startup, SettingsStore& settings)
      : startup_(startup), settings_(settings) {}

  void RunExporter(const Job& job, const std::string& jobPath, const std::string& mode) override {
    // The mode window lives on the stack only for the length of this call.
    TFicheExporter window(startup_, settings_);
    window.SetVersion(kVersionText);
    window.SetJob(job, jobPath, mode);
    startup_->hide();
    RunModal(window, window.Details());
  }

  void RunConfig(const Job& job, const InstallationPaths& paths) override {
    TFicheConfig window(startup_, settings_);
    window.SetVersion(kVersionText);
    window.SetJob(job, paths);
    startup_->hide();
    RunModal(window, window.Details());
  }

  void RunPrintManager(const PrintManagerInputs& in) override {
    // Unlike the other modes, the print manager gets the installation paths as an optional
    // together with the system printer names.
    TFicheImpression window(startup_, settings_, ReadInstallationPaths(ExecutableFolder()),
                            SystemPrinterNames());
    window.SetVersion(kVersionText);
    window.SetInputs(in);
    startup_->hide();
    // The window writes its automation entry once its report is prepared.
    ExecModal(window);
  }

 private:
  QWidget* startup_;
  SettingsStore& settings_;
};

}  // namespace

TFicheModule::TFicheModule(std::string jobPath, std::string mode, SettingsStore& settings)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      jobPath_(std::move(jobPath)),
      mode_(std::move(mode)),
      settings_(settings) {
  setObjectName("FicheModule");
  setWindowTitle(QString("Estampo - ") + kVersionText);
  Image1 = new QLabel("Estampo", this);
  Image1->setObjectName("Image1");
  Image1->setAlignment(Qt::AlignCenter);
  QFont banner = Image1->font();
  banner.setPointSize(28);
  banner.setBold(true);
  Image1->setFont(banner);
  Image1->setMinimumSize(360, 120);
  Image1->setStyleSheet(
      "color: white; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #3b4a5a, "
      "stop:1 #8a9aa8); border-radius: 4px;");
  pbAvance = new QProgressBar(this);
  pbAvance->setObjectName("pbAvance");
  pbAvance->setRange(0, 6);
  pbAvance->setValue(0);
  btnFermer = new QPushButton("Fermer", this);
  btnFermer->setObjectName("btnFermer");
  connect(btnFermer, &QPushButton::clicked, this, &QWidget::close);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TFicheModule::Tick);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Image1);
  layout->addWidget(pbAvance);
  layout->addWidget(btnFermer, 0, Qt::AlignRight);
  adjustSize();
  // Centres the window on the primary screen's available area; with no screen it stays where the
  // toolkit places it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

bool TFicheModule::event(QEvent* e) {
  // Whichever comes first, the first showing or the first activation, starts the job once.
  if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) FirstActivation();
  return QWidget::event(e);
}

void TFicheModule::closeEvent(QCloseEvent* e) {
  // The start-up window may be hidden when it closes, which the toolkit does not count as the
  // last window closing: end the program explicitly.
  QWidget::closeEvent(e);
  QCoreApplication::quit();
}

void TFicheModule::FirstActivation() {
  if (activated_) return;
  activated_ = true;
  Timer1->start();
}

void TFicheModule::Tick() {
  Timer1->stop();
  pbAvance->setRange(0, 6);
  pbAvance->setValue(0);
  // Starts as CloseStartup so that an exception from reading or dispatching still closes the
  // window.
  DispatchOutcome outcome = DispatchOutcome::CloseStartup;
  try {
    job_ = ReadJobFile(jobPath_, [this] { pbAvance->setValue(pbAvance->value() + 1); });
    QtModeWindows windows(this, settings_);
    outcome = DispatchMode(mode_, job_, jobPath_, ExecutableFolder(), windows, AppDialogs());
  } catch (const std::exception& e) {
    AppDialogs().Error(kApplicationTitle, e.what());
  } catch (...) {
    // Exceptions that are not std::exception are reported with an empty message.
    AppDialogs().Error(kApplicationTitle, "");
  }
  if (outcome == DispatchOutcome::CloseStartup) {
    // Closing also ends the program through closeEvent.
    close();
  } else if (const int delay = AutoCloseDelay(); delay >= 0) {
    // An unattended run has nobody to press "Fermer".
    QTimer::singleShot(delay, this, &QWidget::close);
  }
}

}  // namespace estampo
