// Reads arbitrary bytes as an INI file (with its encoding detection), as a job file, as the
// export list of a batch job and as the installation file. Nothing may crash or hang, and what
// the readers promise must hold: attachments are non-empty paths, export entries are complete,
// and reading the same file twice gives the same job.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_input_file.h"
#include "job/export_list.h"
#include "job/installation_file.h"
#include "job/job_file.h"
#include "platform/ini_file.h"

namespace {

using namespace estampo;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool SameJob(const Job& a, const Job& b) {
  return a.agence == b.agence && a.utilisateur == b.utilisateur && a.rights == b.rights &&
         a.xmlPath == b.xmlPath && a.attachments == b.attachments &&
         a.typeDocument == b.typeDocument && a.typeSousDocument == b.typeSousDocument &&
         a.orientation == b.orientation && a.typeImpression == b.typeImpression &&
         a.croquis == b.croquis && a.dimensions == b.dimensions &&
         a.nomFournisseur == b.nomFournisseur && a.uw == b.uw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::WriteInput(data, size, "job.ini");
  fuzz::WriteInput(data, size, kInstallationFileName);

  const TIniFile text =
      TIniFile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
  text.ReadInteger("Documents", "TypeImpression", -1);
  text.ReadBool("Documents", "Croquis", true);

  int steps = 0;
  const Job job = ReadJobFile(path, [&steps] { ++steps; });
  Require(steps == 6);
  Require(job.rights.size() <= 1);
  for (const std::string& attachment : job.attachments) Require(!attachment.empty());
  Require(SameJob(job, ReadJobFile(path)));

  for (const ExportEntry& entry : ReadExportList(path)) {
    Require(!entry.templateFile.empty() && !entry.dataFile.empty() && !entry.pdfFile.empty());
  }

  const std::string folder = fuzz::FuzzFolder().string() + "/";
  const auto paths = ReadInstallationPaths(folder);
  Require(paths.has_value());
  Require(paths->documentsFolder.starts_with(folder) && paths->reportsFolder.starts_with(folder));
  return 0;
}
