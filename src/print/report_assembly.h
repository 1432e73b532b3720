// Report assembly: a job, its document data file and the stored print configuration turned into
// a prepared report. The print manager runs it once, at its first activation, and
// `estampo-doc render` runs the same road with a template it names.
//
// Document road ("DOCUMENT"): read the document data; stop when the document type name is empty;
// apply the print configuration of that title (ApplyPrintConfiguration); load the template
// <documents folder><TypeDocument>/<TypeSousDocument>/Caldrine/<orientation>/<price mode>.fr3
// (or job.templatePath when given); hide the page "PageCGV" unless the configuration has terms;
// prepare. Report road ("RAPPORT"): restore the printer, read the document data, load and prepare
// <reports folder><template named by the data file> when that file exists. Any other mode does
// nothing. A missing template loads nothing and says nothing; a document data file that does not
// exist, malformed data or a bad template raise their error (the caller shows it).
//
// restorePrinter is the window's printer memory, run first in the settings step of both roads.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "print/document_report.h"
#include "settings/settings_group.h"
#include "settings/settings_store.h"

namespace estampo {

inline constexpr const char* kModeDocument = "DOCUMENT";
inline constexpr const char* kModeRapport = "RAPPORT";
inline constexpr const char* kSubTypeAffiche = "AFFICHE";
inline constexpr const char* kSubTypeProcesVerbal = "PROCES-VERBAL DE RECEPTION";

class EAssemblyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AssemblyJob {
  std::string mode;
  std::string agence;
  std::string utilisateur;
  std::string xmlPath;
  std::string typeDocument;
  std::string typeSousDocument;
  std::string priceModeLabel;
  std::string documentsFolder;  // ends with a separator, as the installation file gives it
  std::string reportsFolder;
  std::string templatePath;   // when set, the document road lays out this template instead
  bool dimensions = true;     // "Afficher les dimensions"
  bool fournisseurs = false;  // "Afficher les fournisseurs"
};

// What the document data tells the window.
struct DocumentData {
  std::string templateName;  // the data file's own template (report road)
  std::string typeDocNom;    // the header's typeDocNom, or "RAPPORT" without that field
  std::string clientMail;
  // One entry per line, empty ones included, when the lines have a descriptifTechnique field.
  std::vector<std::string> technicalDescriptions;
};

struct Assembly {
  std::string modeLabel;  // "DOCUMENT" or "Rapport"
  DocumentData data;
  std::optional<std::string> orientation;  // settled by the print configuration
  bool hideOrientation = false;            // report road
  bool hideOptions = false;                // report road, and the two special sub-types
  std::string templatePath;                // the template looked for, loaded or not
};

Assembly AssembleReport(TDocumentReport& doc, SettingsStore& store, const AssemblyJob& job,
                        const std::function<void()>& restorePrinter);

// Fills the three document tables from the data file (a missing file changes nothing) and
// reads what the window needs from them.
DocumentData ReadDocumentData(TDocumentReport& doc, const std::string& xmlPath);

// The configuration row of the title typeDocNom at the job's effective level, and the start and
// end rows of the product lines. Returns the orientation settled ("Portrait" when none is stored
// or for the special sub-types).
std::string ApplyPrintConfiguration(TDocumentReport& doc, SettingsStore& store,
                                    const AssemblyJob& job, const std::string& typeDocNom);

// The configuration row (Croquis true) from values read for a title (the keys Logo, CGV, QCM,
// PiedDePage1, PiedDePage2, DebutLigne and FinLigne), and the start and end rows of the product
// lines. The sub-type AFFICHE leaves out the logo; both special sub-types leave out the terms,
// footers, start and end rows and the Dimensions and Fournisseurs flags (job.dimensions,
// job.fournisseurs).
void FillConfiguration(TDocumentReport& doc, const GroupValues& values, const AssemblyJob& job);

std::string DocumentTemplatePath(const AssemblyJob& job, const std::string& orientation);

}  // namespace estampo
