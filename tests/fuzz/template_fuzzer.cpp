// Loads arbitrary bytes as a report template over the example quote's data (header, lines,
// descriptions and the configuration row), lays it out and paints the first pages on a small
// picture. A bad template must end in the loader's or the layout's own errors, never in a
// crash, a sanitizer report or any other exception. The template lies alone in a folder of its
// own, so an include reaches the template itself, a file named by absolute path, or nothing.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "document/mem_table.h"
#include "document/read_xml.h"
#include "document/report_data_set.h"
#include "fuzz_input_file.h"
#include "platform/regional_settings.h"
#include "print/configuration_table.h"
#include "print/document_data_source.h"
#include "report/report.h"
#include "report/report_layout.h"
#include "report/report_painter.h"
#include "report/template_loader.h"

namespace {

using namespace estampo;

// The example quote loaded once under French regional settings (the data file's numbers use a
// decimal comma), as the print manager has it when it loads a template.
class QuoteData {
 public:
  QuoteData()
      : regional_(*FormatSettingsForLocale("fr_FR")),
        header_("memTableHeader"),
        lines_("memTableMaster"),
        descriptions_("memTableDescription"),
        config_("memTableConfig"),
        headerSet_("Données du dossier", &header_),
        lineSet_("Données des lignes produits", &lines_),
        descriptionSet_("Description des lignes produits", &descriptions_),
        configSet_(kConfigurationDataSetName, &config_) {
    descriptions_.SetMasterSource(&lines_);
    TReadXml reader;
    reader.SetFileName(EXAMPLES_DIR "/data/devis_menuiserie.xml");
    reader.SetTables(&header_, &lines_, &descriptions_);
    reader.SetDataSets(&headerSet_, &lineSet_, &descriptionSet_);
    reader.LoadDocument();
    DefineConfigurationTable(config_, configSet_, false);
    config_.CreateDataSet();
    config_.Append();
    config_.FieldByName("Croquis").SetAsBoolean(true);
    config_.Post();
    for (TReportDataSet* set : {&headerSet_, &lineSet_, &descriptionSet_, &configSet_}) {
      set->Refresh();
      sources_.push_back(std::make_unique<TDocumentDataSource>(set));
    }
  }
  void Register(TReport& report) {
    for (auto& source : sources_) report.RegisterDataSet(source.get());
  }

 private:
  ScopedRegionalSettings regional_;
  TMemTable header_, lines_, descriptions_, config_;
  TReportDataSet headerSet_, lineSet_, descriptionSet_, configSet_;
  std::vector<std::unique_ptr<TDocumentDataSource>> sources_;
};

QuoteData& Data() {
  static int argc = 1;
  static char name[] = "template_fuzzer";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
  static QuoteData* data = new QuoteData();
  return *data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QuoteData& quote = Data();
  const std::string path = fuzz::WriteInput(data, size, "template.fr3");
  try {
    LoadTemplate(path);
  } catch (const ETemplateError&) {
    return 0;
  }
  TReport report;
  report.Locale = ReportLocale(QStringLiteral("fr_FR"));
  quote.Register(report);
  try {
    report.LoadFromFile(path);
    report.PrepareReport();
  } catch (const ETemplateError&) {
    std::abort();  // it loaded a moment ago
  } catch (const EReportError&) {
    return 0;
  }
  const auto prepared = report.PreparedPages();
  QImage picture(120, 170, QImage::Format_RGB32);
  for (std::size_t i = 0; i < prepared->pages.size() && i < 3; ++i) {
    QPainter painter(&picture);
    PaintPage(painter, prepared->pages[i], 12.0);
  }
  return 0;
}
