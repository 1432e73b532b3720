/*
 * Runs the render command: parses the arguments, fixes the regional settings, starts an offscreen
 * Qt application, then builds the report through the print manager's assembly and exports it.
 * --config values are resolved against the document's configuration fields. The Croquis,
 * Dimensions and Fournisseurs flags are taken out, and the other values go into an in-memory
 * settings store that AssembleReport reads. The output extension, checked before any report is
 * built, picks either a CSV export after an endless-page preparation or a PDF export.
 */
#include "render.h"

#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/regional_settings.h"
#include "print/display_options.h"
#include "print/report_assembly.h"
#include "report/csv_export.h"
#include "report/pdf_export.h"
#include "report/report.h"
#include "settings/settings_store.h"

namespace estampo {
namespace {

constexpr const char* kRenderUsage =
    "usage: estampo-doc render TEMPLATE DATA.xml OUT.pdf|OUT.csv [--config FIELD=VALUE ...] "
    "[--locale NAME]";

// Parse result: the three positionals in order, the --config pairs in command-line order, and a
// locale only when one is given.
struct RenderArgs {
  std::string templatePath, dataPath, outPath;
  std::vector<std::pair<std::string, std::string>> config;
  std::optional<std::string> locale;
};

// Options and positionals may be mixed. An option that lacks its value at the end of the list
// starts with "--" and so falls through to the unknown-option error. Exactly three positionals are
// required.
RenderArgs Parse(const std::vector<std::string>& args) {
  RenderArgs parsed;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--locale" && i + 1 < args.size()) {
      parsed.locale = args[++i];
    } else if (args[i] == "--config" && i + 1 < args.size()) {
      const std::string& setting = args[++i];
      const std::size_t equals = setting.find('=');
      // The field name must not be empty. The value may be empty and keeps any later '=', so
      // "A=b=c" gives field A with value "b=c".
      if (equals == std::string::npos || equals == 0) {
        throw std::runtime_error("--config takes FIELD=VALUE, not " + setting);
      }
      parsed.config.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    } else if (args[i].rfind("--", 0) == 0) {
      throw std::runtime_error(std::string("unknown option ") + args[i] + "\n" + kRenderUsage);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) throw std::runtime_error(kRenderUsage);
  parsed.templatePath = positional[0];
  parsed.dataPath = positional[1];
  parsed.outPath = positional[2];
  return parsed;
}

// Case-insensitive after trimming, and accepts English or French words: " Yes" is true and "Non"
// is false. Any other text throws an error that names the field.
bool ParseFlag(const std::string& field, const std::string& text) {
  QString t = QString::fromStdString(text).trimmed().toLower();
  if (t == "true" || t == "1" || t == "yes" || t == "oui") return true;
  if (t == "false" || t == "0" || t == "no" || t == "non") return false;
  throw std::runtime_error("--config " + field + " takes true or false, not " + text);
}

// The print configuration given with --config, stored as the global level of every document
// title; nothing is ever written.
class CommandLineConfiguration : public SettingsStore {
 public:
  // A repeated key keeps its last value.
  void Set(const std::string& cle, const std::string& value) { values_[cle] = value; }

  // There is no backing storage, so opening and closing always succeed.
  bool OpenSettings(const std::string&) override { return true; }
  bool CloseSettings() override { return true; }
  bool SettingExists(const SettingKey& key, const std::string&) override {
    return Find(key) != nullptr;
  }
  // An empty stored value yields the fallback, even though SettingExists still reports the key as
  // present.
  std::string GetString(const SettingKey& key, const std::string& fallback) override {
    const std::string* value = Find(key);
    return value && !value->empty() ? *value : fallback;
  }
  // Integers are never stored here, so every lookup returns the fallback.
  std::int32_t GetInteger(const SettingKey&, std::int32_t fallback) override { return fallback; }
  std::string GetMemo(const SettingKey& key, const std::string& fallback) override {
    return GetString(key, fallback);
  }
  // Writes are refused and deletions remove nothing, so the command-line values stay fixed for the
  // whole run.
  bool SetString(const SettingKey&, const std::string&) override { return false; }
  bool SetInteger(const SettingKey&, std::int32_t) override { return false; }
  bool SetMemo(const SettingKey&, const std::string&) override { return false; }
  int DeleteSettings(const SettingsDeletion&) override { return 0; }

 private:
  // Only keys with an empty agence and utilisateur can match; a key at any agency or user level
  // finds nothing here.
  const std::string* Find(const SettingKey& key) const {
    if (!key.agence.empty() || !key.utilisateur.empty()) return nullptr;
    const auto it = values_.find(key.cle);
    return it == values_.end() ? nullptr : &it->second;
  }

  std::map<std::string, std::string> values_;
};

// The flags start at Croquis true and Dimensions and Fournisseurs false, and change only when
// given.
struct RenderConfiguration {
  CommandLineConfiguration settings;
  bool croquis = true;
  bool dimensions = false;
  bool fournisseurs = false;
};

// Each --config value by the configuration field it names (field or display name).
RenderConfiguration ReadConfiguration(
    TDocumentReport& doc, const std::vector<std::pair<std::string, std::string>>& values) {
  RenderConfiguration config;
  for (const auto& [given, value] : values) {
    std::string name = given;
    // A name that is not a field of memTableConfig is looked up as a display name of the
    // configuration dataset, and a name unknown to both throws. The flags are matched on the
    // resolved field name, so an alias works for them too.
    if (!doc.memTableConfig.FindFieldDef(name)) {
      const auto named = doc.frxDBDatasetConfig.FieldNameOfAlias(given);
      if (!named) throw std::runtime_error("--config: no configuration field " + given);
      name = *named;
    }
    if (name == "Croquis") {
      config.croquis = ParseFlag(name, value);
    } else if (name == "Dimensions") {
      config.dimensions = ParseFlag(name, value);
    } else if (name == "Fournisseurs") {
      config.fournisseurs = ParseFlag(name, value);
    } else {
      // Every other field is stored under its field name for AssembleReport to read as a setting.
      config.settings.Set(name, value);
    }
  }
  return config;
}

// Both input files and the extension are checked before any report object is built.
int Render(const RenderArgs& args) {
  if (!FileExists(args.templatePath)) {
    throw std::runtime_error("template not found: " + args.templatePath);
  }
  if (!FileExists(args.dataPath)) {
    throw std::runtime_error("document data file not found: " + args.dataPath);
  }
  // Takes the text after the last '.', lowercased, so "OUT.PDF" is accepted; a name with no dot
  // yields the whole name and is rejected.
  QString extension = QString::fromStdString(args.outPath).section('.', -1).toLower();
  if (extension != "pdf" && extension != "csv") {
    throw std::runtime_error("the output must end in .pdf or .csv: " + args.outPath);
  }

  TDocumentReport doc;
  // Read on the fresh document, whose configuration table and dataset resolve the field and
  // display names.
  RenderConfiguration config = ReadConfiguration(doc, args.config);
  if (args.locale) doc.frxReport.Locale = ReportLocale(QString::fromStdString(*args.locale));
  AssemblyJob job;
  job.mode = kModeDocument;
  job.xmlPath = args.dataPath;
  job.templatePath = args.templatePath;
  job.dimensions = config.dimensions;
  job.fournisseurs = config.fournisseurs;
  AssembleReport(doc, config.settings, job, {});
  TReport& report = doc.frxReport;
  // A report with no components means the assembly found no document type in the data.
  if (report.ComponentCount() == 0) {
    throw std::runtime_error("the document data names no document type: nothing to lay out");
  }
  // Applied only when false; true leaves the display as assembly set it up.
  if (!config.croquis) ApplyDisplayOption(doc, DisplayOption::Croquis, false);

  if (extension == "csv") {
    // As the print manager's CSV export does: one endless page.
    TReportPage* page = report.FindPage("Page1");
    // Page1 is endless only during preparation and is restored afterwards; without a Page1, the
    // report prepares unchanged.
    if (page) page->EndlessHeight = true;
    report.PrepareReport();
    if (page) page->EndlessHeight = false;
    TReportCsvExport csv;
    csv.FileName = args.outPath;
    report.Export(csv);
  } else {
    // The PDF branch exports without an explicit PrepareReport call.
    TReportPdfExport pdf;
    pdf.FileName = args.outPath;
    report.Export(pdf);
  }
  return 0;
}

}  // namespace

// Parses first, so argument errors throw before the locale or Qt are touched.
int RenderCommand(const std::vector<std::string>& args) {
  const RenderArgs parsed = Parse(args);
  TFormatSettings settings = CurrentFormatSettings();
  if (parsed.locale) {
    const auto named = FormatSettingsForLocale(*parsed.locale);
    if (!named) throw std::runtime_error("Unknown locale: " + *parsed.locale);
    settings = *named;
  }
  // Stays in force until return, covering both the read of the data file and the export.
  ScopedRegionalSettings regional(settings);
  // Fonts and painting need an application object; no window is ever shown.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A platform already chosen in the environment is kept. argc and argv are static because Qt
  // requires them to stay valid for as long as QGuiApplication lives, and the name array is
  // writable because argv is char*.
  static int argc = 1;
  static char name[] = "estampo-doc";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  // Runs while app exists, so fonts and painting work during the export.
  return Render(parsed);
}

}  // namespace estampo
