// estampo-doc: the document data file as Estampo loads it, for template authors and hosts.
//   estampo-doc dump DATA.xml [--locale NAME]
// prints the template name and the header, line and line-description tables as JSON (see
// document/document_json.h); descriptions are listed whole, not per line. Values are read under
// the regional settings of the system locale, or of NAME ("fr_FR", "en_US", ...).
//   estampo-doc render TEMPLATE DATA.xml OUT.pdf|OUT.csv [--config FIELD=VALUE ...] [--locale NAME]
// lays a template out over the data file and writes a PDF or CSV (render.h).
// Errors go to stderr with exit code 1.
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "document/document_json.h"
#include "document/read_xml.h"
#include "platform/paths.h"
#include "platform/regional_settings.h"
#include "render.h"

namespace estampo {
namespace {

constexpr const char* kUsage =
    "usage: estampo-doc dump DATA.xml [--locale NAME]\n"
    "       estampo-doc render TEMPLATE DATA.xml OUT.pdf|OUT.csv [--config FIELD=VALUE ...] "
    "[--locale NAME]\n";

int Dump(const std::string& path) {
  // The data file cannot be missing here: the loader would silently leave the tables empty.
  if (!FileExists(path)) throw std::runtime_error("Document data file not found: " + path);
  TMemTable header("memTableHeader");
  TMemTable lines("memTableMaster");
  TMemTable descriptions("memTableDescription");
  TReportDataSet headerSet("Données du dossier", &header);
  TReportDataSet lineSet("Données des lignes produits", &lines);
  TReportDataSet descriptionSet("Description des lignes produits", &descriptions);
  TReadXml reader;
  reader.SetFileName(path);
  reader.SetTables(&header, &lines, &descriptions);
  reader.SetDataSets(&headerSet, &lineSet, &descriptionSet);
  const std::string templateName = reader.LoadDocument();
  std::cout << DocumentToJson(templateName,
                              {{"header", &header, &headerSet},
                               {"ligne", &lines, &lineSet},
                               {"ligne_description", &descriptions, &descriptionSet}},
                              true);
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "render") {
    return RenderCommand(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  if (args.empty() || args[0] != "dump") {
    std::cerr << kUsage;
    return 1;
  }
  std::optional<std::string> path;
  std::optional<std::string> locale;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--locale" && i + 1 < args.size()) {
      locale = args[++i];
    } else if (!path && args[i].rfind("--", 0) != 0) {
      path = args[i];
    } else {
      std::cerr << kUsage;
      return 1;
    }
  }
  if (!path) {
    std::cerr << kUsage;
    return 1;
  }
  TFormatSettings settings = CurrentFormatSettings();
  if (locale) {
    const auto named = FormatSettingsForLocale(*locale);
    if (!named) throw std::runtime_error("Unknown locale: " + *locale);
    settings = *named;
  }
  ScopedRegionalSettings regional(settings);
  return Dump(*path);
}

}  // namespace
}  // namespace estampo

int main(int argc, char** argv) {
  try {
    return estampo::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::cerr << "estampo-doc: " << error.what() << "\n";
    return 1;
  }
}
