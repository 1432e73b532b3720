#include "render.h"

#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "document/read_xml.h"
#include "platform/paths.h"
#include "platform/regional_settings.h"
#include "report/configuration_table.h"
#include "report/csv_export.h"
#include "report/document_data_source.h"
#include "report/pdf_export.h"
#include "report/report.h"

namespace estampo {
namespace {

constexpr const char* kRenderUsage =
    "usage: estampo-doc render TEMPLATE DATA.xml OUT.pdf|OUT.csv [--config FIELD=VALUE ...] "
    "[--locale NAME]";

struct RenderArgs {
  std::string templatePath, dataPath, outPath;
  std::vector<std::pair<std::string, std::string>> config;
  std::optional<std::string> locale;
};

RenderArgs Parse(const std::vector<std::string>& args) {
  RenderArgs parsed;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--locale" && i + 1 < args.size()) {
      parsed.locale = args[++i];
    } else if (args[i] == "--config" && i + 1 < args.size()) {
      const std::string& setting = args[++i];
      const std::size_t equals = setting.find('=');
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

bool ParseFlag(const std::string& field, const std::string& text) {
  QString t = QString::fromStdString(text).trimmed().toLower();
  if (t == "true" || t == "1" || t == "yes" || t == "oui") return true;
  if (t == "false" || t == "0" || t == "no" || t == "non") return false;
  throw std::runtime_error("--config " + field + " takes true or false, not " + text);
}

// One row: Croquis true, then the given values.
void FillConfiguration(TMemTable& table, TReportDataSet& dataSet,
                       const std::vector<std::pair<std::string, std::string>>& values) {
  table.CreateDataSet();
  table.Append();
  table.FieldByName("Croquis").SetAsBoolean(true);
  for (const auto& [given, value] : values) {
    std::string name = given;
    if (!table.FindField(name)) {
      const auto named = dataSet.FieldNameOfAlias(given);
      if (!named) throw std::runtime_error("--config: no configuration field " + given);
      name = *named;
    }
    TField& field = table.FieldByName(name);
    if (field.Calculated()) {
      throw std::runtime_error("--config: " + name + " is calculated and takes no value");
    }
    if (field.DataType() == TFieldType::ftGraphic) {
      if (!value.empty()) field.LoadFromFile(value);
    } else if (field.DataType() == TFieldType::ftBoolean) {
      field.SetAsBoolean(ParseFlag(name, value));
    } else {
      field.SetAsString(value);
    }
  }
  table.Post();
}

int Render(const RenderArgs& args) {
  if (!FileExists(args.templatePath)) {
    throw std::runtime_error("template not found: " + args.templatePath);
  }
  if (!FileExists(args.dataPath)) {
    throw std::runtime_error("document data file not found: " + args.dataPath);
  }
  QString extension = QString::fromStdString(args.outPath).section('.', -1).toLower();
  if (extension != "pdf" && extension != "csv") {
    throw std::runtime_error("the output must end in .pdf or .csv: " + args.outPath);
  }

  TMemTable header("memTableHeader"), lines("memTableMaster"), descriptions("memTableDescription"),
      config("memTableConfig");
  TReportDataSet headerSet("Données du dossier", &header);
  TReportDataSet lineSet("Données des lignes produits", &lines);
  TReportDataSet descriptionSet("Description des lignes produits", &descriptions);
  TReportDataSet configSet(kConfigurationDataSetName, &config);
  descriptions.SetMasterSource(&lines);
  TReadXml reader;
  reader.SetFileName(args.dataPath);
  reader.SetTables(&header, &lines, &descriptions);
  reader.SetDataSets(&headerSet, &lineSet, &descriptionSet);
  reader.LoadDocument();
  for (TReportDataSet* set : {&headerSet, &lineSet, &descriptionSet}) set->Refresh();
  DefineConfigurationTable(config, configSet, false);
  FillConfiguration(config, configSet, args.config);
  configSet.Refresh();

  TDocumentDataSource sources[] = {TDocumentDataSource(&headerSet), TDocumentDataSource(&lineSet),
                                   TDocumentDataSource(&descriptionSet),
                                   TDocumentDataSource(&configSet)};
  TReport report;
  if (args.locale) report.Locale = ReportLocale(QString::fromStdString(*args.locale));
  for (TDocumentDataSource& source : sources) report.RegisterDataSet(&source);
  report.LoadFromFile(args.templatePath);
  // As the print manager does: the terms page only when there are terms.
  if (TReportPage* terms = report.FindPage("PageCGV")) {
    config.First();
    terms->Visible = !config.FieldByName("CGV").AsString().empty();
  }

  if (extension == "csv") {
    // As the print manager's CSV export does: one endless page.
    TReportPage* page = report.FindPage("Page1");
    if (page) page->EndlessHeight = true;
    report.PrepareReport();
    if (page) page->EndlessHeight = false;
    TReportCsvExport csv;
    csv.FileName = args.outPath;
    report.Export(csv);
  } else {
    report.PrepareReport();
    TReportPdfExport pdf;
    pdf.FileName = args.outPath;
    report.Export(pdf);
  }
  return 0;
}

}  // namespace

int RenderCommand(const std::vector<std::string>& args) {
  const RenderArgs parsed = Parse(args);
  TFormatSettings settings = CurrentFormatSettings();
  if (parsed.locale) {
    const auto named = FormatSettingsForLocale(*parsed.locale);
    if (!named) throw std::runtime_error("Unknown locale: " + *parsed.locale);
    settings = *named;
  }
  ScopedRegionalSettings regional(settings);
  // Fonts and painting need an application object; no window is ever shown.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "estampo-doc";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  return Render(parsed);
}

}  // namespace estampo
