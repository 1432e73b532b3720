/*
 * Supplies the shared helpers of the report tests and starts Qt for the whole test binary.
 * TemplateFolder writes files into its own temporary directory and answers paths inside it.
 * RunCommand runs a shell command through a pipe and collects its standard output, and Quoted
 * makes a path safe to paste into such a command. A global test environment creates one offscreen
 * QApplication before any test runs and destroys it after the last one.
 */
#include "report_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <array>
#include <cstdio>
#include <memory>

namespace estampo::testing {

std::string TemplateFolder::Write(const std::string& name, const std::string& text) {
  const std::string path = Path(name);
  QFile file(QString::fromStdString(path));
  // When the file cannot be opened, nothing is written but the path is still returned, so a later
  // load of that path finds no file.
  if (!file.open(QIODevice::WriteOnly)) return path;
  file.write(text.data(), static_cast<qint64>(text.size()));
  return path;
}

std::string TemplateFolder::Path(const std::string& name) const {
  // The path always lies inside the QTemporaryDir, which is removed with its contents when the
  // TemplateFolder is destroyed.
  return dir_.filePath(QString::fromStdString(name)).toStdString();
}

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int rc = pclose(pipe);
  // Only standard output is read, so callers add 2>&1 to capture errors. The status is -1 when
  // popen failed or the command did not end normally, for example when a signal killed it;
  // otherwise it is the exit code.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Quoted(const std::string& path) {
  std::string q = "'";
  for (char c : path) {
    if (c == '\'') {
      // Inside single quotes the shell takes everything literally, so a quote must close the
      // string, be escaped, and reopen it: a'b becomes 'a'\''b'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace estampo::testing

namespace estampo::testing {
namespace {

// Fonts, painting and widgets need an application object; the tests run without a display.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Another application may already exist; that one is kept and app_ stays empty, so TearDown
    // destroys nothing it did not create.
    if (QCoreApplication::instance()) return;
    // The offscreen platform is forced only when the variable is unset or empty, so a platform
    // chosen by whoever runs the tests is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QApplication keeps references to argc and argv, which must stay
    // valid for its whole lifetime.
    static int argc = 1;
    static char name[] = "estampo_report_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// Registration happens during static initialisation, before main runs the tests; gtest takes
// ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
}  // namespace estampo::testing
