/*
 * Builds the print configuration table's field definitions from one fixed list and gives the
 * report data set one alias entry per field, so that templates reach each field under its display
 * name rather than its field name.
 */
#include "print/configuration_table.h"

namespace estampo {

void DefineConfigurationTable(TMemTable& table, TReportDataSet& dataSet, bool shortTerms) {
  struct Field {
    const char* name;
    TFieldType type;
    int size;
    bool calculated;
    const char* alias;
  };
  // shortTerms switches CGV from a memo of size 0 to a string of 255 characters; the picture and
  // the boolean fields are given size 0.
  const Field fields[] = {
      {"Logo", TFieldType::ftGraphic, 0, false, "Logo"},
      {"CGV", shortTerms ? TFieldType::ftString : TFieldType::ftMemo, shortTerms ? 255 : 0, false,
       "CGV"},
      {"QCM", TFieldType::ftString, 255, false, "QCM"},
      {"PiedDePage1", TFieldType::ftString, 500, false, "Pied de page 1"},
      {"PiedDePage2", TFieldType::ftString, 500, false, "Pied de page 2"},
      {"DebutLigne", TFieldType::ftString, 1000, true, "Début de ligne"},
      {"FinLigne", TFieldType::ftString, 1000, true, "Fin de ligne"},
      {"Croquis", TFieldType::ftBoolean, 0, false, "Croquis"},
      {"Dimensions", TFieldType::ftBoolean, 0, false, "Dimensions"},
      {"Fournisseurs", TFieldType::ftBoolean, 0, false, "Fournisseurs"},
  };
  // The table is closed before its definitions are cleared, and it is left closed here;
  // SetConfigurationFlag opens it when a flag is first written.
  table.Close();
  table.ClearFieldDefs();
  std::vector<std::string> aliases;
  for (const Field& f : fields) {
    TFieldDef def;
    def.name = f.name;
    def.dataType = f.type;
    def.size = f.size;
    def.calculated = f.calculated;
    table.AddFieldDef(def);
    // Each entry reads name=display name, for example "PiedDePage1=Pied de page 1"; the whole list
    // replaces the data set's aliases in one call, after every definition is added.
    aliases.push_back(std::string(f.name) + "=" + f.alias);
  }
  dataSet.SetFieldAliases(std::move(aliases));
}

}  // namespace estampo
