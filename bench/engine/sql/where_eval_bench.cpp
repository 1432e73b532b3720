// Evaluating the settings store's five-conjunct WHERE against a bound record buffer: time per
// row and heap allocations per row (which must be zero), at the user level (five text
// comparisons) and at the global level (two IS NULL tests and three comparisons). A run that
// allocates while evaluating fails, and the program then exits with status 1.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_union.h"

namespace {

std::atomic<long long> gAllocations{0};
// Set when an evaluation allocated: the program's exit status reports it.
std::atomic<bool> gAllocationRuleBroken{false};

}  // namespace

// Counts every allocation of the process (the deletes match the mallocs below).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const char* const kSelect =
    "SELECT * FROM Parametres\r\n WHERE `Agence` = :Agence \r\n AND `Utilisateur` = "
    ":Utilisateur \r\n AND `Section` = :Section \r\n AND `Cle` = :Cle \r\n AND `ValeurType` = "
    ":ValeurType ";

const char* const kColumns[] = {"Agence", "Utilisateur", "Section", "Cle", "ValeurType"};
constexpr int kTextSize = 101;

// Five VARCHAR(100) columns after a one-byte null bitmap.
class SettingsRecord : public estampo::TABSRecordLayout {
 public:
  SettingsRecord() : buffer_(1 + 5 * kTextSize, 0) {}
  bool FindColumn(const std::string&, const std::string& field,
                  estampo::TABSBoundColumn& column) const override {
    for (int i = 0; i < 5; ++i)
      if (estampo::SameTextIgnoringCase(field, kColumns[i])) {
        column.FieldNo = i;
        column.Type = estampo::bftVarchar;
        column.AdvancedType = estampo::aftString;
        column.Offset = 1 + i * kTextSize;
        column.Size = kTextSize;
        return true;
      }
    return false;
  }
  void Set(int field, const char* text) {
    char* p = reinterpret_cast<char*>(&buffer_[1 + field * kTextSize]);
    std::memset(p, 0, kTextSize);
    if (text == nullptr || *text == '\0') {
      buffer_[0] |= static_cast<unsigned char>(1u << field);
      return;
    }
    std::strncpy(p, text, kTextSize - 1);
    buffer_[0] &= static_cast<unsigned char>(~(1u << field));
  }
  const unsigned char* Buffer() const { return buffer_.data(); }

 private:
  std::vector<unsigned char> buffer_;
};

void EvaluateWhere(benchmark::State& state, const char* agence, const char* utilisateur) {
  estampo::TABSSQLParams params;
  const char* values[] = {agence, utilisateur, "Mail", "Host", "STRING"};
  for (int i = 0; i < 5; ++i) {
    estampo::TABSSQLParam* p = params.AddCreated();
    p->Name = kColumns[i];
    p->SetAsString(values[i]);
  }
  estampo::TABSLexer lexer(kSelect, &params, false);
  lexer.GetNextCommand();
  auto command = estampo::ParseSQLCommand(lexer, nullptr);
  estampo::TABSExpression& where =
      *dynamic_cast<estampo::TABSSQLUnion&>(*command).Root->SelectCommand->SearchCondition;
  SettingsRecord record;
  where.AssignCursorBuffer(record, record.Buffer());
  // Two rows alternate: one that matches and one that fails at the last conjunct.
  for (int i = 0; i < 5; ++i) record.Set(i, values[i]);
  long long matches = 0, rows = 0;
  long long before = gAllocations.load();
  for (auto _ : state) {
    record.Set(4, (rows & 1) ? "MEMO" : "STRING");
    matches += where.GetResult();
    ++rows;
  }
  long long allocations = gAllocations.load() - before;
  if (matches != (rows + 1) / 2) state.SkipWithError("wrong rows selected");
  if (allocations != 0) {
    gAllocationRuleBroken = true;
    state.SkipWithError("the evaluation allocated on the heap");
  }
  state.counters["allocs_per_row"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(rows ? rows : 1));
  state.SetItemsProcessed(rows);
}

BENCHMARK_CAPTURE(EvaluateWhere, UserLevel, "Lyon", "marc");
BENCHMARK_CAPTURE(EvaluateWhere, GlobalLevel, "", "");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gAllocationRuleBroken) {
    std::fprintf(stderr, "FAILED: evaluating the WHERE allocated on the heap\n");
    return 1;
  }
  return 0;
}
