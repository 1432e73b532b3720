// The four display options applied to an assembled report.
#include "print/display_options.h"

#include <gtest/gtest.h>

#include "print/document_fixture.h"
#include "settings/memory_settings_store.h"

namespace estampo::testing {
namespace {

TEST(DisplayOptionsTest, EachOptionChangesItsPartAndPreparesAgain) {
  const struct {
    DisplayOption option;
    const char* object;  // the object hidden, or nullptr
    std::string flags;   // Croquis/Dimensions/Fournisseurs after unticking
  } cases[] = {
      {DisplayOption::Croquis, "Image_Croquis", "False/True/False"},
      {DisplayOption::Uw, "Mem_UW", "True/True/False"},
      {DisplayOption::Dimensions, nullptr, "True/False/False"},
      {DisplayOption::Fournisseurs, nullptr, "True/True/False"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    DocumentFixture fixture;
    MemorySettingsStore store;
    TDocumentReport doc;
    AssembleReport(doc, store, fixture.Job(), {});
    EXPECT_TRUE(ApplyDisplayOption(doc, c.option, false));
    EXPECT_EQ(TextOf(doc.frxReport, "Flags").toStdString(), c.flags);
    if (c.object) {
      EXPECT_TRUE(TextsOf(doc.frxReport, c.object).empty());
    }
    // Ticking again brings back what unticking took away.
    ApplyDisplayOption(doc, c.option, true);
    if (c.object) {
      EXPECT_EQ(TextsOf(doc.frxReport, c.object).size(), 2u);
    }
  }
  DocumentFixture fixture;
  MemorySettingsStore store;
  TDocumentReport doc;
  AssembleReport(doc, store, fixture.Job(), {});
  ApplyDisplayOption(doc, DisplayOption::Fournisseurs, true);
  EXPECT_EQ(TextOf(doc.frxReport, "Flags"), "True/True/True");
}

TEST(DisplayOptionsTest, NothingHappensWithoutTemplateOrObject) {
  DocumentFixture fixture;
  MemorySettingsStore store;
  {
    TDocumentReport doc;
    EXPECT_FALSE(ApplyDisplayOption(doc, DisplayOption::Dimensions, false));
    EXPECT_FALSE(doc.memTableConfig.Active());
  }
  // A template without the sketch object: the Croquis field keeps its value.
  fixture.folder_.Write("Documents/Devis/Standard/Caldrine/Portrait/Prix nets.fr3",
                        R"(<report><page name="Page1"><reportTitle height="10">
      <text name="Flags" width="100" height="6">[Données de la configuration."Croquis"]</text>
    </reportTitle></page></report>)");
  TDocumentReport doc;
  AssembleReport(doc, store, fixture.Job(), {});
  EXPECT_FALSE(ApplyDisplayOption(doc, DisplayOption::Croquis, false));
  EXPECT_FALSE(ApplyDisplayOption(doc, DisplayOption::Uw, false));
  EXPECT_TRUE(doc.memTableConfig.FieldByName("Croquis").AsBoolean());
}

}  // namespace
}  // namespace estampo::testing
