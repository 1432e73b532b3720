// Feeds arbitrary scripts to the lexer and the statement parser. Malformed input must end in
// the engine's own errors (or a conversion error for a bad literal), never in a crash, a
// sanitizer report or any other exception.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/sql/convert_error.h"
#include "engine/sql/expression.h"
#include "engine/sql/sql_processor.h"
#include "engine/storage/abs_exception.h"

namespace {

const estampo::TABSSQLParams& Params() {
  static const estampo::TABSSQLParams* params = [] {
    auto* list = new estampo::TABSSQLParams();
    const char* names[] = {"Agence", "Utilisateur", "Section", "Cle", "ValeurType", "Valeur"};
    for (const char* name : names) {
      estampo::TABSSQLParam* p = list->AddCreated();
      p->Name = name;
      p->SetAsString(name[0] == 'U' ? "" : name);
    }
    estampo::TABSSQLParam* number = list->AddCreated();
    number->Name = "n";
    number->SetAsInteger(42);
    return list;
  }();
  return *params;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string script(reinterpret_cast<const char*>(data), size);
  try {
    estampo::TABSLexer lexer(script, &Params(), false);
    lexer.Test(true, true);
    while (lexer.GetNextCommand()) {
      try {
        estampo::ParseSQLCommand(lexer, nullptr);
      } catch (const estampo::EABSException&) {
      } catch (const estampo::EConvertError&) {
      }
    }
  } catch (const estampo::EABSException&) {
  }
  estampo::TABSExpression expression;
  expression.ParseForDefaultValueExpression(script);
  return 0;
}
