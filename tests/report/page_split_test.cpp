// Stretching bands taller than the room left on a page: they split between the lines of their
// texts and go on over the next pages, with the page furniture in place and every line printed
// once.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "fake_data_source.h"
#include "report/csv_export.h"
#include "report/pdf_export.h"
#include "report/report.h"
#include "report/report_painter.h"
#include "report_test_support.h"

namespace estampo::testing {
namespace {

// Page 100 mm wide, margins 10, a 10 mm header and footer; the terms text starts 5 mm below
// the title band's top, which stands at 20 mm.
constexpr double kTextTop = 5;
constexpr double kBodyTop = 20;
constexpr double kFooter = 10, kMargin = 10;

QString NumberedLines(int count) {
  QStringList lines;
  for (int i = 1; i <= count; ++i) lines << QStringLiteral("Ligne %1").arg(i, 3, 10, QChar('0'));
  return lines.join('\n');
}

QFont TermsFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(10);
  return font;
}

// Height of the first count numbered lines, as the layout measures them (no padding).
double LinesHeight(int count) {
  return MeasureTextHeight(NumberedLines(count), TermsFont(), 80, true);
}

// How many numbered lines fit in a body of the given height below the text's top.
int LinesFitting(double body) {
  int count = 0;
  while (LinesHeight(count + 1) <= body - kTextTop) ++count;
  return count;
}

class PageSplitTest : public ::testing::Test {
 protected:
  PageSplitTest() : config_("Config", {{{"CGV", Text("")}}}) {
    report_.Locale = ReportLocale(QStringLiteral("fr_FR"));
    report_.RegisterDataSet(&config_);
  }

  // The terms in a stretching report title, then a summary, on pages of the given height.
  void Load(int lines, double pageHeight, const std::string& titleAttributes = "") {
    config_.Rows()[0]["CGV"] = ReportValue::FromText(NumberedLines(lines));
    const std::string page = R"(<report><page name="PageCGV" width="100" height=")" +
                             QString::number(pageHeight, 'g', 17).toStdString() +
                             R"(" margins="10,10,10,10">
      <pageHeader height="10"><text name="Head" width="80" height="10">Head [Page]</text></pageHeader>
      <reportTitle name="TitreCGV" height="10" stretch="true" )" +
                             titleAttributes + R"(>
        <text name="Titre" width="80" height="5">Conditions</text>
        <text name="CGV" top="5" width="80" height="5" padding="0" autoHeight="true">[Config."CGV"]</text>
        <line name="Rule" left="85" width="0" height="5" stretchToBand="true"/>
      </reportTitle>
      <summary height="6"><text name="Fin" width="80" height="6">Fin des conditions</text></summary>
      <pageFooter height="10"><text name="Foot" width="80" height="10">Foot [Page]/[TotalPages]</text></pageFooter>
    </page></report>)";
    report_.LoadFromFile(folder_.Write("cgv.fr3", page));
    ASSERT_TRUE(report_.PrepareReport());
  }

  const PreparedItem* Find(int page, const std::string& name) const {
    for (const PreparedItem& item : report_.PreparedPages()->pages.at(page).items) {
      if (item.objectName == name) return &item;
    }
    return nullptr;
  }

  // Every page has its header at the top and its footer at the bottom, and nothing else runs
  // past the room kept for the footer.
  void ExpectFurnitureInPlace(double pageHeight) const {
    const int pages = report_.PreparedPageCount();
    for (int p = 0; p < pages; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const PreparedItem* head = Find(p, "Head");
      const PreparedItem* foot = Find(p, "Foot");
      ASSERT_TRUE(head && foot);
      EXPECT_EQ(head->text, QStringLiteral("Head %1").arg(p + 1));
      EXPECT_EQ(foot->text, QStringLiteral("Foot %1/%2").arg(p + 1).arg(pages));
      EXPECT_NEAR(foot->rect.bottom(), pageHeight - kMargin, 1e-9);
      for (const PreparedItem& item : report_.PreparedPages()->pages[p].items) {
        if (&item == foot) continue;
        EXPECT_LE(item.rect.bottom(), pageHeight - kMargin - kFooter + 1e-6) << item.objectName;
        EXPECT_LE(std::max(item.line.y1(), item.line.y2()), pageHeight - kMargin - kFooter + 1e-6)
            << item.objectName;
      }
    }
  }

  // The numbered lines in the order the PDF gives its text.
  std::vector<int> LinesInPdf() {
    TReportPdfExport pdf;
    pdf.FileName = folder_.Path("cgv.pdf");
    EXPECT_TRUE(report_.Export(pdf));
    const QString text =
        QString::fromStdString(RunCommand("pdftotext " + Quoted(pdf.FileName) + " -"));
    std::vector<int> numbers;
    QRegularExpression line(QStringLiteral("Ligne (\\d{3})"));
    for (auto it = line.globalMatch(text); it.hasNext();)
      numbers.push_back(it.next().captured(1).toInt());
    return numbers;
  }

  TemplateFolder folder_;
  FakeDataSource config_;
  TReport report_;
};

std::vector<int> OneTo(int count) {
  std::vector<int> numbers;
  for (int i = 1; i <= count; ++i) numbers.push_back(i);
  return numbers;
}

TEST_F(PageSplitTest, LongTermsGoOnOverAsManyPagesAsTheyNeed) {
  constexpr double kHeight = 100;
  const int perPage = LinesFitting(kHeight - kMargin - kFooter - kBodyTop);
  ASSERT_GT(perPage, 5);
  struct Case {
    int lines;
    int pages;
  };
  for (const Case& c : {Case{perPage * 3 / 2, 2}, Case{perPage * 5 / 2, 3}}) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines");
    Load(c.lines, kHeight);
    ASSERT_EQ(report_.PreparedPageCount(), c.pages);
    ExpectFurnitureInPlace(kHeight);

    // The first page is filled with whole lines; each later part starts under the header.
    ASSERT_NE(Find(0, "CGV"), nullptr);
    EXPECT_TRUE(
        Find(0, "CGV")->text.endsWith(QStringLiteral("Ligne %1").arg(perPage, 3, 10, QChar('0'))));
    for (int p = 1; p < c.pages; ++p) {
      ASSERT_TRUE(Find(p, "CGV") && Find(p, "Rule"));
      EXPECT_EQ(Find(p, "Titre"), nullptr);
      EXPECT_NEAR(Find(p, "CGV")->rect.top(), kBodyTop, 1e-6);
      EXPECT_NEAR(Find(p, "Rule")->line.y1(), kBodyTop, 1e-6);
    }

    // Every line once, in order; the summary after the last part.
    EXPECT_EQ(LinesInPdf(), OneTo(c.lines));
    const int last = c.pages - 1;
    ASSERT_NE(Find(last, "Fin"), nullptr);
    EXPECT_NEAR(Find(last, "Fin")->rect.top(), Find(last, "CGV")->rect.bottom(), 1e-6);
    EXPECT_GE(Find(last, "Fin")->rect.top(), kBodyTop + LinesHeight(1));
  }
}

TEST_F(PageSplitTest, TermsThatExactlyFitStayOnOnePage) {
  constexpr int kLines = 12;
  // The page's room ends exactly at the bottom of the twelfth line.
  const double height = kBodyTop + kTextTop + LinesHeight(kLines) + kFooter + kMargin;
  Load(kLines, height);
  ASSERT_EQ(report_.PreparedPageCount(), 2);  // the summary alone moves on
  ASSERT_NE(Find(0, "CGV"), nullptr);
  EXPECT_EQ(Find(0, "CGV")->text, NumberedLines(kLines));
  EXPECT_EQ(Find(1, "CGV"), nullptr);
  ExpectFurnitureInPlace(height);

  // One line more splits it: the last line goes over with the summary.
  Load(kLines + 1, height);
  ASSERT_EQ(report_.PreparedPageCount(), 2);
  ASSERT_TRUE(Find(0, "CGV") && Find(1, "CGV"));
  EXPECT_EQ(Find(0, "CGV")->text, NumberedLines(kLines));
  EXPECT_EQ(Find(1, "CGV")->text, QStringLiteral("Ligne 013"));
  ASSERT_NE(Find(1, "Fin"), nullptr);
  ExpectFurnitureInPlace(height);
  EXPECT_EQ(LinesInPdf(), OneTo(kLines + 1));
}

TEST_F(PageSplitTest, WrappedParagraphsSplitBetweenLinesAndJoinAgainInCsv) {
  // One paragraph of numbered words wrapping over many lines.
  QStringList words;
  for (int i = 1; i <= 400; ++i) words << QStringLiteral("mot%1").arg(i);
  Load(0, 100);
  config_.Rows()[0]["CGV"] = ReportValue::FromText(words.join(' '));
  ASSERT_TRUE(report_.PrepareReport());
  ASSERT_GE(report_.PreparedPageCount(), 2);
  ExpectFurnitureInPlace(100);

  QStringList printed;
  for (int p = 0; p < report_.PreparedPageCount(); ++p) {
    if (const PreparedItem* part = Find(p, "CGV"))
      printed << part->text.split(' ', Qt::SkipEmptyParts);
  }
  EXPECT_EQ(printed, words);

  // The CSV holds the terms as one cell of one line, under their title (stacked over them in
  // the same column).
  TReportCsvExport csv;
  const QStringList lines = csv.Text(*report_.PreparedPages()).split(QStringLiteral("\r\n"));
  const qsizetype title = lines.indexOf(QStringLiteral("Conditions"));
  ASSERT_GE(title, 0) << csv.Text(*report_.PreparedPages()).toStdString();
  EXPECT_EQ(lines.value(title + 1), words.join(' '));
  EXPECT_EQ(lines.count(words.join(' ')), 1);
}

TEST_F(PageSplitTest, HardLineBreaksSurviveTheSplitInCsv) {
  Load(40, 100);
  ASSERT_GE(report_.PreparedPageCount(), 2);
  TReportCsvExport csv;
  const QString text = csv.Text(*report_.PreparedPages());
  QString joined = NumberedLines(40);
  joined.replace('\n', ' ');
  EXPECT_TRUE(text.contains(QStringLiteral("Conditions\r\n") + joined + QStringLiteral("\r\n")))
      << text.toStdString();
}

TEST_F(PageSplitTest, ATitleThatKeepsTogetherStillSplitsOnAnEmptyPage) {
  const int perPage = LinesFitting(100 - kMargin - kFooter - kBodyTop);
  Load(perPage + 3, 100, R"(keepTogether="true")");
  ASSERT_EQ(report_.PreparedPageCount(), 2);
  ExpectFurnitureInPlace(100);
  EXPECT_EQ(LinesInPdf(), OneTo(perPage + 3));
}

TEST_F(PageSplitTest, RichTextSplitsBetweenItsLinesToo) {
  QString html;
  for (int i = 1; i <= 70; ++i) html += QStringLiteral("<p>Ligne %1</p>").arg(i, 3, 10, QChar('0'));
  config_.Rows()[0]["CGV"] = ReportValue::FromText(html);
  report_.LoadFromFile(folder_.Write("riche.fr3", R"(<report>
    <page name="PageCGV" width="100" height="100" margins="10,10,10,10">
      <pageHeader height="10"><text name="Head" width="80" height="10">Head [Page]</text></pageHeader>
      <reportTitle name="TitreCGV" height="5" stretch="true">
        <rich name="CGV" width="80" height="5" padding="0" autoHeight="true">[Config."CGV"]</rich>
      </reportTitle>
      <summary height="6"><text name="Fin" width="80" height="6">Fin des conditions</text></summary>
      <pageFooter height="10"><text name="Foot" width="80" height="10">Foot [Page]/[TotalPages]</text></pageFooter>
    </page></report>)"));
  ASSERT_TRUE(report_.PrepareReport());
  ASSERT_GE(report_.PreparedPageCount(), 3);
  ExpectFurnitureInPlace(100);
  const int last = report_.PreparedPageCount() - 1;
  for (int p = 1; p <= last; ++p) {
    ASSERT_NE(Find(p, "CGV"), nullptr);
    EXPECT_NEAR(Find(p, "CGV")->rect.top(), kBodyTop, 1e-6);
  }
  ASSERT_NE(Find(last, "Fin"), nullptr);
  EXPECT_NEAR(Find(last, "Fin")->rect.top(), Find(last, "CGV")->rect.bottom(), 1e-6);
  EXPECT_EQ(LinesInPdf(), OneTo(70));
}

// A quote's line descriptions: a short row, a long one, a short one.
class LongDescriptionTest : public PageSplitTest {
 protected:
  void Load(int lines, const std::string& bandAttributes) {
    rows_.Rows() = {{{"Texte", Text("court")}, {"Prix", Text("10")}},
                    {{"Texte", ReportValue::FromText(NumberedLines(lines))}, {"Prix", Text("20")}},
                    {{"Texte", Text("après")}, {"Prix", Text("30")}}};
    report_.RegisterDataSet(&rows_);
    report_.LoadFromFile(folder_.Write("lignes.fr3", R"(<report>
    <page name="Page1" width="100" height="100" margins="10,10,10,10">
      <pageHeader height="10"><text name="Head" width="80" height="10">Head [Page]</text></pageHeader>
      <masterData name="Lignes" dataset="Lignes" height="5" stretch="true" )" +
                                                         bandAttributes + R"(>
        <text name="Texte" width="60" height="5" padding="0" autoHeight="true">[Lignes."Texte"]</text>
        <text name="Prix" left="60" width="20" height="5">[Lignes."Prix"]</text>
      </masterData>
      <pageFooter height="10"><text name="Foot" width="80" height="10">Foot [Page]/[TotalPages]</text></pageFooter>
    </page></report>)"));
    ASSERT_TRUE(report_.PrepareReport());
  }

  std::vector<const PreparedItem*> Items(int page, const std::string& name) const {
    std::vector<const PreparedItem*> items;
    for (const PreparedItem& item : report_.PreparedPages()->pages.at(page).items) {
      if (item.objectName == name) items.push_back(&item);
    }
    return items;
  }

  FakeDataSource rows_{"Lignes", {}};
};

TEST_F(LongDescriptionTest, SplitsWhereItStartsOrOnANewPageWhenKeptTogether) {
  const int lines = LinesFitting(100 - kMargin - kFooter - kBodyTop) * 5 / 2;
  struct Case {
    std::string attributes;
    int startPage;  // where the long description starts, under the short row or the header
    double startTop;
  };
  for (const Case& c : {Case{"", 0, kBodyTop + 5}, Case{R"(keepTogether="true")", 1, kBodyTop}}) {
    SCOPED_TRACE(c.attributes);
    Load(lines, c.attributes);
    const int pages = report_.PreparedPageCount();
    ASSERT_GE(pages, 3);
    ExpectFurnitureInPlace(100);

    // The long row starts with its price beside its first line.
    const auto prices = Items(c.startPage, "Prix");
    ASSERT_FALSE(prices.empty());
    EXPECT_EQ(prices.back()->text, QStringLiteral("20"));
    EXPECT_NEAR(prices.back()->rect.top(), c.startTop, 1e-6);
    const auto starts = Items(c.startPage, "Texte");
    ASSERT_FALSE(starts.empty());
    EXPECT_TRUE(starts.back()->text.startsWith(QStringLiteral("Ligne 001\n")));
    EXPECT_NEAR(starts.back()->rect.top(), c.startTop, 1e-6);

    // The next row comes right after the end of the description, on the last page.
    const auto ends = Items(pages - 1, "Texte");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_TRUE(ends[0]->text.endsWith(QStringLiteral("Ligne %1").arg(lines, 3, 10, QChar('0'))));
    EXPECT_EQ(ends[1]->text, QStringLiteral("après"));
    EXPECT_NEAR(ends[1]->rect.top(), ends[0]->rect.bottom(), 1e-6);
    EXPECT_EQ(LinesInPdf(), OneTo(lines));

    // In CSV every row is one line, the description whole.
    TReportCsvExport csv;
    QString joined = NumberedLines(lines);
    joined.replace('\n', ' ');
    const QStringList body = csv.Text(*report_.PreparedPages())
                                 .split(QStringLiteral("\r\n"))
                                 .filter(QRegularExpression(QStringLiteral(";\\d+$")));
    EXPECT_EQ(body, (QStringList{QStringLiteral("court;10"), joined + QStringLiteral(";20"),
                                 QStringLiteral("après;30")}));
  }
}

}  // namespace
}  // namespace estampo::testing
