/*
 * Reads the job file into a Job and calls step after each of six groups of keys so that a caller
 * can advance a progress bar; with an empty step nothing is called.
 */
#include "job/job_file.h"

#include "platform/ini_file.h"

namespace estampo {

Job ReadJobFile(const std::string& path, const std::function<void()>& step) {
  const TIniFile ini(path);
  auto advance = [&step] {
    if (step) step();
  };
  Job job;
  job.agence = ini.ReadString("Configuration", "Agence", "");
  advance();
  job.utilisateur = ini.ReadString("Configuration", "Utilisateur", "");
  advance();
  // Only a true Droits value grants the single right; a false or absent value leaves rights empty.
  if (ini.ReadBool("Impression_Configuration", "Droits", false)) {
    job.rights.push_back(kRightImpressionConfiguration);
  }
  advance();
  job.xmlPath = ini.ReadString("FichierXml", "Path", "");
  advance();
  const int count = ini.ReadInteger("PiecesJointes", "Nombre", 0);
  for (auto& [number, file] : ini.ReadNumberedStrings("PiecesJointes", "Fichier", count)) {
    // Empty attachment values are dropped, so attachments can hold fewer paths than Nombre.
    if (!file.empty()) job.attachments.push_back(std::move(file));
  }
  advance();
  job.typeDocument = ini.ReadString("Documents", "TypeDocument", "");
  job.typeSousDocument = ini.ReadString("Documents", "TypeSousDocument", "");
  job.orientation = ini.ReadString("Documents", "Orientation", "");
  job.typeImpression = ini.ReadInteger("Documents", "TypeImpression", -1);
  job.croquis = ini.ReadBool("Documents", "Croquis", true);
  job.dimensions = ini.ReadBool("Documents", "Dimensions", true);
  job.nomFournisseur = ini.ReadBool("Documents", "NomFournisseur", false);
  job.uw = ini.ReadBool("Documents", "UW", true);
  advance();
  return job;
}

}  // namespace estampo
