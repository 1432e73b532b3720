// Document tables read by the report: values by display name, types, master-detail, the
// configuration row.
#include "print/document_data_source.h"

#include <gtest/gtest.h>

#include "print/configuration_table.h"
#include "report/report.h"
#include "report/report_test_support.h"

namespace estampo::testing {
namespace {

void Define(TMemTable& table, const std::vector<std::pair<std::string, TFieldType>>& fields) {
  for (const auto& [name, type] : fields) {
    TFieldDef def;
    def.name = name;
    def.dataType = type;
    table.AddFieldDef(def);
  }
  table.CreateDataSet();
}

TEST(DocumentDataSourceTest, ReadsEveryTypeByDisplayName) {
  TMemTable table("memTableMaster");
  Define(table, {{"Modele", TFieldType::ftString},
                 {"Prix", TFieldType::ftFloat},
                 {"Quantite", TFieldType::ftInteger},
                 {"Pose", TFieldType::ftBoolean},
                 {"Livraison", TFieldType::ftDate},
                 {"Croquis", TFieldType::ftGraphic},
                 {"Vide", TFieldType::ftString}});
  table.Append();
  table.FieldByName("Modele").SetAsString("Fenêtre");
  table.FieldByName("Prix").SetAsFloat(689.5);
  table.FieldByName("Quantite").SetAsInteger(2);
  table.FieldByName("Pose").SetAsBoolean(true);
  table.FieldByName("Livraison").SetAsDateTime(*TryEncodeDate(2024, 3, 12));
  table.FieldByName("Croquis").SetAsBytes({0x89, 'P', 'N', 'G'});
  table.Post();
  TReportDataSet set("Données des lignes produits", &table);
  set.AddFieldAlias("Modele", "Modèle");
  set.AddFieldAlias("Prix", "Prix unitaire HT");
  set.AddFieldAlias("Modele", "Autre nom");  // a later entry for a listed field does not count
  set.Refresh();

  TDocumentDataSource source(&set);
  EXPECT_EQ(source.UserName(), "Données des lignes produits");
  source.First();
  ASSERT_FALSE(source.Eof());
  EXPECT_EQ(source.Value("Modèle").AsText().toStdString(), "Fenêtre");
  EXPECT_EQ(source.Value("Prix unitaire HT").AsFloat(), 689.5);
  EXPECT_EQ(source.Value("Quantite").GetKind(), ReportValue::Kind::Integer)
      << "a field no entry names is shown under its own name";
  EXPECT_TRUE(source.Value("Pose").AsBool());
  EXPECT_EQ(source.Value("Livraison").AsDateTime(), QDateTime(QDate(2024, 3, 12), QTime(0, 0)));
  EXPECT_EQ(source.Value("Croquis").AsBytes(), QByteArray("\x89PNG"));
  EXPECT_TRUE(source.Value("Vide").IsNull());
  EXPECT_TRUE(source.Value("Modele").IsNull()) << "a renamed field is not found by its name";
  EXPECT_TRUE(source.Value("Autre nom").IsNull());
  EXPECT_FALSE(source.HasAlias("Absent"));
  source.Next();
  EXPECT_TRUE(source.Eof());
  EXPECT_TRUE(source.Value("Modèle").IsNull());

  table.Close();
  source.First();
  EXPECT_TRUE(source.Eof()) << "a closed table reads as empty";
}

TEST(DocumentDataSourceTest, DescriptionsFollowTheirLineInALayout) {
  TMemTable lines("memTableMaster"), descriptions("memTableDescription");
  Define(lines, {{"Id", TFieldType::ftInteger}, {"Modele", TFieldType::ftString}});
  Define(descriptions, {{"Id", TFieldType::ftInteger}, {"Texte", TFieldType::ftString}});
  lines.SetIndexFieldNames("Id");
  descriptions.SetIndexFieldNames("Id");
  descriptions.SetMasterSource(&lines);
  descriptions.SetMasterFields("Id");
  for (int id : {2, 1}) {
    lines.Append();
    lines.FieldByName("Id").SetAsInteger(id);
    lines.FieldByName("Modele").SetAsString("L" + std::to_string(id));
    lines.Post();
  }
  for (auto [id, text] : {std::pair{1, "a"}, {2, "b"}, {1, "c"}}) {
    descriptions.Append();
    descriptions.FieldByName("Id").SetAsInteger(id);
    descriptions.FieldByName("Texte").SetAsString(text);
    descriptions.Post();
  }
  TReportDataSet lineSet("Lignes", &lines), descriptionSet("Descriptions", &descriptions);
  TDocumentDataSource lineSource(&lineSet), descriptionSource(&descriptionSet);

  TemplateFolder folder;
  TReport report;
  report.RegisterDataSet(&lineSource);
  report.RegisterDataSet(&descriptionSource);
  report.LoadFromFile(folder.Write("t.fr3", R"(<report><page>
    <masterData name="M" dataset="Lignes" height="5">
      <text width="20" height="5">[Lignes."Modele"]</text>
      <detailData name="D" dataset="Descriptions" height="5">
        <text left="5" width="20" height="5">[Descriptions."Texte"]</text>
      </detailData>
    </masterData></page></report>)"));
  report.PrepareReport();
  EXPECT_EQ(report.PreparedPages()->PageText(0).toStdString(), "L1\na\nc\nL2\nb\n");
}

TEST(ConfigurationTableTest, DefinesTheFieldsTemplatesRead) {
  TMemTable table("memTableConfig");
  TReportDataSet set(kConfigurationDataSetName, &table);
  DefineConfigurationTable(table, set, true);
  table.CreateDataSet();
  table.Append();
  table.FieldByName("CGV").SetAsString(std::string(300, 'x'));
  table.FieldByName("PiedDePage1").SetAsString("Pied 1 %");
  table.FieldByName("Croquis").SetAsBoolean(true);
  table.Post();
  set.Refresh();
  EXPECT_THROW(table.FieldByName("DebutLigne").SetAsString("x"), EMemTableError);

  TDocumentDataSource source(&set);
  source.First();
  EXPECT_EQ(source.Value("CGV").AsText().size(), 255) << "the batch exporter's short terms";
  EXPECT_EQ(source.Value("Pied de page 1").AsText().toStdString(), "Pied 1 %");
  EXPECT_TRUE(source.Value("Croquis").AsBool());
  EXPECT_FALSE(source.Value("Dimensions").AsBool());
  EXPECT_TRUE(source.Value("Début de ligne").IsNull());
  EXPECT_TRUE(source.HasAlias("Fin de ligne"));
  std::vector<std::string> names;
  for (const TFieldDef& def : table.FieldDefs()) names.push_back(def.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Logo", "CGV", "QCM", "PiedDePage1", "PiedDePage2",
                                             "DebutLigne", "FinLigne", "Croquis", "Dimensions",
                                             "Fournisseurs"}));

  DefineConfigurationTable(table, set, false);
  table.CreateDataSet();
  table.Append();
  table.FieldByName("CGV").SetAsString(std::string(300, 'x'));
  table.Post();
  source.First();
  EXPECT_EQ(source.Value("CGV").AsText().size(), 300);
}

}  // namespace
}  // namespace estampo::testing
