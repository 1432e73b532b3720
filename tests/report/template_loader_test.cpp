// Loading templates: what a good one gives, and the errors of bad ones, which must name the
// file, the position and the object.
#include "report/template_loader.h"

#include <gtest/gtest.h>

#include "fake_data_source.h"
#include "report/report.h"
#include "report_test_support.h"

namespace estampo::testing {
namespace {

TEST(TemplateLoaderTest, MissingFileLeavesNoTemplateAndRaisesNothing) {
  TemplateFolder folder;
  TReport report;
  report.LoadFromFile(folder.Path("Prix nets.fr3"));
  EXPECT_EQ(report.ComponentCount(), 0);
  EXPECT_EQ(report.FindObject("Page1"), nullptr);
}

TEST(TemplateLoaderTest, ReadsPagesBandsObjectsAndIncludes) {
  TemplateFolder folder;
  folder.Write("commun.xml", R"(<fragment>
    <pageHeader name="Entete" height="12">
      <text name="Titre" width="100" height="8" font="Liberation Serif" size="14" bold="true"
            align="center" valign="center" color="#204080" frame="left,bottom">Devis</text>
    </pageHeader>
  </fragment>)");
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
  EXPECT_EQ(page->OrientedSize(), QSizeF(297, 210));
  EXPECT_EQ(page->Margins, QMarginsF(5, 6, 7, 8));
  ASSERT_NE(page->PageHeader, nullptr);
  EXPECT_EQ(page->PageHeader->Objects.front()->Font.family().toStdString(), "Liberation Serif");
  EXPECT_TRUE(page->PageHeader->Objects.front()->Frame.left);
  EXPECT_FALSE(page->PageHeader->Objects.front()->Frame.top);
  EXPECT_FALSE(report.FindPage("PageCGV")->Visible);
  EXPECT_EQ(report.FindPage("PageCGV")->PaperSize, QSizeF(148, 210));
  EXPECT_NE(report.FindObject("Image_Croquis"), nullptr);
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
    TemplateFolder folder;
    const std::string path =
        folder.Write("Prix nets.fr3", std::string("<report>\n<page name=\"Page1\">\n") + c.body +
                                          "\n</masterData>\n</page>\n</report>\n");
    TReport report;
    try {
      report.LoadFromFile(path);
      ADD_FAILURE() << c.body << " loaded";
    } catch (const ETemplateError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(path, 0), 0u) << message;
      EXPECT_NE(message.find(c.expected), std::string::npos)
          << "got: " << message << "\nwanted: " << c.expected;
    }
  }
}

TEST(TemplateLoaderTest, IncludeCyclesEndWithAnError) {
  TemplateFolder folder;
  folder.Write("a.xml", R"(<fragment><include file="b.xml"/></fragment>)");
  folder.Write("b.xml", R"(<fragment><include file="a.xml"/></fragment>)");
  const std::string path =
      folder.Write("t.fr3", R"(<report><page><include file="a.xml"/></page></report>)");
  TReport report;
  EXPECT_THROW(report.LoadFromFile(path), ETemplateError);
}

}  // namespace
}  // namespace estampo::testing
