// Rendering the example quote to PDF with the shipped "Prix nets" template, at 50 and 500
// product lines (the example's lines repeated, with their descriptions), against the limit:
// QPdfWriter painting the same strings at the same positions with nothing else. Prints pages
// per second for both and the ratio of their times; the aim is at most 1.5.
//   BM_RenderQuote   layout + painting + qpdf finishing
//   BM_LayOutQuote   the layout alone
//   BM_PaintQuote    painting the prepared pages with QPdfWriter, without the qpdf finishing
//   BM_RawPaint      the prepared texts painted by QPdfWriter, no layout, no finishing
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "document/read_xml.h"
#include "platform/regional_settings.h"
#include "print/configuration_table.h"
#include "print/document_data_source.h"
#include "report/pdf_export.h"
#include "report/report.h"
#include "report/report_painter.h"

namespace estampo {
namespace {

const std::string kExamples = EXAMPLES_DIR;

// Appends copies of the table's records until it has count of them; the copies get new ids in
// idField, and copies of their descriptions.
void Repeat(TMemTable& lines, TMemTable& descriptions, int count) {
  std::vector<std::vector<TFieldValue>> lineRows;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    std::vector<TFieldValue> row;
    for (int i = 0; i < lines.FieldCount(); ++i) row.push_back(lines.Fields(i).Value());
    lineRows.push_back(row);
  }
  TMemTable* master = descriptions.MasterSource();
  descriptions.SetMasterSource(nullptr);
  std::multimap<std::int32_t, std::vector<TFieldValue>> descriptionRows;
  for (descriptions.First(); !descriptions.Eof(); descriptions.Next()) {
    std::vector<TFieldValue> row;
    for (int i = 0; i < descriptions.FieldCount(); ++i)
      row.push_back(descriptions.Fields(i).Value());
    descriptionRows.emplace(descriptions.FieldByName("Id").AsInteger(), row);
  }
  const int lineId = lines.FindField("Id")->Index();
  const int descriptionId = descriptions.FindField("Id")->Index();
  for (int n = static_cast<int>(lineRows.size()); n < count; ++n) {
    const auto& source = lineRows[n % lineRows.size()];
    const std::int32_t oldId = std::get<std::int32_t>(source[lineId]);
    lines.Append();
    for (int i = 0; i < lines.FieldCount(); ++i) lines.Fields(i).SetValue(source[i]);
    lines.Fields(lineId).SetAsInteger(1000 + n);
    lines.Post();
    auto [from, to] = descriptionRows.equal_range(oldId);
    for (auto it = from; it != to; ++it) {
      descriptions.Append();
      for (int i = 0; i < descriptions.FieldCount(); ++i)
        descriptions.Fields(i).SetValue(it->second[i]);
      descriptions.Fields(descriptionId).SetAsInteger(1000 + n);
      descriptions.Post();
    }
  }
  descriptions.SetMasterSource(master);
}

// The example quote with count lines, ready to render.
class Quote {
 public:
  explicit Quote(int count)
      : regional_(FrenchFormatSettings()),
        headerSet_("Données du dossier", &header_),
        lineSet_("Données des lignes produits", &lines_),
        descriptionSet_("Description des lignes produits", &descriptions_),
        configSet_(kConfigurationDataSetName, &config_),
        sources_{TDocumentDataSource(&headerSet_), TDocumentDataSource(&lineSet_),
                 TDocumentDataSource(&descriptionSet_), TDocumentDataSource(&configSet_)} {
    descriptions_.SetMasterSource(&lines_);
    TReadXml reader;
    reader.SetFileName(kExamples + "/data/devis_menuiserie.xml");
    reader.SetTables(&header_, &lines_, &descriptions_);
    reader.SetDataSets(&headerSet_, &lineSet_, &descriptionSet_);
    reader.LoadDocument();
    Repeat(lines_, descriptions_, count);
    DefineConfigurationTable(config_, configSet_, false);
    config_.CreateDataSet();
    config_.Append();
    config_.FieldByName("Logo").LoadFromFile(kExamples + "/Images/logo_orsini.png");
    config_.FieldByName("CGV").SetAsString("Article 1 - Objet.\r\nArticle 2 - Prix.");
    config_.FieldByName("PiedDePage1").SetAsString("Menuiseries Orsini & Fils - SIRET 123 456 789");
    config_.FieldByName("Croquis").SetAsBoolean(true);
    config_.FieldByName("Dimensions").SetAsBoolean(true);
    config_.FieldByName("Fournisseurs").SetAsBoolean(true);
    config_.Post();
    for (TReportDataSet* s : {&headerSet_, &lineSet_, &descriptionSet_, &configSet_}) s->Refresh();
    report_.Locale = ReportLocale(QStringLiteral("fr_FR"));
    for (TDocumentDataSource& s : sources_) report_.RegisterDataSet(&s);
    report_.LoadFromFile(kExamples +
                         "/templates/Documents/Devis/Standard/Caldrine/Portrait/Prix nets.fr3");
  }

  TReport& Report() { return report_; }

 private:
  ScopedRegionalSettings regional_;
  TMemTable header_{"memTableHeader"}, lines_{"memTableMaster"},
      descriptions_{"memTableDescription"}, config_{"memTableConfig"};
  TReportDataSet headerSet_, lineSet_, descriptionSet_, configSet_;
  TDocumentDataSource sources_[4];
  TReport report_;
};

QTemporaryDir& Scratch() {
  static QTemporaryDir dir;
  return dir;
}

void SetPages(benchmark::State& state, int pages) {
  state.counters["pages"] = pages;
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsIterationInvariantRate);
}

// The run laid out pages and wrote a PDF file of them.
void CheckPdf(benchmark::State& state, const QString& path, int pages) {
  QFile file(path);
  if (pages < 1 || !file.open(QIODevice::ReadOnly) || !file.read(5).startsWith("%PDF-") ||
      file.size() < 1024)
    state.SkipWithError("no PDF made");
}

void BM_RenderQuote(benchmark::State& state) {
  Quote quote(static_cast<int>(state.range(0)));
  const std::string path = Scratch().filePath("engine.pdf").toStdString();
  TReportPdfExport pdf;
  pdf.FileName = path;
  for (auto _ : state) {
    quote.Report().PrepareReport();
    quote.Report().Export(pdf);
  }
  CheckPdf(state, QString::fromStdString(path), quote.Report().PreparedPageCount());
  SetPages(state, quote.Report().PreparedPageCount());
}

void BM_LayOutQuote(benchmark::State& state) {
  Quote quote(static_cast<int>(state.range(0)));
  for (auto _ : state) quote.Report().PrepareReport();
  if (quote.Report().PreparedPageCount() < 1) state.SkipWithError("no page laid out");
  SetPages(state, quote.Report().PreparedPageCount());
}

void BM_PaintQuote(benchmark::State& state) {
  Quote quote(static_cast<int>(state.range(0)));
  quote.Report().PrepareReport();
  const QString path = Scratch().filePath("painted.pdf");
  for (auto _ : state) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot open the painted file");
      break;
    }
    PaintPdf(*quote.Report().PreparedPages(), file, "");
  }
  CheckPdf(state, path, quote.Report().PreparedPageCount());
  SetPages(state, quote.Report().PreparedPageCount());
}

// The prepared strings, painted where the engine put them, with their fonts, and nothing else.
void BM_RawPaint(benchmark::State& state) {
  Quote quote(static_cast<int>(state.range(0)));
  quote.Report().PrepareReport();
  const auto prepared = quote.Report().PreparedPages();
  const QString path = Scratch().filePath("raw.pdf");
  constexpr double kDpi = 1200;
  for (auto _ : state) {
    QPdfWriter writer(path);
    writer.setResolution(static_cast<int>(kDpi));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF());
    QPainter painter(&writer);
    for (std::size_t p = 0; p < prepared->pages.size(); ++p) {
      if (p > 0) writer.newPage();
      for (const PreparedItem& item : prepared->pages[p].items) {
        if (item.kind != PreparedItem::Kind::Text) continue;
        const QRectF r(item.rect.x() * kDpi / 25.4, item.rect.y() * kDpi / 25.4,
                       item.rect.width() * kDpi / 25.4, item.rect.height() * kDpi / 25.4);
        painter.setFont(item.font);
        painter.drawText(r, TextFlags(item), item.text);
      }
    }
    painter.end();
  }
  CheckPdf(state, path, static_cast<int>(prepared->pages.size()));
  SetPages(state, static_cast<int>(prepared->pages.size()));
}

BENCHMARK(BM_RenderQuote)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LayOutQuote)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PaintQuote)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RawPaint)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the time per iteration of each run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      times_[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
  }
  // Both clocks: on a machine shared with other work the CPU time is the steadier measure.
  void PrintRatios() const {
    for (const char* lines : {"50", "500"}) {
      const auto engine = times_.find(std::string("BM_RenderQuote/") + lines + "/min_time:2.000");
      const auto raw = times_.find(std::string("BM_RawPaint/") + lines + "/min_time:2.000");
      if (engine == times_.end() || raw == times_.end()) continue;
      std::printf(
          "ratio engine/raw painting at %s lines: %.2fx real time, %.2fx CPU time (aim: at most "
          "1.5x)\n",
          lines, engine->second.first / raw->second.first,
          engine->second.second / raw->second.second);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;  // real, CPU
};

}  // namespace
}  // namespace estampo

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  estampo::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
