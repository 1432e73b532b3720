// Feeds arbitrary scripts to the lexer and the statement parser, and evaluates the WHERE
// condition and select-list values of each SELECT against a small record. Malformed input must
// end in the engine's own errors (or a conversion error for a bad value), never in a crash, a
// sanitizer report or any other exception.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/sql/convert_error.h"
#include "engine/sql/expression.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_union.h"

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

// Every column name resolves to one of four columns of a fixed record: an integer, a text, a
// double and a date, chosen by the name's length.
class AnyColumnRecord : public estampo::TABSRecordLayout {
 public:
  AnyColumnRecord() : buffer_(1 + 4 + 21 + 8 + 4, 0) {
    std::int32_t seven = 7, day = 739000;
    double half = 2.5;
    std::memcpy(&buffer_[1], &seven, 4);
    std::memcpy(&buffer_[5], "abc", 3);
    std::memcpy(&buffer_[26], &half, 8);
    std::memcpy(&buffer_[34], &day, 4);
  }
  bool FindColumn(const std::string&, const std::string& field,
                  estampo::TABSBoundColumn& column) const override {
    static const estampo::TABSBoundColumn kColumns[] = {
        {0, estampo::bftSignedInt32, estampo::aftInteger, 1, 4},
        {1, estampo::bftVarchar, estampo::aftString, 5, 21},
        {2, estampo::bftDouble, estampo::aftDouble, 26, 8},
        {3, estampo::bftDate, estampo::aftDate, 34, 4}};
    column = kColumns[field.size() % 4];
    return true;
  }
  const unsigned char* Buffer() const { return buffer_.data(); }

 private:
  std::vector<unsigned char> buffer_;
};

template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const estampo::EABSException&) {
  } catch (const estampo::EConvertError&) {
  }
}

void Evaluate(estampo::TABSExpression* expression, const AnyColumnRecord& record) {
  if (expression == nullptr || expression->IsEmpty()) return;
  Guarded([&] {
    expression->AssignCursorBuffer(record, record.Buffer());
    expression->Init();
    expression->Accumulate();
    const estampo::TABSVariant& value = expression->GetValue(true);
    if (!value.GetIsNull()) value.GetAsString();
  });
}

void EvaluateSelects(estampo::TABSSQLCommand& command) {
  auto* query = dynamic_cast<estampo::TABSSQLUnion*>(&command);
  if (query == nullptr || query->Root->NodeType != estampo::qetSelect) return;
  estampo::TABSSQLSelect& select = *query->Root->SelectCommand;
  AnyColumnRecord record;
  Evaluate(select.SearchCondition.get(), record);
  Evaluate(select.HavingCondition.get(), record);
  for (auto& item : select.SelectList) Evaluate(item.ValueExpr.get(), record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string script(reinterpret_cast<const char*>(data), size);
  try {
    estampo::TABSLexer lexer(script, &Params(), false);
    lexer.Test(true, true);
    while (lexer.GetNextCommand()) {
      Guarded([&] {
        auto command = estampo::ParseSQLCommand(lexer, nullptr);
        EvaluateSelects(*command);
      });
    }
  } catch (const estampo::EABSException&) {
  }
  estampo::TABSExpression expression;
  expression.ParseForDefaultValueExpression(script);
  return 0;
}
