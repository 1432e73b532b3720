// A two-page quote-like report over fake data sets, shared by the export, preview and print
// tests.
#pragma once

#include "fake_data_source.h"
#include "report/report.h"
#include "report_test_support.h"

namespace estampo::testing {

// The constructor does all the setup: it gives report_ the fr_FR locale, registers lines_ on it,
// and writes the template to folder_ and loads it. A test may then load another template over this
// one.
class QuoteFixture {
 public:
  QuoteFixture() : lines_("Données des lignes produits", Rows()) {
    report_.Locale = ReportLocale(QStringLiteral("fr_FR"));
    report_.RegisterDataSet(&lines_);
    report_.LoadFromFile(folder_.Write("Prix nets.fr3", R"(<report>
  <page name="Page1" width="120" height="100" margins="10,10,10,10">
    <pageHeader height="10"><text name="Head" width="100" height="8" size="12" bold="true">Devis façade n° 42</text></pageHeader>
    <masterData name="Lignes" dataset="Données des lignes produits" height="8">
      <text name="Modele" width="60" height="8">[Données des lignes produits."Modele"]</text>
      <text name="Prix" left="60" width="40" height="8" align="right" format="#,##0.00">[Données des lignes produits."Prix"]</text>
    </masterData>
    <pageFooter height="8"><text name="Foot" width="100" height="8" align="center">Page [Page] / [TotalPages]</text></pageFooter>
  </page>
</report>)"));
  }

  static std::vector<FakeRow> Rows() {
    std::vector<FakeRow> rows;
    for (int i = 1; i <= 10; ++i) {
      // Row 1 holds a semicolon and double quotes, the characters that CSV output has to quote.
      // Prices run from 1000.5 to 10000.5, so "#,##0.00" always shows thousands grouping.
      rows.push_back({{"Modele", Text(i == 1 ? "Fenêtre; \"oscillo\"" : "Porte-fenêtre")},
                      {"Prix", Float(1000.0 * i + 0.5)}});
    }
    return rows;
  }

  // folder_ and lines_ are declared first, so they are built before report_ and destroyed after
  // it, and report_ never outlives the data set or the template folder it was given.
  TemplateFolder folder_;
  FakeDataSource lines_;
  TReport report_;
};

}  // namespace estampo::testing
