// Layout of templates over fake data sets: pagination, page furniture, master-detail, groups
// and totals, visibility, stretching.
#include <gtest/gtest.h>

#include "fake_data_source.h"
#include "report/report.h"
#include "report_test_support.h"

namespace estampo::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Page 100 x 100 mm, margins 10: 80 mm of body, 60 mm between a 10 mm header and footer.
constexpr const char* kPageOpen =
    R"(<page name="Page1" width="100" height="100" margins="10,10,10,10">)";
// The header and footer print page numbers, so tests can see which page each row landed on and
// what the final page count was.
constexpr const char* kHeaderFooter = R"(
    <pageHeader height="10"><text name="Head" width="80" height="10">Head [Page]</text></pageHeader>
    <pageFooter height="10"><text name="Foot" width="80" height="10">Foot [Page]/[TotalPages]</text></pageFooter>)";

// Ids run from 1 to count; Cat is "A" for i ≤ count / 2 with integer division, so 7 rows give
// three A and four B; Prix is 1.5 × Id.
std::vector<FakeRow> Lines(int count) {
  std::vector<FakeRow> rows;
  for (int i = 1; i <= count; ++i) {
    rows.push_back(
        {{"Id", Int(i)}, {"Cat", Text(i <= count / 2 ? "A" : "B")}, {"Prix", Float(i * 1.5)}});
  }
  return rows;
}

class LayoutTest : public ::testing::Test {
 protected:
  // There are fourteen lines by default; the details hold two texts for Id 1, one for Id 2 and
  // none for the others.
  LayoutTest()
      : lines_("Lignes", Lines(14)),
        details_("Descriptions", {{{"Id", Int(1)}, {"Texte", Text("d1a")}},
                                  {{"Id", Int(1)}, {"Texte", Text("d1b")}},
                                  {{"Id", Int(2)}, {"Texte", Text("d2a")}}}) {
    // Descriptions shows only rows whose Id equals the current line's Id, filtered again each time
    // the detail is rewound with First.
    details_.FollowMaster(&lines_, "Id", "Id");
    report_.Locale = ReportLocale(QStringLiteral("fr_FR"));
    report_.RegisterDataSet(&lines_);
    report_.RegisterDataSet(&details_);
  }

  // The body goes inside the opened Page1 and is followed by the closing tags, so a body may close
  // Page1 itself and open another page, as the visibility test does.
  void Load(const std::string& body) {
    const std::string path =
        folder_.Write("t.fr3", std::string("<report>") + kPageOpen + body + "</page></report>");
    report_.LoadFromFile(path);
  }

  // Each prepared row lists indices into the page's items; they are mapped to the items' texts in
  // row order.
  Rows PageRows(int page) const {
    Rows rows;
    const PreparedPage& p = report_.PreparedPages()->pages.at(page);
    for (const auto& row : p.rows) {
      std::vector<std::string> cells;
      for (int i : row) cells.push_back(p.items[i].text.toStdString());
      rows.push_back(cells);
    }
    return rows;
  }

  // The first cell of every row of every page, pages joined.
  std::vector<std::string> FirstCells() const {
    std::vector<std::string> cells;
    for (int p = 0; p < report_.PreparedPageCount(); ++p) {
      for (const auto& row : PageRows(p)) cells.push_back(row.front());
    }
    return cells;
  }

  TemplateFolder folder_;
  FakeDataSource lines_, details_;
  TReport report_;
};

// The body is 80 mm; the 10 mm header and footer leave 60 mm, room for six 10 mm rows, so 14 rows
// give pages of 6, 6 and 2.
TEST_F(LayoutTest, BandsThatDoNotFitMoveToTheNextPageBetweenHeaderAndFooter) {
  Load(std::string(kHeaderFooter) + R"(
    <masterData name="Lignes" dataset="Lignes" height="10">
      <text name="Id" width="20" height="10">L[Lignes."Id"]</text>
    </masterData>)");
  ASSERT_TRUE(report_.PrepareReport());
  ASSERT_EQ(report_.PreparedPageCount(), 3);
  EXPECT_EQ(PageRows(0),
            (Rows{{"Head 1"}, {"L1"}, {"L2"}, {"L3"}, {"L4"}, {"L5"}, {"L6"}, {"Foot 1/3"}}));
  EXPECT_EQ(PageRows(1).front(), std::vector<std::string>{"Head 2"});
  EXPECT_EQ(PageRows(1)[1], std::vector<std::string>{"L7"});
  EXPECT_EQ(PageRows(2), (Rows{{"Head 3"}, {"L13"}, {"L14"}, {"Foot 3/3"}}));
  // The footer sits at the bottom margin of every page; no row runs into it.
  for (int p = 0; p < 3; ++p) {
    const PreparedPage& page = report_.PreparedPages()->pages[p];
    for (const PreparedItem& item : page.items) {
      if (item.objectName == "Foot") {
        // The footer's bottom is at 100 − 10 = 90 mm; every other item ends at or above the
        // footer's top, 80 mm, within a small tolerance for floating-point sums.
        EXPECT_DOUBLE_EQ(item.rect.bottom(), 90.0);
      } else {
        EXPECT_LE(item.rect.bottom(), 80.0 + 1e-9) << item.text.toStdString();
      }
    }
  }
}

// TotalPages inside rows reads the final count, 2, even on page 1, and Line keeps counting across
// pages (7 on page 2). The footer SUM covers only its own page: 1 + … + 6 = 21, then 7.
TEST_F(LayoutTest, TextsShowingThePageCountKeepWhatTheyReadOnTheirRow) {
  lines_.Rows() = Lines(7);
  Load(R"(
    <pageHeader height="10"><text width="80" height="10">Head [Page]</text></pageHeader>
    <masterData name="Lignes" dataset="Lignes" height="10">
      <text width="80" height="10">L[Lignes."Id"] row [Line] page [Page] of [TotalPages]</text>
    </masterData>
    <pageFooter height="10"><text width="80" height="10">sum [SUM(Lignes."Id", Lignes)] of [TotalPages]</text></pageFooter>)");
  report_.PrepareReport();
  ASSERT_EQ(report_.PreparedPageCount(), 2);
  EXPECT_EQ(FirstCells(),
            (std::vector<std::string>{"Head 1", "L1 row 1 page 1 of 2", "L2 row 2 page 1 of 2",
                                      "L3 row 3 page 1 of 2", "L4 row 4 page 1 of 2",
                                      "L5 row 5 page 1 of 2", "L6 row 6 page 1 of 2", "sum 21 of 2",
                                      "Head 2", "L7 row 7 page 2 of 2", "sum 7 of 2"}));
}

// Each detail text also reads the master's current Id; L3 has no description rows and prints
// alone.
TEST_F(LayoutTest, DetailsFollowTheirMaster) {
  lines_.Rows().resize(3);
  Load(R"(
    <masterData name="Lignes" dataset="Lignes" height="5">
      <text width="20" height="5">L[Lignes."Id"]</text>
      <detailData name="Desc" dataset="Descriptions" height="5">
        <text width="20" height="5">[Descriptions."Texte"] of [Lignes."Id"]</text>
      </detailData>
    </masterData>)");
  report_.PrepareReport();
  EXPECT_EQ(FirstCells(),
            (std::vector<std::string>{"L1", "d1a of 1", "d1b of 1", "L2", "d2a of 2", "L3"}));
}

TEST_F(LayoutTest, KeepTogetherMovesAMasterWithItsDetails) {
  // Six 10 mm rows leave 20 mm on the page; row 1 with its two details needs 30 mm.
  lines_.Rows() = {{{"Id", Int(9)}}, {{"Id", Int(9)}}, {{"Id", Int(9)}}, {{"Id", Int(9)}},
                   {{"Id", Int(9)}}, {{"Id", Int(9)}}, {{"Id", Int(1)}}};
  // The same report is reloaded for each value, so Load replaces the previous template. Without
  // keepTogether, L1 and d1a fit in the remaining 20 mm and d1b moves on; with it, L1 moves with
  // both details, leaving the sixth L9 last on page 1.
  for (bool keep : {false, true}) {
    Load(std::string(R"(
      <masterData name="Lignes" dataset="Lignes" height="10" keepTogether=")") +
         (keep ? "true" : "false") + R"(">
        <text width="20" height="10">L[Lignes."Id"]</text>
        <detailData name="Desc" dataset="Descriptions" height="10">
          <text width="20" height="10">[Descriptions."Texte"]</text>
        </detailData>
      </masterData>)");
    report_.PrepareReport();
    ASSERT_EQ(report_.PreparedPageCount(), 2) << keep;
    const std::string lastOnFirst = PageRows(0).back().front();
    EXPECT_EQ(lastOnFirst, keep ? "L9" : "d1a") << keep;
    EXPECT_EQ(PageRows(1).front().front(), keep ? "L1" : "d1b") << keep;
  }
}

TEST_F(LayoutTest, GroupsPrintHeadersFootersAndTotals) {
  lines_.Rows() = Lines(4);  // A: 1.5 + 3 ; B: 4.5 + 6
  Load(R"(
    <masterData name="Lignes" dataset="Lignes" height="5">
      <groupHeader name="GH" condition='Lignes."Cat"' height="5">
        <text width="30" height="5">Groupe [Lignes."Cat"]</text>
      </groupHeader>
      <text width="20" height="5">L[Lignes."Id"]</text>
      <groupFooter name="GF" height="5">
        <text width="40" height="5">Sous-total [Lignes."Cat"] [FormatFloat('0.00', SUM(Lignes."Prix", Lignes))] ([COUNT(Lignes)])</text>
      </groupFooter>
    </masterData>
    <summary height="5">
      <text width="40" height="5">Total [SUM(Lignes."Prix", Lignes)]</text>
    </summary>)");
  report_.PrepareReport();
  // SUM over the Lignes band gives each group's total in the group footer (1.5 + 3 = 4,50 and 4.5
  // + 6 = 10,50) and the whole total, 15, in the summary, printed without a format; COUNT gives
  // two rows per group.
  EXPECT_EQ(FirstCells(),
            (std::vector<std::string>{"Groupe A", "L1", "L2", "Sous-total A 4,50 (2)", "Groupe B",
                                      "L3", "L4", "Sous-total B 10,50 (2)", "Total 15"}));
  // Preparation builds an outline of at least three entries here, and the second holds the first
  // group header's text.
  ASSERT_GE(report_.PreparedPages()->outline.size(), 3u);
  EXPECT_EQ(report_.PreparedPages()->outline[1].text.toStdString(), "Groupe A");
}

TEST_F(LayoutTest, HiddenObjectsBandsAndPagesAreLeftOut) {
  lines_.Rows() = Lines(3);
  // The XML escapes the '<>' operator as &lt;&gt;, so row 2 is left out; "three" prints only on
  // row 3, and PageCGV's title adds a second page.
  Load(R"(
    <masterData name="Lignes" dataset="Lignes" height="5" visibleIf='Lignes."Id" &lt;&gt; 2'>
      <text name="Id" width="20" height="5">L[Lignes."Id"]</text>
      <text name="Prix" left="30" width="20" height="5">[Lignes."Prix"]</text>
      <text name="Pair" left="60" width="20" height="5"
            visibleIf='Lignes."Id" = 3'>three</text>
    </masterData>
  </page>
  <page name="PageCGV">
    <reportTitle height="10"><text width="50" height="10">Conditions</text></reportTitle>)");
  report_.PrepareReport();
  EXPECT_EQ(PageRows(0), (Rows{{"L1", "1,5"}, {"L3", "4,5", "three"}}));
  EXPECT_EQ(report_.PreparedPageCount(), 2);

  // Visible set in code after loading takes effect at the next PrepareReport: the Prix cells go
  // and PageCGV is no longer prepared.
  report_.FindObject("Prix")->Visible = false;
  report_.FindObject("PageCGV")->Visible = false;
  report_.PrepareReport();
  EXPECT_EQ(PageRows(0), (Rows{{"L1"}, {"L3", "three"}}));
  EXPECT_EQ(report_.PreparedPageCount(), 1);
  EXPECT_EQ(report_.FindObject("Absent"), nullptr);
}

TEST_F(LayoutTest, StretchingTextPushesTheFollowingBands) {
  lines_.Rows() = {{{"Id", Int(1)},
                    {"Note", Text("one two three four five six seven eight "
                                  "nine ten eleven twelve thirteen")}},
                   {{"Id", Int(2)}, {"Note", Text("short")}}};
  Load(R"(
    <masterData name="Lignes" dataset="Lignes" height="5" stretch="true">
      <text name="Note" width="20" height="5" autoHeight="true">[Lignes."Note"]</text>
      <line name="Rule" left="25" width="0" height="5" stretchToBand="true"/>
    </masterData>)");
  // Items come in order: row 1's note, its rule, then row 2's note. The long note wraps beyond 10
  // mm, the stretchToBand rule ends at the grown band's bottom, and the second row starts where
  // the first ended and keeps the 5 mm template height.
  report_.PrepareReport();
  const PreparedPage& page = report_.PreparedPages()->pages.front();
  const PreparedItem& first = page.items[0];
  const PreparedItem& rule = page.items[1];
  const PreparedItem& second = page.items[2];
  EXPECT_GT(first.rect.height(), 10.0);
  EXPECT_DOUBLE_EQ(second.rect.top(), first.rect.bottom());
  EXPECT_DOUBLE_EQ(rule.line.y2(), first.rect.bottom());
  EXPECT_DOUBLE_EQ(second.rect.height(), 5.0);
}

TEST_F(LayoutTest, CellsOfARowGrowToTheTallestText) {
  lines_.Rows() = {
      {{"Id", Int(1)}, {"Note", Text("one two three four five six seven eight nine ten")}},
      {{"Id", Int(2)}, {"Note", Text("short")}}};
  Load(R"(
    <masterData name="Lignes" dataset="Lignes" height="6" stretch="true">
      <text name="Id" top="0.5" width="10" height="5" autoHeight="true" frame="all">[Lignes."Id"]</text>
      <text name="Note" left="10" top="0.5" width="20" height="5" autoHeight="true" frame="all">[Lignes."Note"]</text>
      <text name="Fixed" left="30" top="0.5" width="10" height="5" frame="all">x</text>
      <text name="Lower" left="40" top="1" width="10" height="5" autoHeight="true">y</text>
    </masterData>)");
  report_.PrepareReport();
  const PreparedPage& page = report_.PreparedPages()->pages.front();
  // Two rows of four texts give eight items. Id and Note share top 0.5 and both grow, so Id
  // matches Note's height, while Fixed has no autoHeight and Lower starts at 1 mm, so both keep 5
  // mm. Row 2's Id starts 0.5 mm below its band top, which is row 1's note bottom.
  ASSERT_EQ(page.items.size(), 8u);
  const QRectF id = page.items[0].rect, note = page.items[1].rect;
  EXPECT_GT(note.height(), 10.0) << "the long note wraps";
  EXPECT_DOUBLE_EQ(id.height(), note.height()) << "its neighbour on the row grows with it";
  EXPECT_DOUBLE_EQ(page.items[2].rect.height(), 5.0) << "a text of fixed height keeps it";
  EXPECT_DOUBLE_EQ(page.items[3].rect.height(), 5.0) << "a text on another line keeps its own";
  // The band holds the tallest cell (0.5 mm under the top); the next row is back to the template
  // height.
  EXPECT_DOUBLE_EQ(page.items[4].rect.top(), note.bottom() + 0.5);
  EXPECT_DOUBLE_EQ(page.items[4].rect.height(), 5.0);
  EXPECT_DOUBLE_EQ(page.items[5].rect.height(), 5.0);
}

TEST_F(LayoutTest, ShiftingObjectsFollowGrowingAndHiddenObjectsAbove) {
  lines_.Rows() = {{{"Id", Int(1)}, {"Note", Text("one two three four five six seven eight")}},
                   {{"Id", Int(2)}}};
  Load(R"(
    <masterData name="Lignes" dataset="Lignes" height="15" stretch="true">
      <text name="Note" width="20" height="5" autoHeight="true" shift="true"
            visibleIf='not IsNull(Lignes."Note")'>[Lignes."Note"]</text>
      <text name="Hidden" left="25" width="50" height="5" visible="false">not shifting</text>
      <text name="Below" top="5" width="20" height="5" shift="true">below [Lignes."Id"]</text>
      <text name="Beside" left="30" top="5" width="20" height="5" shift="true">beside</text>
    </masterData>)");
  report_.PrepareReport();
  const PreparedPage& page = report_.PreparedPages()->pages.front();
  // Hidden is never visible and makes no item, so row 1 gives Note, Below and Beside, and row 2
  // only Below and Beside: five in all.
  ASSERT_EQ(page.items.size(), 5u);
  const QRectF note = page.items[0].rect;
  EXPECT_GT(note.height(), 5.0);
  EXPECT_DOUBLE_EQ(page.items[1].rect.top(), note.bottom()) << "pushed down by the growth";
  // Beside (30–50 mm) is not under the note (0–20 mm), and the invisible Hidden above it does not
  // move it, so it stays at the 10 mm margin plus 5 mm.
  EXPECT_DOUBLE_EQ(page.items[2].rect.top(), 10.0 + 5.0) << "not below the grown text";
  // Second row: the note is hidden, so the text below moves up into its place.
  EXPECT_EQ(page.items[3].text.toStdString(), "below 2");
  // Rows start at the 10 mm top margin; the first row stretched to hold the text below.
  const double rowTop = 10.0 + std::max(15.0, page.items[1].rect.bottom() - 10.0);
  // On row 2, Below moves up to the row top at offset 0, while Beside keeps its 5 mm offset.
  EXPECT_DOUBLE_EQ(page.items[3].rect.top(), rowTop);
  EXPECT_DOUBLE_EQ(page.items[4].rect.top(), rowTop + 5.0);
}

TEST_F(LayoutTest, RichTextTakesExpressionsAndGrowsWithItsHtml) {
  lines_.Rows() = Lines(1);
  Load(R"(
    <summary height="5" stretch="true">
      <rich name="R" width="40" height="5" autoHeight="true"><![CDATA[<p><b>Gras</b> [Lignes."Prix"]</p>
        <ul><li>un</li><li>deux</li><li>trois</li></ul>]]></rich>
      <text name="After" top="5" width="40" height="5" shift="true">after</text>
    </summary>)");
  // The expression inside the CDATA HTML is evaluated (Prix 1.5 gives "1,5"), and the rich text
  // grows with its list, pushing the shifting After text down to its bottom.
  report_.PrepareReport();
  const PreparedPage& page = report_.PreparedPages()->pages.front();
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].kind, PreparedItem::Kind::RichText);
  EXPECT_TRUE(page.items[0].text.contains(QStringLiteral("<b>Gras</b> 1,5")));
  EXPECT_GT(page.items[0].rect.height(), 12.0) << "four lines of 10 pt";
  EXPECT_DOUBLE_EQ(page.items[1].rect.top(), page.items[0].rect.bottom());
}

TEST_F(LayoutTest, HeadersRepeatAndRowsStartNewPagesWhenAsked) {
  lines_.Rows() = Lines(8);
  Load(R"(
    <masterData name="Lignes" dataset="Lignes" height="10">
      <header height="10" reprintOnNewPage="true"><text width="20" height="10">Col</text></header>
      <text width="20" height="10">L[Lignes."Id"]</text>
      <footer height="10"><text width="20" height="10">End [Lignes."Id"]</text></footer>
    </masterData>)");
  // Without a page header or footer the body holds eight 10 mm bands: the column header and L1–L7
  // fill page 1, L8 moves to page 2 under a reprinted header, and the footer reads the last row's
  // Id.
  report_.PrepareReport();
  ASSERT_EQ(report_.PreparedPageCount(), 2);
  EXPECT_EQ(PageRows(0).front().front(), "Col");
  EXPECT_EQ(PageRows(1), (Rows{{"Col"}, {"L8"}, {"End 8"}}));

  Load(R"(
    <masterData name="Lignes" dataset="Lignes" height="10" startNewPage="true">
      <text width="20" height="10">L[Lignes."Id"]</text>
    </masterData>)");
  // Data is read at PrepareReport, so rows changed after Load still count; startNewPage puts each
  // of the three rows on its own page.
  lines_.Rows() = Lines(3);
  report_.PrepareReport();
  EXPECT_EQ(report_.PreparedPageCount(), 3);
}

TEST_F(LayoutTest, EndlessHeightKeepsEverythingOnOnePage) {
  Load(std::string(kHeaderFooter) + R"(
    <masterData name="Lignes" dataset="Lignes" height="10">
      <text width="20" height="10">L[Lignes."Id"]</text>
    </masterData>)");
  report_.FindPage("Page1")->EndlessHeight = true;
  report_.PrepareReport();
  // Endless height ignores the 80 mm body: header, fourteen rows and footer make 16 rows on one
  // page, and their 160 mm plus the 10 mm top margin give at least 170 mm.
  ASSERT_EQ(report_.PreparedPageCount(), 1);
  const Rows rows = PageRows(0);
  EXPECT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows.back(), std::vector<std::string>{"Foot 1/1"});
  EXPECT_GE(report_.PreparedPages()->pages[0].size.height(), 170.0);
}

TEST_F(LayoutTest, AnEmptyMasterPrintsNoRowsAndAnUnknownDataSetIsAnError) {
  lines_.Rows().clear();
  Load(R"(
    <masterData name="Lignes" dataset="Lignes" height="10">
      <header height="10"><text width="20" height="10">Col</text></header>
      <text width="20" height="10">L[Lignes."Id"]</text>
    </masterData>
    <summary height="5"><text name="Sum" width="20" height="5">[Autre."x"]</text></summary>)");
  // The unknown data set in the summary makes PrepareReport throw an EReportError that names both
  // the object and the data set.
  try {
    report_.PrepareReport();
    FAIL() << "an unknown data set was accepted";
  } catch (const EReportError& e) {
    EXPECT_NE(std::string(e.what()).find("object \"Sum\": unknown data set \"Autre\""),
              std::string::npos)
        << e.what();
  }
  FakeDataSource other("Autre", {{{"x", Text("x")}}});
  report_.RegisterDataSet(&other);
  // Once Autre is registered, the only output is the summary's "x": the empty master prints
  // neither rows nor its header.
  report_.PrepareReport();
  EXPECT_EQ(FirstCells(), std::vector<std::string>{"x"});
  // other lives only in this test body while report_ belongs to the fixture, so it is unregistered
  // before it goes out of scope.
  report_.UnregisterDataSet(&other);
}

TEST_F(LayoutTest, NoTemplateGivesNoPages) {
  // A missing template file leaves the report with no components; PrepareReport then returns false
  // and prepares no pages.
  report_.LoadFromFile(folder_.Path("absent.fr3"));
  EXPECT_EQ(report_.ComponentCount(), 0);
  EXPECT_FALSE(report_.PrepareReport());
  EXPECT_EQ(report_.PreparedPageCount(), 0);
}

}  // namespace
}  // namespace estampo::testing
