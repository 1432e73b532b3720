// Report assembly from a job, its document data and stored print configurations: the levels
// reaching the prepared report, the template chosen, the sub-types, the start and end rows, the
// two roads and their errors.
#include "print/report_assembly.h"

#include <gtest/gtest.h>

#include "print/document_fixture.h"
#include "settings/memory_settings_store.h"

namespace estampo::testing {
namespace {

// The line break that a "%" in some stored texts becomes inside the report.
const QString kCrLf = QStringLiteral("\r\n");

// Builds a key in the "Devis" section. An empty agency and user address the global level, and an
// agency with an empty user addresses the agency level.
SettingKey DevisKey(const std::string& agence, const std::string& utilisateur,
                    const std::string& cle) {
  return {agence, utilisateur, "Devis", cle};
}

// The most specific level that has rows supplies the configuration: user, then agency, then
// global. A global or agency lock forces that level. The orientation picks the template, whose
// "Marker" names it.
TEST(ReportAssemblyTest, EachLevelOfConfigurationReachesTheReport) {
  const struct {
    const char* name;
    bool globalLock, agencyLock;
    bool agencyRows, userRows;
    std::string pied1, marker;
  } cases[] = {
      {"user", false, false, true, true, "pied utilisateur", "Standard Paysage"},
      {"agency when the user has nothing", false, false, true, false, "pied agence",
       "Standard Portrait"},
      {"global when agency and user have nothing", false, false, false, false, "pied global",
       "Standard Portrait"},
      {"global lock", true, false, true, true, "pied global", "Standard Portrait"},
      {"agency lock", false, true, true, true, "pied agence", "Standard Portrait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentFixture fixture;
    MemorySettingsStore store;
    store.AddString(DevisKey("", "", "PiedDePage1"), "pied global");
    // The lock flags are stored as integers 0 or 1. Both rows exist in every case, so only their
    // values decide.
    store.AddInteger(DevisKey("", "", "BloquerConfig"), c.globalLock);
    store.AddInteger(DevisKey("LYON", "", "BloquerConfig"), c.agencyLock);
    if (c.agencyRows) store.AddString(DevisKey("LYON", "", "PiedDePage1"), "pied agence");
    if (c.userRows) {
      // Only the orientation at the user level: its footer stays empty, the levels above are
      // not read.
      store.AddString(DevisKey("LYON", "MB", "Orientation"), "Paysage");
    }
    TDocumentReport doc;
    const Assembly assembly = AssembleReport(doc, store, fixture.Job(), {});
    EXPECT_EQ(TextOf(doc.frxReport, "Marker").toStdString(), c.marker);
    // Footer 1 is empty only when the user level applies, because that level holds nothing but the
    // orientation.
    EXPECT_EQ(TextOf(doc.frxReport, "Pied1").toStdString(),
              c.userRows && !c.globalLock && !c.agencyLock ? "" : c.pied1);
    // substr(9) drops "Standard " (eight letters and a space), leaving "Paysage" or "Portrait",
    // which must be the orientation the assembly reports.
    EXPECT_EQ(*assembly.orientation, c.marker.substr(9));
  }
}

// A "%" becomes CR LF in the terms, the QCM text and footer 2, but footer 1 keeps it as it is.
TEST(ReportAssemblyTest, LineBreaksOfStoredTexts) {
  DocumentFixture fixture;
  MemorySettingsStore store;
  store.AddMemo(DevisKey("", "", "CGV"), "Article 1%Article 2");
  store.AddString(DevisKey("", "", "QCM"), "Q1%Q2");
  store.AddString(DevisKey("", "", "PiedDePage1"), "SARL%RCS");
  store.AddString(DevisKey("", "", "PiedDePage2"), "Rue%Ville");
  TDocumentReport doc;
  AssembleReport(doc, store, fixture.Job(), {});
  EXPECT_EQ(TextOf(doc.frxReport, "Cgv"), "Article 1" + kCrLf + "Article 2");
  EXPECT_EQ(TextOf(doc.frxReport, "Qcm"), "Q1" + kCrLf + "Q2");
  EXPECT_EQ(TextOf(doc.frxReport, "Pied1"), "SARL%RCS");
  EXPECT_EQ(TextOf(doc.frxReport, "Pied2"), "Rue" + kCrLf + "Ville");
  // With terms, the terms page follows.
  EXPECT_EQ(TextOf(doc.frxReport, "TitreCGV"), "Conditions générales");
}

TEST(ReportAssemblyTest, TermsPageOnlyWithTerms) {
  DocumentFixture fixture;
  MemorySettingsStore store;
  TDocumentReport doc;
  AssembleReport(doc, store, fixture.Job(), {});
  // With no terms stored, the report has a single prepared page and no terms title object.
  EXPECT_EQ(doc.frxReport.PreparedPageCount(), 1);
  EXPECT_EQ(TextOf(doc.frxReport, "TitreCGV"), "<absent>");
}

// "AFFICHE" drops options, logo and texts, while the acceptance report keeps only the logo. Stored
// "Paysage" still yields "Portrait" for both, and only the job's sketch flag survives in every
// case.
TEST(ReportAssemblyTest, SubTypesLeaveOutWhatTheyDoNotPrint) {
  const struct {
    std::string subType;
    bool options, logo, texts;
  } cases[] = {
      {"Standard", true, true, true},
      {"AFFICHE", false, false, false},
      {"PROCES-VERBAL DE RECEPTION", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subType);
    DocumentFixture fixture;
    // Only a portrait template is written for the sub-type.
    fixture.WriteDocumentTemplate(c.subType, "Portrait");
    MemorySettingsStore store;
    store.AddString(DevisKey("", "", "Orientation"), "Paysage");
    store.AddString(DevisKey("", "", "Logo"), fixture.logo_);
    store.AddMemo(DevisKey("", "", "CGV"), "Conditions");
    store.AddString(DevisKey("", "", "PiedDePage1"), "Pied");
    store.AddString(DevisKey("", "", "DebutLigne"), "Début");
    store.AddString(DevisKey("", "", "FinLigne"), "Fin");
    AssemblyJob job = fixture.Job();
    job.typeSousDocument = c.subType;
    job.dimensions = true;
    job.fournisseurs = true;
    TDocumentReport doc;
    const Assembly assembly = AssembleReport(doc, store, job, {});
    // The special sub-types exist in portrait only.
    EXPECT_EQ(*assembly.orientation, c.subType == "Standard" ? "Paysage" : "Portrait");
    EXPECT_EQ(assembly.hideOptions, !c.options);
    doc.memTableConfig.First();
    EXPECT_EQ(doc.memTableConfig.FieldByName("Logo").IsNull(), !c.logo);
    EXPECT_EQ(TextOf(doc.frxReport, "Pied1").toStdString(), c.texts ? "Pied" : "");
    // Four Modele texts are the start row, two lines and the end row; without texts, only the two
    // lines remain.
    EXPECT_EQ(TextsOf(doc.frxReport, "Modele").size(), c.texts ? 4u : 2u);
    // The job asks for dimensions and suppliers, yet the sub-types that hide options leave both
    // fields null.
    EXPECT_EQ(doc.memTableConfig.FieldByName("Dimensions").IsNull(), !c.options);
    EXPECT_EQ(doc.memTableConfig.FieldByName("Fournisseurs").IsNull(), !c.options);
    EXPECT_TRUE(doc.memTableConfig.FieldByName("Croquis").AsBoolean());
  }
}

// The first run adds a start row and an end row marked with Id -1 and TotalTVACorse -1 around the
// two lines. The second run uses a store without a start text, so the start row goes, the end row
// is renamed, and the configuration table still has a single record.
TEST(ReportAssemblyTest, StartAndEndRowsAreEditedWhenTheConfigurationRunsAgain) {
  DocumentFixture fixture;
  MemorySettingsStore store;
  store.AddString(DevisKey("", "", "DebutLigne"), "Début");
  store.AddString(DevisKey("", "", "FinLigne"), "Fin");
  TDocumentReport doc;
  AssembleReport(doc, store, fixture.Job(), {});
  EXPECT_EQ(TextsOf(doc.frxReport, "Modele"),
            (std::vector<QString>{"Début", "Fenêtre", "Porte", "Fin"}));
  doc.memTableMaster.First();
  EXPECT_EQ(doc.memTableMaster.FieldByName("Id").AsInteger(), -1);
  EXPECT_EQ(doc.memTableMaster.FieldByName("TotalTVACorse").AsFloat(), -1);

  // As the batch exporter does over lines it read before: the rows are edited, not added, and
  // an empty start text removes the start row.
  MemorySettingsStore changed;
  changed.AddString(DevisKey("", "", "FinLigne"), "Fin modifiée");
  ApplyPrintConfiguration(doc, changed, fixture.Job(), "Devis");
  // ApplyPrintConfiguration only changes the tables, so the report must be prepared again before
  // its texts are read.
  doc.frxReport.PrepareReport();
  EXPECT_EQ(TextsOf(doc.frxReport, "Modele"),
            (std::vector<QString>{"Fenêtre", "Porte", "Fin modifiée"}));
  EXPECT_EQ(doc.memTableConfig.RecordCount(), 1);
}

TEST(ReportAssemblyTest, DocumentRoadEdges) {
  DocumentFixture fixture;
  MemorySettingsStore store;
  int restored = 0;
  const auto restore = [&restored] { ++restored; };
  {
    SCOPED_TRACE("empty document type name: nothing loaded, no printer restored");
    AssemblyJob job = fixture.Job();
    job.xmlPath = fixture.WriteData(
        "vide.xml", R"(<d><h table="header"><typeDocNom type="string"></typeDocNom></h></d>)");
    TDocumentReport doc;
    const Assembly assembly = AssembleReport(doc, store, job, restore);
    EXPECT_EQ(doc.frxReport.ComponentCount(), 0);
    EXPECT_FALSE(assembly.orientation);
    EXPECT_EQ(restored, 0);
  }
  {
    // Without the field, the section read from the store is "RAPPORT". The printer is then
    // restored once.
    SCOPED_TRACE("no typeDocNom field: the section is RAPPORT");
    AssemblyJob job = fixture.Job();
    job.xmlPath = fixture.WriteData(
        "sans_type.xml",
        R"(<d><l table="ligne"><Id type="int">1</Id><Modele type="string">Store</Modele></l></d>)");
    MemorySettingsStore rapport;
    rapport.AddString({"", "", "RAPPORT", "PiedDePage1"}, "pied rapport");
    TDocumentReport doc;
    const Assembly assembly = AssembleReport(doc, rapport, job, restore);
    EXPECT_EQ(assembly.data.typeDocNom, "RAPPORT");
    EXPECT_EQ(TextOf(doc.frxReport, "Pied1"), "pied rapport");
    EXPECT_EQ(restored, 1);
    // Without the descriptifTechnique column there is nothing to ask about.
    EXPECT_TRUE(assembly.data.technicalDescriptions.empty());
  }
  {
    SCOPED_TRACE("lines of a free report: no product fields, or no line at all");
    MemorySettingsStore rows;
    rows.AddString(DevisKey("", "", "DebutLigne"), "Début");
    rows.AddString(DevisKey("", "", "FinLigne"), "Fin");
    const std::string header =
        R"(<h table="header"><typeDocNom type="string">Devis</typeDocNom></h>)";
    AssemblyJob job = fixture.Job();
    job.xmlPath = fixture.WriteData(
        "chantier.xml",
        "<d>" + header + R"(<l table="ligne"><Chantier type="string">A</Chantier></l></d>)");
    TDocumentReport doc;
    AssembleReport(doc, rows, job, {});
    EXPECT_EQ(TextsOf(doc.frxReport, "Modele").size(), 3u);
    ApplyPrintConfiguration(doc, rows, job, "Devis");
    EXPECT_EQ(doc.memTableMaster.RecordCount(), 5);  // nothing marks the rows as added
    // With no line, the master table stays closed, yet the report still prepares one page.
    job.xmlPath = fixture.WriteData("sans_ligne.xml", "<d>" + header + "</d>");
    TDocumentReport empty;
    AssembleReport(empty, rows, job, {});
    EXPECT_FALSE(empty.memTableMaster.Active());
    EXPECT_EQ(empty.frxReport.PreparedPageCount(), 1);
  }
  {
    SCOPED_TRACE("missing template: no error, no layout");
    AssemblyJob job = fixture.Job();
    // The template path is the document folder, then type, sub-type, "Caldrine" and orientation,
    // then the price label with ".fr3". A file that is missing loads nothing and raises no error.
    job.priceModeLabel = "Prix TTC";
    TDocumentReport doc;
    const Assembly assembly = AssembleReport(doc, store, job, {});
    EXPECT_EQ(doc.frxReport.ComponentCount(), 0);
    EXPECT_EQ(assembly.templatePath,
              fixture.documents_ + "Devis/Standard/Caldrine/Portrait/Prix TTC.fr3");
  }
}

TEST(ReportAssemblyTest, WhatTheDataTellsTheWindow) {
  DocumentFixture fixture;
  MemorySettingsStore store;
  TDocumentReport doc;
  const Assembly assembly = AssembleReport(doc, store, fixture.Job(), {});
  EXPECT_EQ(assembly.modeLabel, "DOCUMENT");
  EXPECT_EQ(assembly.data.clientMail, "client@exemple.fr");
  // The empty second entry is kept, so the window hands it to the file opener as it is.
  EXPECT_EQ(assembly.data.technicalDescriptions, (std::vector<std::string>{"fenetre.pdf", ""}));
  EXPECT_EQ(TextOf(doc.frxReport, "Client"), "client@exemple.fr");
  EXPECT_EQ(TextOf(doc.frxReport, "Flags"), "True/True/False");
}

TEST(ReportAssemblyTest, BrokenInputsRaiseTheirErrors) {
  DocumentFixture fixture;
  MemorySettingsStore store;
  const struct {
    const char* name;
    // Every case must throw. find with an empty expected message always returns 0, so those cases
    // check only that some non-empty error text is raised.
    std::string xml;           // empty: the data file does not exist
    std::string templateText;  // replaces the Portrait template when not empty
    std::string message;
  } cases[] = {
      {"missing data file", "", "", "Fichier de données introuvable : "},
      {"malformed data", "<d><h table=\"header\">", "", ""},
      {"broken template", QuoteData(), "<report><page><reportTitle height=\"x\"/></page></report>",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AssemblyJob job = fixture.Job();
    job.xmlPath = c.xml.empty() ? fixture.folder_.Path("absent.xml")
                                : fixture.WriteData(std::string(c.name) + ".xml", c.xml);
    // The broken template is the last case, so the earlier cases still use the fixture's own
    // template.
    if (!c.templateText.empty()) {
      fixture.folder_.Write("Documents/Devis/Standard/Caldrine/Portrait/Prix nets.fr3",
                            c.templateText);
    }
    TDocumentReport doc;
    try {
      AssembleReport(doc, store, job, {});
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()), "");
    }
  }
}

// The report road takes its template from the data and never reads the "Devis" rows, as the empty
// footer shows. It leaves the configuration table closed and hides the orientation and the
// options.
TEST(ReportAssemblyTest, ReportRoadUsesTheTemplateTheDataNames) {
  DocumentFixture fixture;
  fixture.folder_.Write("Rapports/Planning.fr3", DocumentTemplate("Planning"));
  MemorySettingsStore store;
  store.AddString(DevisKey("", "", "PiedDePage1"), "jamais lu");
  AssemblyJob job = fixture.Job();
  job.mode = kModeRapport;
  std::vector<std::string> order;
  TDocumentReport doc;
  const Assembly assembly = AssembleReport(doc, store, job, [&] {
    // Records whether the header table is already open, to show that the printer is restored
    // before the data is read.
    order.push_back(doc.memTableHeader.Active() ? "after reading" : "before reading");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"before reading"}));
  EXPECT_EQ(assembly.modeLabel, "Rapport");
  EXPECT_TRUE(assembly.hideOrientation);
  EXPECT_TRUE(assembly.hideOptions);
  EXPECT_EQ(TextOf(doc.frxReport, "Marker"), "Planning");
  EXPECT_EQ(TextOf(doc.frxReport, "Pied1"), "");
  EXPECT_FALSE(doc.memTableConfig.Active());

  // A template name that names no file: nothing is loaded.
  fixture.folder_.Write("absent_template.xml", "<d template=\"Absent.fr3\"/>");
  job.xmlPath = fixture.folder_.Path("absent_template.xml");
  TDocumentReport none;
  AssembleReport(none, store, job, {});
  EXPECT_EQ(none.frxReport.ComponentCount(), 0);
}

}  // namespace
}  // namespace estampo::testing
