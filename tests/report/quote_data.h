// Data sets shaped like the example quote (user names and aliases of the document data file and
// of the configuration row), with as many product lines as asked, for rendering the shipped
// templates without the document reader.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "fake_data_source.h"
#include "report/report.h"

namespace estampo::testing {

// Midnight of the given day, as a date-time report value.
inline ReportValue Date(int y, int m, int d) {
  return ReportValue::FromDateTime(QDateTime(QDate(y, m, d), QTime(0, 0)));
}

// A small two-colour drawing as PNG bytes, standing for a sketch or a logo.
inline ReportValue Drawing(int width, int height, const char* label) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(QColor(0x1F, 0x3A, 0x5F), 3));
  // The rectangle is inset by 4 pixels and drawn with a 3-pixel pen, so the frame stays clear of
  // every image edge.
  p.drawRect(4, 4, width - 9, height - 9);
  p.drawLine(width / 2, 4, width / 2, height - 5);
  p.drawText(QRect(0, 0, width, height), Qt::AlignCenter, QString::fromUtf8(label));
  p.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return ReportValue::FromBytes(bytes);
}

// Holds the four fake data sets by value. RegisterWith passes the addresses of these members, so
// this object has to stay in place while the report uses them.
class QuoteData {
 public:
  // count is the number of product lines; the header and the configuration each hold a single row.
  explicit QuoteData(int count)
      : header("Données du dossier", {Header()}),
        lines("Données des lignes produits", Lines(count)),
        descriptions("Description des lignes produits", Descriptions(count)),
        config("Données de la configuration", {Config()}) {
    // Calls FollowMaster on descriptions with lines and "N°" named on both sides; Descriptions
    // numbers its rows with the same values that Lines uses.
    descriptions.FollowMaster(&lines, "N°", "N°");
  }

  void RegisterWith(TReport& report) {
    report.RegisterDataSet(&header);
    report.RegisterDataSet(&lines);
    report.RegisterDataSet(&descriptions);
    report.RegisterDataSet(&config);
  }

  // The amounts agree with each other: a 10 % VAT on 18498.45 gives 1849.85 once rounded, the two
  // together give 20348.30, and 30 % of that gives 6104.49.
  static FakeRow Header() {
    return {{"Type de document", Text("Devis")},
            {"N° de devis", Text("DEV-2024-0318")},
            {"Date du devis", Date(2024, 3, 12)},
            {"Valable jusqu'au", Date(2024, 5, 11)},
            {"Référence chantier", Text("Rénovation maison Lefèvre")},
            {"Civilité", Text("Mme et M.")},
            {"Client", Text("Hélène et François Lefèvre")},
            {"Adresse", Text("14, allée des Châtaigniers")},
            {"Code postal", Text("20167")},
            {"Ville", Text("Mezzavia")},
            {"Téléphone", Text("06 12 34 56 78")},
            {"E-mail du client", Text("helene.lefevre@exemple.fr")},
            {"Votre conseiller", Text("Sébastien Orsini")},
            {"Agence", Text("Menuiseries Orsini & Fils - Ajaccio")},
            {"Taux de TVA (%)", Float(10)},
            {"Total HT", Float(18498.45)},
            {"Montant TVA", Float(1849.85)},
            {"Total TTC", Float(20348.30)},
            {"Acompte à la commande (30 %)", Float(6104.49)},
            {"Délai de fabrication (semaines)", Int(6)},
            {"Pose incluse", ReportValue::FromBool(true)},
            {"Conditions de règlement", Text("30 % à la commande, solde à la fin des travaux.")}};
  }

  static std::vector<FakeRow> Lines(int count) {
    std::vector<FakeRow> rows;
    rows.push_back({{"N°", Int(-1)},
                    {"Modèle", Text("Suite à notre visite du 5 mars, veuillez trouver notre "
                                    "proposition.")},
                    {"Total TTC", Float(-1)}});
    static const char* const kModels[] = {"Fenêtre PVC 2 vantaux", "Porte-fenêtre aluminium",
                                          "Volet roulant électrique", "Porte d'entrée acier"};
    for (int i = 1; i <= count; ++i) {
      // Prices cycle with i. For i = 3, the unit is 400 + 37.5 × 3 = 512.5 and the quantity is 1 +
      // 0 = 1, which gives a total of 461.25 after the 10 % discount and 507.375 with tax.
      const double unit = 400.0 + 37.5 * (i % 9);
      const int quantity = 1 + i % 3;
      const double total = unit * quantity * 0.9;
      rows.push_back({{"N°", Int(i)},
                      {"Modèle", Text(kModels[i % 4])},
                      {"Pièce", Text(i % 2 ? "Séjour" : "Chambre")},
                      {"Largeur (mm)", Int(800 + 10 * i)},
                      {"Hauteur (mm)", Int(1150)},
                      {"Quantité", Int(quantity)},
                      {"Prix unitaire HT", Float(unit)},
                      {"Remise (%)", Float(10)},
                      {"Total HT", Float(total)},
                      {"Total TTC", Float(total * 1.1)},
                      {"Gamme", Text("Élégance 70")},
                      {"Couleur", Text("Blanc")},
                      {"Vitrage", Text("4/16/4 argon")},
                      {"Fournisseur", Text("Profilés Océane")},
                      {"Motorisé", ReportValue::FromBool(i % 4 == 2)},
                      {"Croquis", Drawing(90, 150, "")}});
    }
    rows.push_back({{"N°", Int(99)},
                    {"Modèle", Text("Nous restons à votre disposition pour tout renseignement.")},
                    {"Total TTC", Float(-1)}});
    return rows;
  }

  static std::vector<FakeRow> Descriptions(int count) {
    std::vector<FakeRow> rows;
    for (int i = 1; i <= count; i += 2) {
      rows.push_back({{"N°", Int(i)},
                      {"Ordre", Int(1)},
                      {"Description", Text("Dormant 70 mm, ouvrant 5 chambres.")}});
      rows.push_back({{"N°", Int(i)},
                      {"Ordre", Int(2)},
                      {"Description", Text("Pose en rénovation sur dormant existant.")}});
    }
    return rows;
  }

  // "Début de ligne" and "Fin de ligne" are default-constructed values, and "CGV" and "Pied de
  // page 2" hold CRLF line breaks.
  static FakeRow Config() {
    return {{"Logo", Drawing(300, 130, "ORSINI")},
            {"CGV", Text("Article 1 - Objet. Les présentes conditions régissent les ventes.\r\n"
                         "Article 2 - Prix. Les prix s'entendent toutes taxes comprises.")},
            {"QCM", Text("Certification QUALIBAT RGE n° 12345")},
            {"Pied de page 1", Text("SARL Orsini & Fils - SIRET 123 456 789 00012")},
            {"Pied de page 2", Text("Assurance décennale AXA n° 987654\r\nRCS Ajaccio")},
            {"Début de ligne", ReportValue()},
            {"Fin de ligne", ReportValue()},
            {"Croquis", ReportValue::FromBool(true)},
            {"Dimensions", ReportValue::FromBool(true)},
            {"Fournisseurs", ReportValue::FromBool(true)}};
  }

  // The constructor initialises these members in this declaration order.
  FakeDataSource header, lines, descriptions, config;
};

}  // namespace estampo::testing
