#include "engine/sql/select_runner.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>

#include "engine/base/abs_exception.h"
#include "engine/sql/build_ao_tree.h"
#include "engine/sql/database_component.h"
#include "engine/sql/field_value.h"
#include "engine/sql/local_cursor.h"
#include "engine/sql/restricted_table_cursor.h"
#include "engine/sql/sql_params.h"
#include "engine/sql/statement_database.h"
#include "engine/storage/record/field_storage.h"
#include "engine/storage/record/record_format.h"

namespace estampo {

namespace {

using BlobFn = std::function<std::vector<std::uint8_t>(int fieldNo)>;
using RowFn = std::function<void(const std::uint8_t* buffer, const BlobFn& blob)>;

std::unique_ptr<TABSLocalCursor> OpenFromTable(TABSDatabase& database,
                                               const TABSTableReference& ref,
                                               std::unique_ptr<TABSExpression> where,
                                               bool readOnly = true) {
  try {
    return std::make_unique<TABSRestrictedTableCursor>(database, ref.TableName, ref.InMemory,
                                                       std::move(where), readOnly);
  } catch (const std::exception& e) {
    throw EABSException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                        {ref.TableName, ref.InMemory ? 1 : 0, e.what()});
  }
}

// Visits the column references of an expression tree, not those of its subqueries (which
// resolve their own).
void ForEachColumn(const TABSExprNode* node,
                   const std::function<void(const TABSExprNodeField&)>& visit) {
  if (node == nullptr || dynamic_cast<const TABSExprNodeSubquery*>(node)) return;
  if (const auto* field = dynamic_cast<const TABSExprNodeField*>(node)) visit(*field);
  for (const auto& child : node->Children) ForEachColumn(child.get(), visit);
}

// One FROM table of a block: where its columns lie among the block's columns.
struct Source {
  std::string name;
  std::string alias;
  TABSFieldDefs fields;
  int base = 0;
  // The rows read for a join (memory buffers of `fields`, with their blob values).
  std::vector<std::vector<std::uint8_t>> buffers;
  std::vector<std::vector<std::vector<std::uint8_t>>> blobs;
  // A source of an enclosing query: its columns lie at `outerBase` in the outer row.
  bool outer = false;
  int outerBase = 0;
};

// The current row of the query that encloses a subquery, whose columns the subquery may read.
struct OuterRow {
  const std::vector<Source>* sources;
  const TABSFieldDefs* fields;
  const std::uint8_t* buffer;
  // Set when the subquery reads one of them (it is then run again for every outer row).
  bool* used;
};

// Columns of the block's sources, found by name ignoring case and qualified by alias or name.
class TSourceLayout : public TABSRecordLayout {
 public:
  TSourceLayout(const std::vector<Source>& sources, const TABSFieldDefs& fields, bool* outerUsed)
      : sources_(sources), fields_(fields), outer_used_(outerUsed) {}

  int Find(const std::string& tableName, const std::string& fieldName) const {
    for (const Source& source : sources_) {
      if (!tableName.empty() && !SameTextIgnoringCase(tableName, source.alias) &&
          !SameTextIgnoringCase(tableName, source.name))
        continue;
      for (std::size_t i = 0; i < source.fields.size(); ++i) {
        if (!SameTextIgnoringCase(source.fields[i].FName, fieldName)) continue;
        if (source.outer && outer_used_) *outer_used_ = true;
        return source.base + static_cast<int>(i);
      }
    }
    return -1;
  }

  bool FindColumn(const std::string& tableName, const std::string& fieldName,
                  TABSBoundColumn& column) const override {
    const int no = Find(tableName, fieldName);
    if (no < 0) return false;
    const TABSFieldDef& field = fields_[static_cast<std::size_t>(no)];
    if (IsBlobType(field.FBaseFieldType)) return false;
    column.FieldNo = no;
    column.Type = field.FBaseFieldType;
    column.AdvancedType = field.FAdvancedFieldType;
    column.Offset = static_cast<std::size_t>(field.FMemoryOffset);
    column.Size = FieldMemorySize(field.FBaseFieldType, field.FFieldSize);
    return true;
  }

 private:
  const std::vector<Source>& sources_;
  const TABSFieldDefs& fields_;
  bool* outer_used_;
};

// A node of the FROM clause: a source, or a join of two nodes.
struct JoinNode {
  int source = -1;
  TABSJoinType type = ajtCross;
  std::unique_ptr<JoinNode> left;
  std::unique_ptr<JoinNode> right;
  TABSExpression* on = nullptr;
  // Column pairs that must be equal (USING, NATURAL): left column, right column.
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> sources;  // every source below this node
};

// One joined row: a row number per source, -1 where an outer join put NULLs.
using Tuple = std::vector<int>;

TABSQueryRows EvaluateWithOuter(TABSDatabase& database, TABSSQLUnion& query, const OuterRow* outer);

class TBlockRunner {
 public:
  TBlockRunner(TABSDatabase& database, TABSSQLSelect& block, const OuterRow* outer)
      : database_(database),
        block_(block),
        outer_(outer),
        layout_(sources_, fields_, outer ? outer->used : nullptr) {}

  TABSQueryRows Run();

 private:
  std::unique_ptr<JoinNode> AddReference(TABSTableReference& ref);
  void FinishSources();
  void PlanColumns();
  void ForEachInputRow(const RowFn& fn);
  std::vector<Tuple> Join(const JoinNode& node);
  // The column pairs of `condition`'s top-level equalities between the two sides of `node`.
  std::vector<std::pair<int, int>> EqualityPairs(TABSExpression* condition,
                                                 const JoinNode& node) const;
  TABSValueRow KeyOf(const std::vector<int>& columns);
  bool PairsMatch(const JoinNode& node);
  void Assemble(const Tuple& tuple);
  void CopyOuter(const Source& source);
  TABSVariant ReadColumn(const std::uint8_t* buffer, const BlobFn& blob, int fieldNo) const;
  void BindExpressions(const std::uint8_t* buffer);
  void Project(const std::uint8_t* buffer, const BlobFn& blob);
  void Aggregate();
  bool Aggregated() const;
  // A subquery reads its tables whole, so that its conditions may use the outer row.
  bool SingleTable() const {
    return outer_ == nullptr && block_.FromTables.size() == 1 &&
           block_.FromTables[0]->TableType == attTable;
  }
  void AddOuterSources();
  // A FROM table's cursor: in the query's database, or, for "file . table", in a database
  // component opened on that file for the block's time; failures raise 10303.
  std::unique_ptr<TABSLocalCursor> OpenTable(const TABSTableReference& ref,
                                             std::unique_ptr<TABSExpression> where);
  // Every column of WHERE must be one of the block's (or of an enclosing query's): "Search
  // condition is not applicable" (30144); every column of an ON condition one of its join's
  // sides (or of an enclosing query): "ON condition for JOIN is not applicable" (20270).
  void CheckConditionsApplicable() const;
  void CheckOnApplicable(const JoinNode& node) const;
  // Gives every subquery of the expression its runner, which sees the current row as outer row.
  void BindSubqueries(TABSExprNode* node);

  struct SubqueryState {
    TABSSQLUnion* query;
    bool done = false;
    bool correlated = false;
    TABSExprNodeSubquery::TResult result;
  };

  struct OutColumn {
    int field = -1;
    TABSExpression* expr = nullptr;
  };

  TABSDatabase& database_;
  TABSSQLSelect& block_;
  const OuterRow* outer_;
  std::vector<Source> sources_;
  TABSFieldDefs fields_;
  TSourceLayout layout_;
  std::vector<std::unique_ptr<JoinNode>> from_;
  // Declared before the cursors on them, so that they close after them.
  std::vector<std::unique_ptr<TABSStatementDatabase>> externals_;
  std::unique_ptr<TABSLocalCursor> single_;
  std::unique_ptr<TABSExpression> where_;  // evaluated here (not by the table's cursor)
  std::vector<OutColumn> columns_;
  std::vector<std::uint8_t> scratch_;
  const std::uint8_t* bound_to_ = nullptr;
  std::vector<std::vector<std::uint8_t>> kept_;  // input rows of an aggregated block
  const std::uint8_t* current_ = nullptr;        // the row expressions are evaluated on
  std::int64_t row_number_ = 1;                  // ROWNUM: the number the next result row takes
  std::vector<std::unique_ptr<SubqueryState>> subqueries_;
  TABSQueryRows rows_;
};

void TBlockRunner::BindSubqueries(TABSExprNode* node) {
  if (node == nullptr) return;
  BindSystemNodes(database_, node, &row_number_);
  if (auto* subquery = dynamic_cast<TABSExprNodeSubquery*>(node)) {
    auto state = std::make_unique<SubqueryState>();
    state->query = subquery->SubQuery.get();
    SubqueryState* s = state.get();
    subqueries_.push_back(std::move(state));
    subquery->Runner = [this, s]() -> const TABSExprNodeSubquery::TResult& {
      if (s->done && !s->correlated) return s->result;
      bool used = false;
      const OuterRow outer{&sources_, &fields_, current_, &used};
      TABSQueryRows rows = EvaluateWithOuter(database_, *s->query, &outer);
      s->result.ColumnCount = rows.ColumnCount();
      s->result.Rows = std::move(rows.Rows);
      s->correlated = used;
      s->done = true;
      return s->result;
    };
  }
  for (auto& child : node->Children) BindSubqueries(child.get());
}

void TBlockRunner::AddOuterSources() {
  for (const Source& source : *outer_->sources) {
    Source copy;
    copy.name = source.name;
    copy.alias = source.alias;
    copy.fields = source.fields;
    copy.outer = true;
    copy.outerBase = source.base;
    sources_.push_back(std::move(copy));
  }
}

std::unique_ptr<JoinNode> TBlockRunner::AddReference(TABSTableReference& ref) {
  auto node = std::make_unique<JoinNode>();
  if (ref.TableType == attJoinedTable) {
    node->type = ref.JoinType;
    node->left = AddReference(*ref.LeftTable);
    node->right = AddReference(*ref.RightTable);
    node->on = ref.SearchCondition.get();
    node->sources = node->left->sources;
    node->sources.insert(node->sources.end(), node->right->sources.begin(),
                         node->right->sources.end());
    return node;
  }
  Source source;
  source.name = ref.TableName;
  source.alias = ref.Pseudonym.empty() ? ref.TableName : ref.Pseudonym;
  if (SingleTable() && ref.TableType == attTable) {
    std::unique_ptr<TABSExpression> where;
    // The table's cursor knows its columns by the table's name only.
    if (block_.SearchCondition && SameTextIgnoringCase(source.alias, source.name)) {
      where = block_.SearchCondition->Clone();
      BindSubqueries(where->Root());
    } else if (block_.SearchCondition) {
      where_ = block_.SearchCondition->Clone();
    }
    single_ = OpenTable(ref, std::move(where));
    current_ = single_->RecordBuffer().data();
    source.fields = single_->VisibleFieldDefs();
  } else {
    // A subquery is read from its materialized result, a table of a join whole.
    std::unique_ptr<TABSCursor> cursor =
        ref.TableType == attSubQuery
            ? OpenResultCursor(MaterializeRows(EvaluateQuery(database_, *ref.SubQuery),
                                               database_.DisableTempFiles))
            : OpenTable(ref, nullptr);
    source.fields = cursor->VisibleFieldDefs();
    cursor->InternalFirst();
    std::vector<int> blobFields;
    for (std::size_t i = 0; i < source.fields.size(); ++i)
      if (IsBlobType(source.fields[i].FBaseFieldType)) blobFields.push_back(static_cast<int>(i));
    while (cursor->GetRecordBuffer(grmNext) == grrOK) {
      source.buffers.push_back(cursor->RecordBuffer());
      std::vector<std::vector<std::uint8_t>> blobs(source.fields.size());
      for (int no : blobFields) blobs[static_cast<std::size_t>(no)] = cursor->GetBlobValue(no);
      source.blobs.push_back(std::move(blobs));
    }
  }
  node->source = static_cast<int>(sources_.size());
  node->sources = {node->source};
  sources_.push_back(std::move(source));
  return node;
}

std::unique_ptr<TABSLocalCursor> TBlockRunner::OpenTable(const TABSTableReference& ref,
                                                         std::unique_ptr<TABSExpression> where) {
  if (ref.DatabaseName.empty() || ref.InMemory)
    return OpenFromTable(database_, ref, std::move(where));
  auto external = std::make_unique<TABSStatementDatabase>(database_, ref.DatabaseName, ref.Password,
                                                          "TEMP_DB", true);
  try {
    external->Get().Open();
  } catch (const std::exception& e) {
    throw EABSException(10303, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                        {ref.TableName, 0, e.what()});
  }
  TABSDatabase& database = external->Get();
  externals_.push_back(std::move(external));
  return OpenFromTable(database, ref, std::move(where));
}

void TBlockRunner::FinishSources() {
  for (Source& source : sources_) {
    source.base = static_cast<int>(fields_.size());
    fields_.insert(fields_.end(), source.fields.begin(), source.fields.end());
  }
  const TABSRecordFormat format = TABSRecordFormat::RecalcFieldOffsets(fields_);
  scratch_ = format.NewMemoryBuffer();
  if (!single_ && block_.SearchCondition) where_ = block_.SearchCondition->Clone();
  if (where_) BindSubqueries(where_->Root());
}

bool TBlockRunner::Aggregated() const {
  if (!block_.GroupByFields.empty()) return true;
  if (block_.AllFields) return false;
  return std::any_of(block_.SelectList.begin(), block_.SelectList.end(),
                     [](const TABSSelectListItem& item) {
                       return item.ValueExpr && item.ValueExpr->IsAggregated();
                     });
}

void TBlockRunner::PlanColumns() {
  auto addSourceColumns = [&](const Source& source) {
    for (std::size_t i = 0; i < source.fields.size(); ++i) {
      const int no = source.base + static_cast<int>(i);
      rows_.AddColumn(source.fields[i].FName, fields_[static_cast<std::size_t>(no)]);
      columns_.push_back({no, nullptr});
    }
  };
  if (block_.AllFields) {
    for (const Source& source : sources_)
      if (!source.outer) addSourceColumns(source);
    return;
  }
  for (TABSSelectListItem& item : block_.SelectList) {
    if (item.AllFields) {
      bool found = false;
      for (const Source& source : sources_)
        if (!source.outer && (SameTextIgnoringCase(item.TableName, source.alias) ||
                              SameTextIgnoringCase(item.TableName, source.name))) {
          addSourceColumns(source);
          found = true;
        }
      if (!found) throw EABSException(10323, "Cannot find field %s", {item.TableName + ".*"});
      continue;
    }
    if (!item.IsExpression) {
      const int no = layout_.Find(item.TableName, item.FieldName);
      if (no < 0) throw EABSException(10323, "Cannot find field %s", {item.FieldName});
      rows_.AddColumn(item.Pseudonym.empty() ? item.FieldName : item.Pseudonym,
                      fields_[static_cast<std::size_t>(no)]);
      columns_.push_back({no, nullptr});
      continue;
    }
    std::string name = item.Pseudonym;
    if (name.empty()) name = "EXPR_" + std::to_string(columns_.size() + 1);
    rows_.AddColumn(name);
    columns_.push_back({-1, item.ValueExpr.get()});
  }
}

TABSVariant TBlockRunner::ReadColumn(const std::uint8_t* buffer, const BlobFn& blob,
                                     int fieldNo) const {
  const TABSFieldDef& field = fields_[static_cast<std::size_t>(fieldNo)];
  const std::span<const std::uint8_t> record(buffer, scratch_.size());
  if (IsBlobType(field.FBaseFieldType)) {
    if (TABSRecordFormat::IsNull(record, fieldNo)) return TABSVariant(field.FBaseFieldType);
    return BlobFieldValue(field, blob(fieldNo));
  }
  return ReadFieldValue(record, fieldNo, field);
}

void TBlockRunner::BindExpressions(const std::uint8_t* buffer) {
  if (buffer == bound_to_) return;
  bound_to_ = buffer;
  for (OutColumn& column : columns_)
    if (column.expr) column.expr->AssignCursorBuffer(layout_, buffer);
  if (where_) where_->AssignCursorBuffer(layout_, buffer);
  if (block_.HavingCondition) block_.HavingCondition->AssignCursorBuffer(layout_, buffer);
}

void TBlockRunner::CopyOuter(const Source& source) {
  for (std::size_t i = 0; i < source.fields.size(); ++i) {
    const int from = source.outerBase + static_cast<int>(i);
    const int no = source.base + static_cast<int>(i);
    const TABSFieldDef& def = (*outer_->fields)[static_cast<std::size_t>(from)];
    const TABSFieldDef& to = fields_[static_cast<std::size_t>(no)];
    const bool isNull = TABSRecordFormat::IsNull(
        std::span(outer_->buffer, static_cast<std::size_t>(from / 8 + 1)), from);
    TABSRecordFormat::SetNull(scratch_, no, isNull);
    std::memcpy(scratch_.data() + to.FMemoryOffset, outer_->buffer + def.FMemoryOffset,
                static_cast<std::size_t>(FieldMemorySize(to.FBaseFieldType, to.FFieldSize)));
  }
}

void TBlockRunner::Assemble(const Tuple& tuple) {
  for (std::size_t s = 0; s < sources_.size(); ++s) {
    const Source& source = sources_[s];
    if (source.outer) {
      CopyOuter(source);
      continue;
    }
    const int row = tuple[s];
    for (std::size_t i = 0; i < source.fields.size(); ++i) {
      const int no = source.base + static_cast<int>(i);
      const TABSFieldDef& to = fields_[static_cast<std::size_t>(no)];
      const int size = FieldMemorySize(to.FBaseFieldType, to.FFieldSize);
      if (row < 0 || TABSRecordFormat::IsNull(source.buffers[static_cast<std::size_t>(row)],
                                              static_cast<int>(i))) {
        TABSRecordFormat::SetNull(scratch_, no, true);
        std::memset(scratch_.data() + to.FMemoryOffset, 0, static_cast<std::size_t>(size));
        continue;
      }
      TABSRecordFormat::SetNull(scratch_, no, false);
      std::memcpy(
          scratch_.data() + to.FMemoryOffset,
          source.buffers[static_cast<std::size_t>(row)].data() + source.fields[i].FMemoryOffset,
          static_cast<std::size_t>(size));
    }
  }
}

bool TBlockRunner::PairsMatch(const JoinNode& node) {
  const BlobFn noBlob = [](int) { return std::vector<std::uint8_t>(); };
  for (const auto& [left, right] : node.pairs) {
    const TABSVariant a = ReadColumn(scratch_.data(), noBlob, left);
    const TABSVariant b = ReadColumn(scratch_.data(), noBlob, right);
    if (a.GetIsNull() || b.GetIsNull() || CompareValues(a, b) != 0) return false;
  }
  return true;
}

std::vector<std::pair<int, int>> TBlockRunner::EqualityPairs(TABSExpression* condition,
                                                             const JoinNode& node) const {
  std::vector<std::pair<int, int>> pairs;
  if (condition == nullptr || condition->Root() == nullptr) return pairs;
  TABSExprNode* root = condition->Root();
  std::vector<TABSExprNode*> conjuncts;
  if (root->Operator == doAND)
    for (auto& child : root->Children) conjuncts.push_back(child.get());
  else
    conjuncts.push_back(root);
  auto sideOf = [&](int column) {
    for (int side = 0; side < 2; ++side)
      for (int s : (side == 0 ? node.left : node.right)->sources) {
        const Source& source = sources_[static_cast<std::size_t>(s)];
        if (column >= source.base && column < source.base + static_cast<int>(source.fields.size()))
          return side;
      }
    return -1;
  };
  for (TABSExprNode* conjunct : conjuncts) {
    auto* comparison = dynamic_cast<TABSExprNodeComparison*>(conjunct);
    if (!comparison || comparison->Operator != doEQ || comparison->Quantifier != qUNDEFINED ||
        comparison->Children.size() != 2)
      continue;
    auto* a = dynamic_cast<TABSExprNodeField*>(comparison->Children[0].get());
    auto* b = dynamic_cast<TABSExprNodeField*>(comparison->Children[1].get());
    if (!a || !b) continue;
    int left = layout_.Find(a->TableName, a->FieldName);
    int right = layout_.Find(b->TableName, b->FieldName);
    if (left < 0 || right < 0) continue;
    if (sideOf(left) == 1 && sideOf(right) == 0) std::swap(left, right);
    if (sideOf(left) != 0 || sideOf(right) != 1) continue;
    const auto type = [&](int no) { return fields_[static_cast<std::size_t>(no)].FBaseFieldType; };
    // Only values that compare exactly (no case folding of texts) can be matched by key.
    if (IsBlobType(type(left)) || IsBlobType(type(right))) continue;
    pairs.emplace_back(left, right);
  }
  return pairs;
}

TABSValueRow TBlockRunner::KeyOf(const std::vector<int>& columns) {
  const BlobFn noBlob = [](int) { return std::vector<std::uint8_t>(); };
  TABSValueRow key;
  for (int column : columns) key.push_back(ReadColumn(scratch_.data(), noBlob, column));
  return key;
}

std::vector<Tuple> TBlockRunner::Join(const JoinNode& node) {
  std::vector<Tuple> out;
  if (node.source >= 0) {
    const Source& source = sources_[static_cast<std::size_t>(node.source)];
    for (std::size_t row = 0; row < source.buffers.size(); ++row) {
      Tuple tuple(sources_.size(), -1);
      tuple[static_cast<std::size_t>(node.source)] = static_cast<int>(row);
      out.push_back(std::move(tuple));
    }
    return out;
  }
  const std::vector<Tuple> left = Join(*node.left);
  const std::vector<Tuple> right = Join(*node.right);
  std::vector<bool> rightUsed(right.size(), false);
  const bool keepLeft = node.type == ajtLeftOuter || node.type == ajtFullOuter;
  const bool keepRight = node.type == ajtRightOuter || node.type == ajtFullOuter;
  if (node.on) node.on->AssignCursorBuffer(layout_, scratch_.data());
  // Equal join columns are found through a sorted key list of the right side.
  std::vector<std::pair<int, int>> keys = node.pairs;
  for (const auto& pair : EqualityPairs(node.on, node)) keys.push_back(pair);
  std::vector<int> leftKey, rightKey;
  for (const auto& [l, r] : keys) {
    leftKey.push_back(l);
    rightKey.push_back(r);
  }
  std::vector<int> keyColumns(keys.size());
  std::iota(keyColumns.begin(), keyColumns.end(), 0);
  auto keyLess = [&](const TABSValueRow& a, const TABSValueRow& b) {
    return CompareRows(a, b, keyColumns) < 0;
  };
  std::map<TABSValueRow, std::vector<std::size_t>, decltype(keyLess)> byKey(keyLess);
  if (!keys.empty())
    for (std::size_t j = 0; j < right.size(); ++j) {
      Assemble(right[j]);
      TABSValueRow key = KeyOf(rightKey);
      if (std::none_of(key.begin(), key.end(), [](const TABSVariant& v) { return v.GetIsNull(); }))
        byKey[std::move(key)].push_back(j);
    }
  std::vector<std::size_t> everyRight(keys.empty() ? right.size() : 0);
  std::iota(everyRight.begin(), everyRight.end(), std::size_t{0});
  const std::vector<std::size_t> none;
  for (const Tuple& l : left) {
    bool paired = false;
    const std::vector<std::size_t>* candidates = &everyRight;
    if (!keys.empty()) {
      Assemble(l);
      const auto found = byKey.find(KeyOf(leftKey));
      candidates = found == byKey.end() ? &none : &found->second;
    }
    for (std::size_t j : *candidates) {
      Tuple tuple = l;
      for (int s : node.right->sources)
        tuple[static_cast<std::size_t>(s)] = right[j][static_cast<std::size_t>(s)];
      if (node.on || !node.pairs.empty()) {
        Assemble(tuple);
        if (!PairsMatch(node) || (node.on && !node.on->GetResult())) continue;
      }
      out.push_back(std::move(tuple));
      paired = true;
      rightUsed[j] = true;
    }
    if (!paired && keepLeft) out.push_back(l);
  }
  if (keepRight)
    for (std::size_t j = 0; j < right.size(); ++j)
      if (!rightUsed[j]) out.push_back(right[j]);
  return out;
}

void TBlockRunner::ForEachInputRow(const RowFn& fn) {
  if (single_) {
    const BlobFn blob = [&](int no) { return single_->GetBlobValue(no); };
    single_->InternalFirst();
    while (single_->GetRecordBuffer(grmNext) == grrOK) {
      const std::uint8_t* buffer = single_->RecordBuffer().data();
      current_ = buffer;
      if (where_) {
        BindExpressions(buffer);
        if (!where_->GetResult()) continue;
      }
      fn(buffer, blob);
    }
    return;
  }
  if (from_.empty()) {
    // Without FROM the block reads one row, made of the outer row when there is one.
    Assemble(Tuple(sources_.size(), -1));
    current_ = scratch_.data();
    BindExpressions(scratch_.data());
    if (!where_ || where_->GetResult())
      fn(scratch_.data(), [](int) { return std::vector<std::uint8_t>(); });
    return;
  }
  // FROM items written with commas join left to right.
  std::unique_ptr<JoinNode> root = std::move(from_[0]);
  for (std::size_t i = 1; i < from_.size(); ++i) {
    auto join = std::make_unique<JoinNode>();
    join->sources = root->sources;
    join->sources.insert(join->sources.end(), from_[i]->sources.begin(), from_[i]->sources.end());
    join->left = std::move(root);
    join->right = std::move(from_[i]);
    // Equalities of WHERE between the items joined so far and the next one join them by key.
    join->pairs = EqualityPairs(where_.get(), *join);
    root = std::move(join);
  }
  const std::vector<Tuple> tuples = Join(*root);
  Tuple current;
  const BlobFn blob = [&](int no) {
    for (std::size_t s = 0; s < sources_.size(); ++s) {
      const Source& source = sources_[s];
      if (no < source.base || no >= source.base + static_cast<int>(source.fields.size())) continue;
      if (current[s] < 0) break;
      return source
          .blobs[static_cast<std::size_t>(current[s])][static_cast<std::size_t>(no - source.base)];
    }
    return std::vector<std::uint8_t>();
  };
  current_ = scratch_.data();
  for (const Tuple& tuple : tuples) {
    Assemble(tuple);
    BindExpressions(scratch_.data());
    if (where_ && !where_->GetResult()) continue;
    current = tuple;
    fn(scratch_.data(), blob);
  }
}

void TBlockRunner::Project(const std::uint8_t* buffer, const BlobFn& blob) {
  BindExpressions(buffer);
  TABSValueRow row;
  row.reserve(columns_.size());
  for (const OutColumn& column : columns_)
    row.push_back(column.expr ? TABSVariant(column.expr->GetValue(true))
                              : ReadColumn(buffer, blob, column.field));
  rows_.Rows.push_back(std::move(row));
  row_number_ = static_cast<std::int64_t>(rows_.Rows.size()) + 1;
}

void TBlockRunner::Aggregate() {
  // HAVING is evaluated once per group: outside aggregates it may read only group columns (a
  // subquery's HAVING may also read the enclosing query's row).
  if (block_.HavingCondition && !outer_ &&
      !block_.HavingCondition->Root()->CanBeUsedInGroupBy(block_.GroupByFields))
    throw EABSException(20244, "'Having' condition is not applicable");
  std::vector<int> groupColumns;
  for (const TABSGroupByField& field : block_.GroupByFields) {
    const int no = layout_.Find(field.TableName, field.FieldName);
    if (no < 0)
      throw EABSException(10341, "Cannot find field %s in table %s",
                          {field.FieldName, field.TableName});
    groupColumns.push_back(no);
  }
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const OutColumn& column = columns_[i];
    if (column.expr) {
      if (!column.expr->CanBeUsedInGroupBy(block_.GroupByFields))
        throw EABSException(
            20269,
            "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
            "expression is not aggregate, but it uses fields not included into group fields",
            {rows_.Names[i], rows_.Names[i]});
    } else if (std::find(groupColumns.begin(), groupColumns.end(), column.field) ==
               groupColumns.end()) {
      const TABSFieldDef& field = fields_[static_cast<std::size_t>(column.field)];
      throw EABSException(20268,
                          "Field is not included in GROUP BY list. Table name = '%s', Field name "
                          "= '%s', FieldNo = %d, Found field name = '%s'",
                          {"", field.FName, static_cast<int>(i), rows_.Names[i]});
    }
  }
  const BlobFn noBlob = [](int) { return std::vector<std::uint8_t>(); };
  BindExpressions(scratch_.data());
  current_ = scratch_.data();
  auto init = [&] {
    for (OutColumn& column : columns_)
      if (column.expr) column.expr->Init();
    if (block_.HavingCondition) block_.HavingCondition->Init();
  };
  auto accumulate = [&](std::size_t row) {
    std::memcpy(scratch_.data(), kept_[row].data(), scratch_.size());
    for (OutColumn& column : columns_)
      if (column.expr) column.expr->Accumulate();
    if (block_.HavingCondition) block_.HavingCondition->Accumulate();
  };
  auto emit = [&] {
    if (block_.HavingCondition && !block_.HavingCondition->GetResult()) return;
    Project(scratch_.data(), noBlob);
  };
  if (groupColumns.empty()) {
    // The whole input is one group, which gives one row even when empty.
    init();
    for (std::size_t row = 0; row < kept_.size(); ++row) accumulate(row);
    emit();
    return;
  }
  // Groups in key order, each with its rows in input order; a row looks its group up among the
  // groups (few, usually) instead of being sorted among all rows.
  std::vector<int> keyColumns(groupColumns.size());
  std::iota(keyColumns.begin(), keyColumns.end(), 0);
  auto keyLess = [&](const TABSValueRow& a, const TABSValueRow& b) {
    return CompareRows(a, b, keyColumns) < 0;
  };
  std::map<TABSValueRow, std::vector<std::size_t>, decltype(keyLess)> groups(keyLess);
  TABSValueRow key;
  for (std::size_t row = 0; row < kept_.size(); ++row) {
    key.clear();
    for (int no : groupColumns) key.push_back(ReadColumn(kept_[row].data(), noBlob, no));
    auto found = groups.find(key);
    if (found == groups.end()) found = groups.emplace(key, std::vector<std::size_t>()).first;
    found->second.push_back(row);
  }
  for (const auto& [groupKey, rows] : groups) {
    init();
    for (std::size_t row : rows) accumulate(row);
    emit();
  }
}

void TBlockRunner::CheckOnApplicable(const JoinNode& node) const {
  if (node.source >= 0) return;
  CheckOnApplicable(*node.left);
  CheckOnApplicable(*node.right);
  if (!node.on) return;
  ForEachColumn(node.on->Root(), [&](const TABSExprNodeField& field) {
    const int no = layout_.Find(field.TableName, field.FieldName);
    for (std::size_t s = 0; no >= 0 && s < sources_.size(); ++s) {
      const Source& source = sources_[s];
      if (no < source.base || no >= source.base + static_cast<int>(source.fields.size())) continue;
      if (source.outer || std::find(node.sources.begin(), node.sources.end(),
                                    static_cast<int>(s)) != node.sources.end())
        return;
    }
    throw EABSException(20270, "ON condition for JOIN is not applicable");
  });
}

void TBlockRunner::CheckConditionsApplicable() const {
  for (const auto& node : from_) CheckOnApplicable(*node);
  if (!block_.SearchCondition) return;
  ForEachColumn(block_.SearchCondition->Root(), [&](const TABSExprNodeField& field) {
    if (layout_.Find(field.TableName, field.FieldName) < 0)
      throw EABSException(30144, "Search condition is not applicable");
  });
}

TABSQueryRows TBlockRunner::Run() {
  for (auto& ref : block_.FromTables) from_.push_back(AddReference(*ref));
  if (outer_) AddOuterSources();
  FinishSources();
  CheckConditionsApplicable();
  // USING and NATURAL pair the columns of the two sides of their joins.
  std::function<void(JoinNode&, TABSTableReference&)> pairJoins = [&](JoinNode& node,
                                                                      TABSTableReference& ref) {
    if (node.source >= 0) return;
    pairJoins(*node.left, *ref.LeftTable);
    pairJoins(*node.right, *ref.RightTable);
    std::vector<std::string> names = ref.UsingFields;
    if (ref.NaturalJoin)
      for (int s : node.right->sources)
        for (const TABSFieldDef& field : sources_[static_cast<std::size_t>(s)].fields)
          names.push_back(field.FName);
    auto findIn = [&](const std::vector<int>& side, const std::string& name) {
      for (int s : side) {
        const Source& source = sources_[static_cast<std::size_t>(s)];
        for (std::size_t i = 0; i < source.fields.size(); ++i)
          if (SameTextIgnoringCase(source.fields[i].FName, name))
            return source.base + static_cast<int>(i);
      }
      return -1;
    };
    for (const std::string& name : names) {
      const int left = findIn(node.left->sources, name);
      const int right = findIn(node.right->sources, name);
      if (left >= 0 && right >= 0)
        node.pairs.emplace_back(left, right);
      else if (!ref.NaturalJoin)
        throw EABSException(10331,
                            "Invalid field for join operation. Table name = '%s', FieldName = "
                            "'%s', i = %d, FieldExists = %d",
                            {"", name, static_cast<int>(node.pairs.size()), 0});
    }
  };
  for (std::size_t i = 0; i < from_.size(); ++i) pairJoins(*from_[i], *block_.FromTables[i]);
  PlanColumns();
  for (OutColumn& column : columns_)
    if (column.expr) BindSubqueries(column.expr->Root());
  if (block_.HavingCondition) BindSubqueries(block_.HavingCondition->Root());
  std::function<void(TABSTableReference&)> bindOn = [&](TABSTableReference& ref) {
    if (ref.SearchCondition) BindSubqueries(ref.SearchCondition->Root());
    if (ref.LeftTable) bindOn(*ref.LeftTable);
    if (ref.RightTable) bindOn(*ref.RightTable);
  };
  for (auto& ref : block_.FromTables) bindOn(*ref);
  const bool aggregated = Aggregated();
  ForEachInputRow([&](const std::uint8_t* buffer, const BlobFn& blob) {
    if (aggregated)
      kept_.emplace_back(buffer, buffer + scratch_.size());
    else
      Project(buffer, blob);
  });
  if (aggregated) Aggregate();
  if (block_.Distinct) RemoveDuplicateRows(rows_);
  if (!block_.OrderBySpecs.empty()) SortRows(rows_, ResolveSortKeys(rows_, block_.OrderBySpecs));
  if (block_.TopRowCount >= 0 || block_.FirstRowNo > 1)
    ApplyTop(rows_, block_.TopRowCount, block_.FirstRowNo);
  return std::move(rows_);
}

// The columns of each side that take part in a set operation.
std::pair<std::vector<int>, std::vector<int>> SetColumns(const TABSQueryExprNode& node,
                                                         const TABSQueryRows& left,
                                                         const TABSQueryRows& right) {
  std::vector<int> l, r;
  if (!node.Corresponding) {
    if (left.ColumnCount() != right.ColumnCount())
      throw EABSException(10338, "Error - different list lengths. L1 = %d, L2 = %d",
                          {left.ColumnCount(), right.ColumnCount()});
    for (int i = 0; i < left.ColumnCount(); ++i) {
      l.push_back(i);
      r.push_back(i);
    }
    return {l, r};
  }
  std::vector<std::string> names = node.CorrespondingFields;
  if (names.empty())
    for (const std::string& name : left.Names)
      if (std::any_of(right.Names.begin(), right.Names.end(),
                      [&](const std::string& n) { return SameTextIgnoringCase(n, name); }))
        names.push_back(name);
  auto find = [](const TABSQueryRows& rows, const std::string& name) {
    for (int i = 0; i < rows.ColumnCount(); ++i)
      if (SameTextIgnoringCase(rows.Names[static_cast<std::size_t>(i)], name)) return i;
    return -1;
  };
  for (const std::string& name : names) {
    const int a = find(left, name);
    const int b = find(right, name);
    if (a >= 0 && b >= 0) {
      l.push_back(a);
      r.push_back(b);
    }
  }
  if (l.empty())
    throw EABSException(10339, "Empty field list, item count = %d",
                        {static_cast<int>(names.size())});
  return {l, r};
}

TABSQueryRows Pick(TABSQueryRows rows, const std::vector<int>& columns) {
  TABSQueryRows picked;
  for (int c : columns)
    picked.AddColumn(rows.Names[static_cast<std::size_t>(c)],
                     rows.Defs[static_cast<std::size_t>(c)]);
  for (TABSValueRow& row : rows.Rows) {
    TABSValueRow out;
    for (int c : columns) out.push_back(std::move(row[static_cast<std::size_t>(c)]));
    picked.Rows.push_back(std::move(out));
  }
  return picked;
}

TABSQueryRows EvaluateNode(TABSDatabase& database, TABSQueryExprNode& node, const OuterRow* outer) {
  if (node.NodeType == qetSelect) return TBlockRunner(database, *node.SelectCommand, outer).Run();
  TABSQueryRows left = EvaluateNode(database, *node.Left, outer);
  TABSQueryRows right = EvaluateNode(database, *node.Right, outer);
  auto [l, r] = SetColumns(node, left, right);
  left = Pick(std::move(left), l);
  right = Pick(std::move(right), r);
  if (node.NodeType == qetUnion) {
    for (TABSValueRow& row : right.Rows) left.Rows.push_back(std::move(row));
    if (!node.All) RemoveDuplicateRows(left);
    return left;
  }
  // INTERSECT keeps the left rows that have an equal right row, EXCEPT those that have none.
  std::vector<int> all(static_cast<std::size_t>(left.ColumnCount()));
  std::iota(all.begin(), all.end(), 0);
  RemoveDuplicateRows(right);
  if (!node.All) RemoveDuplicateRows(left);
  const bool keepFound = node.NodeType == qetIntersect;
  std::vector<TABSValueRow> kept;
  for (TABSValueRow& row : left.Rows) {
    const bool found = std::binary_search(
        right.Rows.begin(), right.Rows.end(), row,
        [&](const TABSValueRow& a, const TABSValueRow& b) { return CompareRows(a, b, all) < 0; });
    if (found == keepFound) kept.push_back(std::move(row));
  }
  left.Rows = std::move(kept);
  return left;
}

// Every column of one table, nothing computed, grouped, made distinct or cut: the table itself
// can be the result.
bool CanBeLive(const TABSSQLUnion& query) {
  if (query.Root->NodeType != qetSelect || !query.OrderBySpecs.empty() || query.HasInto)
    return false;
  const TABSSQLSelect& block = *query.Root->SelectCommand;
  return block.AllFields && block.FromTables.size() == 1 &&
         block.FromTables[0]->TableType == attTable && block.FromTables[0]->Pseudonym.empty() &&
         block.FromTables[0]->DatabaseName.empty() && !block.Distinct && block.TopRowCount < 0 &&
         block.FirstRowNo < 0 && block.GroupByFields.empty() && !block.HavingCondition &&
         block.OrderBySpecs.empty();
}

TABSQueryRows EvaluateWithOuter(TABSDatabase& database, TABSSQLUnion& query,
                                const OuterRow* outer) {
  TABSQueryRows rows = EvaluateNode(database, *query.Root, outer);
  if (!query.OrderBySpecs.empty()) SortRows(rows, ResolveSortKeys(rows, query.OrderBySpecs));
  return rows;
}

}  // namespace

void BindSystemNodes(TABSDatabase& database, TABSExprNode* node, const std::int64_t* rowNumber) {
  if (node == nullptr) return;
  if (auto* system = dynamic_cast<TABSExprNodeSystem*>(node)) {
    if (system->Operator == doROWNUM) system->RowNumber = rowNumber;
    if (system->Operator == doLASTAUTOINC)
      system->LastAutoincValue = [&database, system] {
        // The table's data lives while a cursor holds it open.
        TABSLocalCursor cursor(database, system->TableName, false, true, system->TableInMemory);
        const TABSFieldDefs& fields = cursor.VisibleFieldDefs();
        for (std::size_t i = 0; i < fields.size(); ++i)
          if (SameTextIgnoringCase(fields[i].FName, system->FieldName))
            return cursor.TableData().LastAutoincValue(static_cast<int>(i), cursor.SessionID());
        throw EABSException(10323, "Cannot find field %s", {system->FieldName});
      };
  }
  for (auto& child : node->Children) BindSystemNodes(database, child.get(), rowNumber);
}

TABSQueryRows EvaluateQuery(TABSDatabase& database, TABSSQLUnion& query) {
  return EvaluateWithOuter(database, query, nullptr);
}

std::unique_ptr<TABSCursor> OpenRestrictedTable(TABSDatabase& database, const std::string& table,
                                                bool inMemory, const TABSExpression* where,
                                                bool readOnly) {
  return std::make_unique<TABSRestrictedTableCursor>(database, table, inMemory,
                                                     where ? where->Clone() : nullptr, readOnly);
}

TABSSelectResult RunSelect(TABSDatabase& database, TABSSQLUnion& query, bool requestLive) {
  if (TABSAOTree tree = BuildAOTree(database, query, requestLive); tree.Root) {
    if (query.HasInto && query.IntoImmediate) tree.Root->SetResultTable(query.IntoTable);
    tree.Root->Execute(true);
    const bool storedInto = tree.Root->ResultImmediate();
    return {tree.Root->GetResultCursor(), !tree.Live, storedInto};
  }
  if (requestLive && CanBeLive(query)) {
    const TABSSQLSelect& block = *query.Root->SelectCommand;
    return {OpenFromTable(database, *block.FromTables[0],
                          block.SearchCondition ? block.SearchCondition->Clone() : nullptr, false),
            false};
  }
  auto table = MaterializeRows(EvaluateQuery(database, query), database.DisableTempFiles);
  return {OpenResultCursor(std::move(table)), true};
}

}  // namespace estampo
