// Loading templates: what a good one gives, and the errors of bad ones, which must name the
// file, the position and the object.
#include "report/template_loader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "fake_data_source.h"
#include "report/report.h"
#include "report_test_support.h"

namespace estampo::testing {
namespace {

TEST(TemplateLoaderTest, MissingFileLeavesNoTemplateAndRaisesNothing) {
  TemplateFolder folder;
  TReport report;
  // The file was never written, so the load returns without throwing and the report holds no
  // components at all.
  report.LoadFromFile(folder.Path("Prix nets.fr3"));
  EXPECT_EQ(report.ComponentCount(), 0);
  EXPECT_EQ(report.FindObject("Page1"), nullptr);
}

TEST(TemplateLoaderTest, ReadsPagesBandsObjectsAndIncludes) {
  TemplateFolder folder;
  // This fragment is only reached through the template's include, and its page header counts among
  // the report's components.
  folder.Write("commun.xml", R"(<fragment>
    <pageHeader name="Entete" height="12">
      <text name="Titre" width="100" height="8" font="Liberation Serif" size="14" bold="true"
            align="center" valign="center" color="#204080" frame="left,bottom">Devis</text>
    </pageHeader>
  </fragment>)");
  // The file name contains a space, so loading is also checked on paths that need no escaping.
  const std::string path = folder.Write("Prix nets.fr3", R"(<?xml version="1.0" encoding="UTF-8"?>
<report>
  <page name="Page1" paper="A4" orientation="landscape" margins="5,6,7,8">
    <include file="commun.xml"/>
    <masterData name="Lignes" dataset="Lignes" height="6" keepTogether="true">
      <text name="Mem_UW" left="10" top="1" width="30" height="4">[Lignes."UW"]</text>
      <line name="Trait" width="100"/>
      <rect name="Cadre" width="100" height="6" fill="#eeeeee"/>
      <picture name="Image_Croquis" width="20" height="20" field='Lignes."Croquis"'/>
      <rich name="Riche" width="50" height="5"><![CDATA[<b>gras</b> [Lignes."UW"]]]></rich>
    </masterData>
  </page>
  <page name="PageCGV" visible="false" paper="A5"/>
</report>)");
  TReport report;
  report.LoadFromFile(path);
  // 2 pages, 2 bands, 6 objects.
  EXPECT_EQ(report.ComponentCount(), 10);
  TReportPage* page = report.FindPage("Page1");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->Landscape);
  // A4 is 210 by 297 mm; landscape swaps the two sides, giving 297 by 210.
  EXPECT_EQ(page->OrientedSize(), QSizeF(297, 210));
  // The margins attribute lists left, top, right, bottom, the same order as QMarginsF's
  // constructor.
  EXPECT_EQ(page->Margins, QMarginsF(5, 6, 7, 8));
  ASSERT_NE(page->PageHeader, nullptr);
  EXPECT_EQ(page->PageHeader->Objects.front()->Font.family().toStdString(), "Liberation Serif");
  // frame="left,bottom" sets only the sides it names, so top stays false.
  EXPECT_TRUE(page->PageHeader->Objects.front()->Frame.left);
  EXPECT_FALSE(page->PageHeader->Objects.front()->Frame.top);
  EXPECT_FALSE(report.FindPage("PageCGV")->Visible);
  // A5 is 148 by 210 mm, and it is read even on a page that is hidden.
  EXPECT_EQ(report.FindPage("PageCGV")->PaperSize, QSizeF(148, 210));
  EXPECT_NE(report.FindObject("Image_Croquis"), nullptr);
  // FindPage looks only among pages, so an object's name finds nothing.
  EXPECT_EQ(report.FindPage("Mem_UW"), nullptr);  // an object, not a page
}

TEST(TemplateLoaderTest, BadTemplatesNameTheFileThePositionAndTheObject) {
  const struct {
    const char* body;  // placed on line 3 of the file, inside <page>
    const char* expected;
  } cases[] = {
      {R"x(<masterData dataset="L" height="5"><text name="M1" width="5">[1 +]</text>)x",
       R"x(:3:36: object "M1": unexpected end of expression (text column 5))x"},
      {R"x(<masterData dataset="L" height="5"><text name="M1" widht="5"/>)x",
       R"x(:3:36: object "M1": unknown attribute widht on <text>)x"},
      {R"x(<masterData dataset="L" height="5"><text name="M1" height="x"/>)x",
       R"x(:3:36: object "M1": attribute height must be a number, not "x")x"},
      {R"x(<masterData dataset="L" height="5"><text name="M1" height="100000"/>)x",
       R"x(:3:36: object "M1": attribute height must be between 0 and 10000 mm, not 100000)x"},
      {R"x(<masterData dataset="L" height="5"><text name="M1" width="-2"/>)x",
       R"x(:3:36: object "M1": attribute width must be between 0 and 10000 mm, not -2)x"},
      {R"x(<masterData dataset="L" height="5"><text name="M1" size="0"/>)x",
       R"x(:3:36: object "M1": attribute size must be more than 0 points)x"},
      {R"x(<masterData dataset="L" height="5"><text name="M1" size="600"/>)x",
       R"x(:3:36: object "M1": attribute size must be between 0 and 500 points, not 600)x"},
      {R"x(<masterData dataset="L" height="5"><line name="M1" width="-20" penWidth="200"/>)x",
       R"x(:3:36: object "M1": attribute penWidth must be between 0 and 100 points, not 200)x"},
      {R"x(<masterData dataset="L" height="5"><text name="M1" left="12,5"/>)x",
       R"x(:3:36: object "M1": attribute left must be a number, not "12,5")x"},
      {R"x(<masterData dataset="L" height="-1">)x",
       R"x(:3:1: object "MasterData1": attribute height must be between 0 and 10000 mm, not -1)x"},
      {R"x(<masterData dataset="L" height="5"><text name="M1" visibleIf="Foo(1)"/>)x",
       R"x(:3:36: object "M1": unknown function 'Foo' (attribute visibleIf, column 1))x"},
      {R"x(<masterData name="Page1" dataset="L" height="5">)x",
       R"x(:3:1: object "Page1": the name is used twice)x"},
      {R"x(<masterData name="M" height="5">)x",
       R"x(:3:1: object "M": a data band needs a dataset)x"},
      {R"x(<masterData dataset="L"><text name="T" color="blurple"/>)x",
       R"x(:3:25: object "T": attribute color is not a colour: "blurple")x"},
      {R"x(<masterData dataset="L"><text name="T">[SUM(1, Nowhere)]</text>)x",
       R"x(:3:25: object "T": SUM or COUNT over "Nowhere", which is not a data band)x"},
      {R"x(<masterData dataset="L"><picture name="P" file="absent.png"/>)x",
       R"x(:3:25: object "P": cannot read the picture file)x"},
      {R"x(<masterData dataset="L"><include file="absent.xml"/>)x",
       R"x(:3:25: cannot read included file)x"},
      {R"x(<masterData dataset="L"><table/>)x",
       R"x(:3:25: object "MasterData1": unexpected <table>)x"},
      {R"x(<masterData dataset="L"><text name="T">é</txt>)x",
       R"x(:3:43: not well-formed XML: Start-end tags mismatch)x"},
  };
  for (const auto& c : cases) {
    // A fresh folder per case keeps files from earlier cases out of the way.
    TemplateFolder folder;
    const std::string path =
        folder.Write("Prix nets.fr3", std::string("<report>\n<page name=\"Page1\">\n") + c.body +
                                          "\n</masterData>\n</page>\n</report>\n");
    TReport report;
    try {
      report.LoadFromFile(path);
      // This line runs only when the load threw nothing.
      ADD_FAILURE() << c.body << " loaded";
    } catch (const ETemplateError& e) {
      const std::string message = e.what();
      // rfind with position 0 returns 0 exactly when the message begins with the file's path.
      EXPECT_EQ(message.rfind(path, 0), 0u) << message;
      // The expected text is searched for rather than compared whole, so the message may carry
      // more text after it.
      EXPECT_NE(message.find(c.expected), std::string::npos)
          << "got: " << message << "\nwanted: " << c.expected;
    }
  }
}

TEST(TemplateLoaderTest, BadPageAttributesSayWhatIsWrongWithTheValue) {
  const struct {
    const char* attributes;
    const char* expected;
  } cases[] = {
      {R"x(height="100000")x",
       R"x(:2:1: object "Page1": attribute height must be between 0 and 10000 mm, not 100000)x"},
      {R"x(width="abc")x",
       R"x(:2:1: object "Page1": attribute width must be a number, not "abc")x"},
      {R"x(margins="-5")x", R"x(:2:1: object "Page1": a margin must not be negative, not -5)x"},
      {R"x(margins="10,-5,10,10")x",
       R"x(:2:1: object "Page1": a margin must not be negative, not -5)x"},
      {R"x(margins="5,5")x",
       R"x(:2:1: object "Page1": margins must be one number or four (left,top,right,bottom), )x"
       R"x(not 2: "5,5")x"},
      {R"x(margins="5;5;5;5")x",
       R"x(:2:1: object "Page1": margins must be one number or four separated by commas )x"
       R"x((left,top,right,bottom in mm), not "5;5;5;5")x"},
      {R"x(margins="150")x", R"x(:2:1: object "Page1": the margins leave no room on the page)x"},
  };
  for (const auto& c : cases) {
    TemplateFolder folder;
    const std::string path = folder.Write(
        "t.fr3", std::string("<report>\n<page name=\"Page1\" ") + c.attributes + "/>\n</report>\n");
    TReport report;
    try {
      report.LoadFromFile(path);
      ADD_FAILURE() << c.attributes << " loaded";
    } catch (const ETemplateError& e) {
      // Unlike the body cases, these messages must be exactly the path followed by the expected
      // text.
      EXPECT_EQ(std::string(e.what()), path + c.expected);
    }
  }
}

// Template files write numbers with '.', also when the process runs under a locale whose decimal
// separator is a comma (as a French desktop does).
TEST(TemplateLoaderTest, NumbersIgnoreTheProcessLocale) {
  TemplateFolder folder;
  // Locales are compiled into the test's own folder, so no system locale needs to be installed.
  const std::string locales = folder.Path("locales");
  int status = 0;
  // Output is merged and discarded; only the exit status is kept, to explain a skip.
  RunCommand("mkdir -p " + Quoted(locales) + " && localedef -i fr_FR -f UTF-8 " +
                 Quoted(locales + "/fr_FR.UTF-8") + " 2>&1",
             &status);
  // LOCPATH and LC_NUMERIC are saved so that restore can put them back on every path out of the
  // test.
  const std::string previousPath = getenv("LOCPATH") ? getenv("LOCPATH") : "";
  // A null locale queries without changing anything. The result is copied because later setlocale
  // calls may overwrite the returned string.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  auto restore = [&] {
    std::setlocale(LC_NUMERIC, previous.c_str());
    if (previousPath.empty()) {
      unsetenv("LOCPATH");
    } else {
      setenv("LOCPATH", previousPath.c_str(), 1);
    }
  };
  // glibc searches LOCPATH for locales, which makes the freshly compiled fr_FR.UTF-8 visible to
  // setlocale.
  setenv("LOCPATH", locales.c_str(), 1);
  // Without a French locale there is no comma decimal separator to test against, so the test is
  // skipped rather than failed.
  if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    restore();
    GTEST_SKIP() << "no French locale (localedef exited with " << status << ")";
  }
  // This checks that the comma is really in effect; otherwise the checks below would prove
  // nothing.
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  const std::string path = folder.Write("t.fr3", R"(<report>
  <page name="Page1" width="150.5" height="100" margins="10.5,5,10,5.25">
    <reportTitle height="12.5">
      <text name="T" left="1.5" width="60.25" height="8" size="9.5">[FormatFloat('0.00', 2.5 * 1.5)]</text>
    </reportTitle>
  </page>
</report>)");
  TReport report;
  std::string error;
  // The error is caught and kept rather than left to propagate, so restore runs before any
  // assertion can leave the test.
  try {
    report.LoadFromFile(path);
  } catch (const ETemplateError& e) {
    error = e.what();
  }
  // The locale must be restored before the ASSERT below, since a failed ASSERT returns from the
  // test at once.
  restore();
  ASSERT_EQ(error, "");
  TReportPage* page = report.FindPage("Page1");
  ASSERT_NE(page, nullptr);
  // Each fractional value, such as 150.5 and 5.25, shows that '.' was read as the decimal point
  // under the comma locale.
  EXPECT_EQ(page->PaperSize, QSizeF(150.5, 100));
  EXPECT_EQ(page->Margins, QMarginsF(10.5, 5, 10, 5.25));
  EXPECT_EQ(page->ReportTitle->Height, 12.5);
  const TReportObject& text = *page->ReportTitle->Objects.front();
  // The text has no top attribute, so its top is 0.
  EXPECT_EQ(text.Rect, QRectF(1.5, 0, 60.25, 8));
  EXPECT_EQ(text.Font.pointSizeF(), 9.5);
  // The report's own locale, not the process's, decides how output is formatted: 2.5 * 1.5 is
  // 3.75, which FormatFloat('0.00') prints as 3,75 with a French comma.
  report.Locale = ReportLocale(QStringLiteral("fr_FR"));
  ASSERT_TRUE(report.PrepareReport());
  // The page text ends each printed text with a newline.
  EXPECT_EQ(report.PreparedPages()->PageText(0).toStdString(), "3,75\n");
}

TEST(TemplateLoaderTest, IncludeCyclesEndWithAnError) {
  TemplateFolder folder;
  // a.xml includes b.xml, which includes a.xml again, so the load must stop with an error instead
  // of recursing without end.
  folder.Write("a.xml", R"(<fragment><include file="b.xml"/></fragment>)");
  folder.Write("b.xml", R"(<fragment><include file="a.xml"/></fragment>)");
  const std::string path =
      folder.Write("t.fr3", R"(<report><page><include file="a.xml"/></page></report>)");
  TReport report;
  EXPECT_THROW(report.LoadFromFile(path), ETemplateError);
}

}  // namespace
}  // namespace estampo::testing
