// The nodes of an expression tree. A node owns its children and its own value object, which
// evaluation overwrites in place. The node classes carry what the parser found (operator,
// names, constants, flags); binding to record buffers and evaluation build on them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/sql/abs_variant.h"
#include "engine/sql/record_binding.h"

namespace estampo {

class TABSSQLUnion;
struct TABSSelectListItem;
struct TABSGroupByField;

enum TABSDataOperator : std::uint8_t {
  doUNDEFINED,
  doEQ,
  doNE,
  doGT,
  doLT,
  doGE,
  doLE,
  doNOT,
  doAND,
  doOR,
  doIN,
  doNOTIN,
  doEXISTS,
  doBETWEEN,
  doNOTBETWEEN,
  doLIKE,
  doNOTLIKE,
  doISNULL,
  doISNOTNULL,
  doTRUE,
  doFALSE,
  doADD,
  doSUB,
  doMUL,
  doDIV,
  doCONCAT,
  doUPPER,
  doLOWER,
  doTRIM,
  doLTRIM,
  doRTRIM,
  doLENGTH,
  doPOS,
  doSUBSTRING,
  doSUM,
  doAVG,
  doMIN,
  doMAX,
  doCOUNT,
  doCOUNTALL,
  doSYSDATE,
  doCURRENT_DATE,
  doCURRENT_TIME,
  doTODATE,
  doTOSTRING,
  doEXTRACT,
  doCAST,
  doLASTAUTOINC,
  doMIMETOBIN,
  doROWNUM,
  doABS,
  doACOS,
  doASIN,
  doATAN,
  doCEIL,
  doCOS,
  doEXP,
  doFLOOR,
  doLOG,
  doPOWER,
  doRAND,
  doROUND,
  doSIGN,
  doSIN,
  doSQR,
  doSQRT
};

// "EQ", "ADD", ... (the operator's name without the prefix).
const char* DataOperatorName(TABSDataOperator op);

enum TABSQuantifier : std::uint8_t { qUNDEFINED, qALL, qANY };
enum TABSDateTimeExtractField : std::uint8_t {
  dtefYear,
  dtefMonth,
  dtefDay,
  dtefHour,
  dtefMinute,
  dtefSecond
};

class TABSExprNode {
 public:
  explicit TABSExprNode(TABSDataOperator op) : Operator(op) {}
  virtual ~TABSExprNode() = default;
  TABSExprNode(const TABSExprNode&) = delete;
  TABSExprNode& operator=(const TABSExprNode&) = delete;

  // A deep copy (children and subqueries included); nothing bound is copied.
  virtual std::unique_ptr<TABSExprNode> Clone() const;
  // A compact text of the tree, e.g. "EQ(FIELD(t.a),CONST(bftSignedInt32:1))".
  virtual std::string Describe() const;
  // Replaces references to select-list aliases by copies of the items they name.
  virtual void ReplacePseudonyms(const std::vector<TABSSelectListItem>& selectList);

  // Evaluates the node against the bound record and returns its own value object, which the
  // next evaluation overwrites.
  virtual const TABSVariant& GetDataValue();
  // Points column references at `buffer`, laid out as `layout` says ("Field '%s' not found",
  // 30115, for a column the layout lacks). The buffer is read in place at each evaluation.
  virtual void AssignCursorBuffer(const TABSRecordLayout& layout, const unsigned char* buffer);
  // The type of the node's values.
  virtual TABSAdvancedFieldType GetDataType() const;
  // Aggregates: Init clears the accumulators, Accumulate adds the current row.
  virtual bool IsAggregated() const;
  // The node is COUNT(*) alone, which a table's record count can answer without a scan.
  virtual bool IsAggregatedCountAll() const { return false; }
  virtual void SetCountAll(std::int64_t recordCount);
  virtual void Init();
  virtual void Accumulate();
  // Every column outside an aggregate is one of `groupByFields` (by name, ignoring case).
  virtual bool CanBeUsedInGroupBy(const std::vector<TABSGroupByField>& groupByFields) const;

  TABSExprNode* AddChild(std::unique_ptr<TABSExprNode> child) {
    Children.push_back(std::move(child));
    return Children.back().get();
  }

  bool InMemory = false;
  std::vector<std::unique_ptr<TABSExprNode>> Children;
  TABSDataOperator Operator;
  TABSVariant Value;
  bool FCaseInsensitive = false;
  bool FPartialKey = false;

 protected:
  // Copies the base fields and clones the children into `copy`.
  void CopyBaseTo(TABSExprNode& copy) const;
  std::string DescribeChildren() const;
};

// A literal or a parameter value, held in Value (converted once, at parse time).
class TABSExprNodeConst : public TABSExprNode {
 public:
  TABSExprNodeConst() : TABSExprNode(doUNDEFINED) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
  std::string Describe() const override;
  const TABSVariant& GetDataValue() override { return Value; }
  TABSAdvancedFieldType GetDataType() const override;
  // Set for parameters: the parameter's name.
  std::string ParamName;
};

// A column reference: [TableName .] FieldName.
class TABSExprNodeField : public TABSExprNode {
 public:
  TABSExprNodeField() : TABSExprNode(doUNDEFINED) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
  std::string Describe() const override;
  const TABSVariant& GetDataValue() override;
  void AssignCursorBuffer(const TABSRecordLayout& layout, const unsigned char* buffer) override;
  TABSAdvancedFieldType GetDataType() const override;
  bool CanBeUsedInGroupBy(const std::vector<TABSGroupByField>& groupByFields) const override;
  // Binds the column to the current row of an enclosing query (a correlated subquery's reference
  // to it): later bindings to the subquery's own rows leave it there, copies keep it, and it is
  // a constant for grouping and index scans.
  void BindOuter(const TABSRecordLayout& layout, const unsigned char* buffer);
  bool IsOuter() const { return FOuter; }
  std::string TableName;
  std::string FieldName;

 private:
  const unsigned char* FBuffer = nullptr;
  TABSBoundColumn FColumn;
  bool FOuter = false;
};

class TABSExprNodeComparison : public TABSExprNode {
 public:
  explicit TABSExprNodeComparison(TABSDataOperator op) : TABSExprNode(op) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
  std::string Describe() const override;
  const TABSVariant& GetDataValue() override;
  // Also turns a UTF-16 text constant compared with an 8-bit text column into 8-bit text.
  void AssignCursorBuffer(const TABSRecordLayout& layout, const unsigned char* buffer) override;
  TABSAdvancedFieldType GetDataType() const override { return aftBoolean; }
  TABSQuantifier Quantifier = qUNDEFINED;
  bool F3ValueLogic = true;

 private:
  // value op ALL | ANY ( subquery ): the subquery is the second child.
  const TABSVariant& QuantifiedValue();
};

class TABSExprNodeBoolean : public TABSExprNode {
 public:
  explicit TABSExprNodeBoolean(TABSDataOperator op) : TABSExprNode(op) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
  std::string Describe() const override;
  const TABSVariant& GetDataValue() override;
  TABSAdvancedFieldType GetDataType() const override { return aftBoolean; }
  std::string EscapeStr;

 private:
  bool Like(const TABSVariant& value, const TABSVariant& pattern) const;
};

// Generic operator and function nodes whose only state is their operator and children.
class TABSExprNodeArithmetic : public TABSExprNode {
 public:
  using TABSExprNode::TABSExprNode;
  std::unique_ptr<TABSExprNode> Clone() const override;
  const TABSVariant& GetDataValue() override;
  TABSAdvancedFieldType GetDataType() const override;
};

class TABSExprNodeStringFunction : public TABSExprNode {
 public:
  using TABSExprNode::TABSExprNode;
  std::unique_ptr<TABSExprNode> Clone() const override;
  const TABSVariant& GetDataValue() override;
  TABSAdvancedFieldType GetDataType() const override;
};

class TABSExprNodeAggregated : public TABSExprNode {
 public:
  using TABSExprNode::TABSExprNode;
  std::unique_ptr<TABSExprNode> Clone() const override;
  std::string Describe() const override;
  const TABSVariant& GetDataValue() override;
  TABSAdvancedFieldType GetDataType() const override;
  bool IsAggregated() const override { return true; }
  bool IsAggregatedCountAll() const override { return Operator == doCOUNTALL; }
  void SetCountAll(std::int64_t recordCount) override { FCount = recordCount; }
  bool CanBeUsedInGroupBy(const std::vector<TABSGroupByField>&) const override { return true; }
  void Init() override;
  void Accumulate() override;
  bool Distinct = false;

 private:
  std::int64_t FCount = 0;
  long double FSum = 0;
  std::int64_t FIntegerSum = 0;
  TABSVariant FBest;
  std::vector<TABSVariant> FSeen;
};

class TABSExprNodeDateFunction : public TABSExprNode {
 public:
  using TABSExprNode::TABSExprNode;
  std::unique_ptr<TABSExprNode> Clone() const override;
  const TABSVariant& GetDataValue() override;
  TABSAdvancedFieldType GetDataType() const override;
  TABSDateTimeExtractField ExtractField = dtefYear;
};

class TABSExprNodeCast : public TABSExprNode {
 public:
  TABSExprNodeCast() : TABSExprNode(doCAST) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
  std::string Describe() const override;
  const TABSVariant& GetDataValue() override;
  TABSAdvancedFieldType GetDataType() const override { return TargetType; }
  TABSAdvancedFieldType TargetType = aftUnknown;
  int TargetSize = 0;
};

// CASE and COALESCE. Children: for a simple CASE the tested value first; then WHEN/THEN pairs;
// then the ELSE result when HasElse. COALESCE keeps its arguments as children.
class TABSExprNodeCase : public TABSExprNode {
 public:
  TABSExprNodeCase() : TABSExprNode(doUNDEFINED) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
  std::string Describe() const override;
  const TABSVariant& GetDataValue() override;
  TABSAdvancedFieldType GetDataType() const override;
  bool IsCoalesce = false;
  bool IsSimple = false;
  bool HasElse = false;
};

// LASTAUTOINC (table, column) and ROWNUM.
class TABSExprNodeSystem : public TABSExprNode {
 public:
  using TABSExprNode::TABSExprNode;
  std::unique_ptr<TABSExprNode> Clone() const override;
  std::string Describe() const override;
  const TABSVariant& GetDataValue() override;
  TABSAdvancedFieldType GetDataType() const override;
  // The number of the current row, kept by whoever runs the statement (ROWNUM).
  const std::int64_t* RowNumber = nullptr;
  // The last autoincrement value of TableName.FieldName, given by the running statement.
  std::function<std::int64_t()> LastAutoincValue;
  std::string TableName;
  std::string FieldName;
  bool TableInMemory = false;
};

class TABSExprNodeBlob : public TABSExprNode {
 public:
  TABSExprNodeBlob() : TABSExprNode(doMIMETOBIN) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
  const TABSVariant& GetDataValue() override;
  TABSAdvancedFieldType GetDataType() const override { return aftBlob; }
};

// A subquery: scalar (doUNDEFINED), IN / NOT IN, EXISTS, or the right side of a quantified
// comparison. Owns its query expression.
class TABSExprNodeSubquery : public TABSExprNode {
 public:
  explicit TABSExprNodeSubquery(TABSDataOperator op) : TABSExprNode(op) {}
  std::unique_ptr<TABSExprNode> Clone() const override;
  std::string Describe() const override;
  const TABSVariant& GetDataValue() override;
  // Remembers the row the expression is bound to: the enclosing query's row, whose columns a
  // correlated subquery reads.
  void AssignCursorBuffer(const TABSRecordLayout& layout, const unsigned char* buffer) override;
  const TABSRecordLayout* OuterLayout() const { return FOuterLayout; }
  const unsigned char* OuterBuffer() const { return FOuterBuffer; }
  // Shared by copies of the node (alias replacement copies select-list items).
  std::shared_ptr<TABSSQLUnion> SubQuery;

  // The result of the subquery for the current outer row.
  struct TResult {
    int ColumnCount = 0;
    std::vector<std::vector<TABSVariant>> Rows;
  };
  // Set by the statement that runs the subquery; copies of the node do not share it.
  std::function<const TResult&()> Runner;
  // Raises 10420 while no statement runs the subquery.
  const TResult& Result();

 private:
  const TABSRecordLayout* FOuterLayout = nullptr;
  const unsigned char* FOuterBuffer = nullptr;
};

// Whether the tree below `node` (may be null) holds a subquery.
bool HasSubquery(const TABSExprNode* node);

}  // namespace estampo
