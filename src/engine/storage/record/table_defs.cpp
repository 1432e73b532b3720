/*
 * Builds field definitions and the automatic names of not-null and check constraints.
 */
#include "engine/storage/record/table_defs.h"

#include <random>

namespace estampo {

TABSFieldDef MakeFieldDef(std::string name, TABSAdvancedFieldType type, std::int32_t size) {
  TABSFieldDef def;
  def.FName = std::move(name);
  def.FAdvancedFieldType = type;
  // The base type is always derived from the declared type, so the two cannot disagree.
  def.FBaseFieldType = BaseTypeOfAdvanced(type);
  def.FFieldSize = size;
  return def;
}

std::string AutoConstraintBaseName(TABSConstraintType type, const std::string& tableName,
                                   const std::string& columnName) {
  // Any type other than ctCheck gets the not-null prefix.
  return std::string("$") + (type == ctCheck ? "C_Check" : "C_NotNull") + "$" + tableName + "$" +
         columnName;
}

unsigned RandomConstraintSuffix() {
  // One generator per thread, seeded once, so concurrent callers share no state.
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<unsigned>(0, 65534)(generator);
}

}  // namespace estampo
