/*
 * Implements Dialogs with Qt's modal boxes, parented to whichever window is active. Notice is the
 * one call that shows a box and returns at once. UseApplicationDialogs chooses between these and
 * the automation log. RunModal and ExecModal run the program's own windows, and AutoCloseDelay
 * lets them close on a timer when set.
 */
#include "platform/qt/qt_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/dialog_automation.h"
#include "platform/ini_file.h"

namespace estampo {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Qt returns null when no window of the application is active, and the box is then shown
// top-level.
QWidget* Parent() { return QApplication::activeWindow(); }

}  // namespace

void QtDialogs::Info(const std::string& title, const std::string& text) {
  QMessageBox::information(Parent(), Q(title), Q(text));
}

void QtDialogs::Warning(const std::string& title, const std::string& text) {
  QMessageBox::warning(Parent(), Q(title), Q(text));
}

void QtDialogs::Error(const std::string& title, const std::string& text) {
  QMessageBox::critical(Parent(), Q(title), Q(text));
}

void QtDialogs::Notice(const std::string& title, const std::string& text) {
  // Owned by the active window, so it goes when that window closes.
  auto* box = new QMessageBox(QMessageBox::Warning, Q(title), Q(text), QMessageBox::Ok, Parent());
  // The box frees itself when closed, because show returns before the person answers.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

DialogAnswer QtDialogs::Question(const std::string& title, const std::string& text,
                                 bool withCancel) {
  auto buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) buttons |= QMessageBox::Cancel;
  switch (QMessageBox::question(Parent(), Q(title), Q(text), buttons)) {
    case QMessageBox::Yes:
      return DialogAnswer::Yes;
    case QMessageBox::Cancel:
      return DialogAnswer::Cancel;
    // Any answer other than Yes or Cancel, including closing the box without Cancel, counts as No.
    default:
      return DialogAnswer::No;
  }
}

std::optional<std::string> QtDialogs::OpenFile(const std::string& title, const std::string& folder,
                                               const std::string& filter) {
  const QString path = QFileDialog::getOpenFileName(Parent(), Q(title), Q(folder), Q(filter));
  // Qt returns an empty path when the person cancels.
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

std::optional<std::string> QtDialogs::Password(const std::string& title, const std::string& message,
                                               const std::string& label) {
  QDialog box(Parent());
  box.setWindowTitle(Q(title));
  // Every widget and layout created with new is taken over by the dialog and destroyed with it
  // when the function returns.
  auto* layout = new QVBoxLayout(&box);
  auto* note = new QLabel(Q(message));
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
  layout->addWidget(new QLabel(Q(label)));
  auto* entry = new QLineEdit;
  entry->setEchoMode(QLineEdit::Password);
  layout->addWidget(entry);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK");
  auto* cancel = new QPushButton("Cancel");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // exec blocks until OK or Cancel. The dialog still lives afterwards, so the entry can be read.
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return entry->text().toStdString();
}

std::optional<std::string> QtDialogs::SaveFile(const std::string& title, const std::string& folder,
                                               const std::string& name, const std::string& filter) {
  QString start = Q(folder);
  // The proposed name goes after the folder: "docs" and "a.pdf" start at "docs/a.pdf", and a name
  // with no folder is used alone.
  if (!name.empty()) start = start.isEmpty() ? Q(name) : start + '/' + Q(name);
  const QString path = QFileDialog::getSaveFileName(Parent(), Q(title), start, Q(filter));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

void UseApplicationDialogs() {
  // The automation log takes priority whenever the environment yields one.
  if (auto automated = AutomatedDialogs::FromEnvironment()) {
    InstallDialogs(std::move(automated));
  } else {
    InstallDialogs(std::make_unique<QtDialogs>());
  }
}

int AutoCloseDelay() {
  const char* text = std::getenv("ESTAMPO_AUTOCLOSE");
  if (!text) return -1;
  const auto ms = ParseIniInteger(text);
  // "250" gives 250. A negative value such as "-5", or text such as "soon", gives -1, meaning no
  // auto-close.
  return ms && *ms >= 0 ? *ms : -1;
}

int RunModal(QDialog& window, const std::string& details) {
  // The notice is sent before exec, so it is recorded even though exec blocks.
  AppDialogs().WindowShown(window.windowTitle().toStdString(), details);
  return ExecModal(window);
}

int ExecModal(QDialog& window) {
  if (const int delay = AutoCloseDelay(); delay >= 0) {
    // The timer uses the window as its context, so Qt drops the call if the window is destroyed
    // first. A delay of 0 rejects the window as soon as its event loop runs.
    QTimer::singleShot(delay, &window, &QDialog::reject);
  }
  return window.exec();
}

}  // namespace estampo
