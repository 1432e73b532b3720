#include "print/document_fixture.h"

#include <QDir>
#include <QImage>

namespace estampo::testing {

std::string DocumentTemplate(const std::string& marker) {
  return R"(<report>
  <page name="Page1" paper="A4">
    <reportTitle height="60">
      <text name="Marker" width="100" height="6">)" +
         marker + R"(</text>
      <text name="Cgv" top="6" width="150" height="12">[Données de la configuration."CGV"]</text>
      <text name="Qcm" top="18" width="150" height="12">[Données de la configuration."QCM"]</text>
      <text name="Pied1" top="30" width="150" height="6">[Données de la configuration."Pied de page 1"]</text>
      <text name="Pied2" top="36" width="150" height="12">[Données de la configuration."Pied de page 2"]</text>
      <text name="Flags" top="48" width="150" height="6">[Données de la configuration."Croquis"]/[Données de la configuration."Dimensions"]/[Données de la configuration."Fournisseurs"]</text>
      <picture name="Logo" left="160" width="20" height="20" field='Données de la configuration."Logo"'/>
      <text name="Client" top="54" width="150" height="6">[Données du dossier."clientMail"]</text>
    </reportTitle>
    <masterData name="Lignes" dataset="Données des lignes produits" height="6">
      <text name="Modele" width="100" height="6">[Données des lignes produits."Modele"]</text>
      <text name="Mem_UW" left="100" width="30" height="6">UW</text>
      <text name="Image_Croquis" left="130" width="20" height="6">Croquis</text>
    </masterData>
  </page>
  <page name="PageCGV" paper="A4">
    <reportTitle height="10"><text name="TitreCGV" width="100" height="8">Conditions générales</text></reportTitle>
  </page>
</report>)";
}

std::string QuoteData() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<document template="Planning.fr3">
  <entete table="header">
    <typeDocNom type="string">Devis</typeDocNom>
    <clientMail type="string">client@exemple.fr</clientMail>
  </entete>
  <lignes>
    <l table="ligne"><Id type="int">1</Id><Modele type="string">Fenêtre</Modele><TotalTVACorse type="double">10</TotalTVACorse><descriptifTechnique type="string">fenetre.pdf</descriptifTechnique></l>
    <l table="ligne"><Id type="int">2</Id><Modele type="string">Porte</Modele><TotalTVACorse type="double">20</TotalTVACorse><descriptifTechnique type="string"></descriptifTechnique></l>
  </lignes>
</document>)";
}

DocumentFixture::DocumentFixture() {
  documents_ = folder_.Path("Documents") + "/";
  reports_ = folder_.Path("Rapports") + "/";
  QDir().mkpath(QString::fromStdString(reports_));
  WriteDocumentTemplate("Standard", "Portrait");
  WriteDocumentTemplate("Standard", "Paysage");
  data_ = WriteData("devis.xml", QuoteData());
  logo_ = folder_.Path("logo.png");
  QImage logo(4, 4, QImage::Format_RGB32);
  logo.fill(Qt::red);
  logo.save(QString::fromStdString(logo_));
}

std::string DocumentFixture::WriteDocumentTemplate(const std::string& subType,
                                                   const std::string& orientation) {
  const std::string folder = "Documents/Devis/" + subType + "/Caldrine/" + orientation;
  QDir().mkpath(QString::fromStdString(folder_.Path(folder)));
  return folder_.Write(folder + "/Prix nets.fr3", DocumentTemplate(subType + " " + orientation));
}

std::string DocumentFixture::WriteData(const std::string& name, const std::string& xml) {
  return folder_.Write(name, xml);
}

AssemblyJob DocumentFixture::Job() const {
  AssemblyJob job;
  job.mode = kModeDocument;
  job.agence = "LYON";
  job.utilisateur = "MB";
  job.xmlPath = data_;
  job.typeDocument = "Devis";
  job.typeSousDocument = "Standard";
  job.priceModeLabel = "Prix nets";
  job.documentsFolder = documents_;
  job.reportsFolder = reports_;
  return job;
}

std::vector<QString> TextsOf(const TReport& report, const std::string& name) {
  std::vector<QString> texts;
  for (const PreparedPage& page : report.PreparedPages()->pages) {
    for (const PreparedItem& item : page.items) {
      if (item.objectName == name) texts.push_back(item.text);
    }
  }
  return texts;
}

QString TextOf(const TReport& report, const std::string& name) {
  const std::vector<QString> texts = TextsOf(report, name);
  if (texts.empty()) return "<absent>";
  return texts.size() == 1 ? texts.front() : QString("<several>");
}

}  // namespace estampo::testing
