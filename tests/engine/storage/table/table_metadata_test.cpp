#include "engine/storage/table/table_metadata.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"

namespace estampo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes I32(std::int32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
Bytes I64(std::int64_t v) { return Cat({I32(std::int32_t(v)), I32(std::int32_t(v >> 32))}); }

// A table "T": field ID (integer, object 5), a memo M compressed with zlib mode 6, a primary
// index PK on ID, a not-null constraint on ID and a unique constraint through PK.
TABSTableMetadata Fixture() {
  TABSTableMetadata m;
  TABSFieldDef id = MakeFieldDef("ID", aftInteger);
  id.FObjectID = 5;
  TABSFieldDef memo = MakeFieldDef("M", aftMemo);
  memo.FObjectID = 11;
  memo.FBLOBCompressionAlgorithm = acaZLIB;
  memo.FBLOBCompressionMode = 6;
  m.FFieldDefs = {id, memo};

  TABSIndexDef pk;
  pk.FName = "PK";
  pk.FObjectID = 6;
  pk.FUnique = pk.FPrimary = true;
  pk.FRootPageNo = 7;
  pk.FColumns = {{"ID", false, true, 0}};
  m.FIndexDefs = {pk};

  TABSConstraintDef notNull;
  notNull.FConstraintType = ctNotNull;
  notNull.FName = "NN";
  notNull.FObjectID = 8;
  notNull.FTableObjectID = 9;
  notNull.FColumnObjectID = 5;
  notNull.FTableName = "T";
  notNull.FColumnName = "ID";
  TABSConstraintDef unique;
  unique.FConstraintType = ctUnique;
  unique.FName = "U";
  unique.FObjectID = 10;
  unique.FTableObjectID = 9;
  unique.FIndexObjectID = 6;
  unique.FTableName = "T";
  unique.FIndexName = "PK";
  unique.FColumns = {{5, "ID"}};
  m.FConstraintDefs = {notNull, unique};
  m.FRecordPageIndexRoot = 3;
  m.FBlobPageIndexRoot = 4;
  return m;
}

Bytes AutoincDefaults() { return Cat({I64(1), I64(0), I64(0), I64(0x7FFFFFFFFFFFFFFF), {0}}); }

const Bytes kFixtureBytes = Cat({
    I32(2),  // fields
    {2, 'I', 'D'},
    I32(5),
    {7, 7},
    I32(0),  // ID: bftSignedInt32, aftInteger, size 0
    AutoincDefaults(),
    {0, 1},  // default: bftUnknown, null
    {1, 'M'},
    I32(11),
    {19, 33},
    I32(0),  // M: bftClob, aftMemo
    {1, 6},
    I32(102400),  // zlib, mode 6, block size
    AutoincDefaults(),
    {0, 1},  //
    I32(1),  // indexes
    {2, 'P', 'K'},
    I32(6),
    {0, 1, 1},
    I32(1),
    I32(7),  // btree, unique, primary, 1 column, root
    {2, 'I', 'D'},
    {0, 1},
    I32(0),  // ascending, case-insensitive, max size
    I32(2),  // constraints
    {3},
    {2, 'N', 'N'},
    I32(8),
    I32(-1),
    I32(9),
    I32(5),  // not null: schema, table, column
    {1, 0},
    {2, 1, 'T'},
    {3, 2, 'I', 'D'},  // "", "T", "ID"
    {2},
    {1, 'U'},
    I32(10),
    I32(-1),
    I32(9),
    I32(6),  // unique: schema, table, index
    I32(1),
    {0},
    I32(2),
    {1, 'T'},
    I32(3),
    {2, 'P', 'K'},
    I32(1),
    I32(5),
    I32(3),
    {2, 'I', 'D'},  // one column
    I32(3),
    I32(4),  // page index roots
});

TEST(TableMetadata, FixtureIsWrittenByteForByte) {
  EXPECT_EQ(WriteTableMetadata(Fixture()), kFixtureBytes);
}

TEST(TableMetadata, FixtureReadsBack) { EXPECT_EQ(ReadTableMetadata(kFixtureBytes), Fixture()); }

TEST(TableMetadata, RichDefinitionsRoundTripThroughTheCompressedFile) {
  TABSTableMetadata m;
  int objectId = 100;
  for (int type = aftChar; type < aftGuid; ++type) {
    TABSFieldDef f = MakeFieldDef("F\xC3\xA9" + std::to_string(type),
                                  static_cast<TABSAdvancedFieldType>(type), type % 7 + 1);
    f.FObjectID = objectId++;
    f.FAutoincIncrement = -type;
    f.FAutoincInitialValue = std::int64_t{1} << 40;
    f.FAutoincMinValue = -(std::int64_t{1} << 62);
    f.FAutoincMaxValue = type;
    f.FAutoincCycled = type % 2 == 0;
    if (IsBlobType(f.FBaseFieldType)) {
      f.FBLOBCompressionAlgorithm = static_cast<TABSCompressionAlgorithm>(type % 4);
      f.FBLOBCompressionMode = 9;
      f.FBLOBBlockSize = 4096 + type;
    }
    if (type % 3 == 0) f.FDefaultValue = {f.FBaseFieldType, false, Bytes(type, std::uint8_t(type))};
    m.FFieldDefs.push_back(f);
  }
  TABSIndexDef index;
  index.FName = std::string(255, 'x');
  index.FColumns = {{"A", true, false, 20}, {"\xE2\x82\xAC", false, true, 255}};
  m.FIndexDefs = {index, TABSIndexDef{}};
  TABSConstraintDef check;
  check.FConstraintType = ctCheck;
  check.FName = AutoConstraintName(ctCheck, "T", "A", [](const std::string&) { return false; });
  check.FMinValue = {bftSignedInt32, false, I32(-5)};
  check.FMaxValue = {bftSignedInt32, true, {}};
  check.FSchemaName = std::string(254, 's');
  TABSConstraintDef pk;
  pk.FConstraintType = ctPK;
  pk.FColumns = {{1, "A"}, {2, std::string(255, 'b')}};
  m.FConstraintDefs = {check, pk};
  m.FRecordPageIndexRoot = 0x12345678;

  const Bytes stream = WriteTableMetadata(m);
  const auto packed = CompressBuffer(kMetadataCompressionAlgorithm, kMetadataCompressionMode,
                                     stream.data(), stream.size());
  ASSERT_TRUE(packed);
  std::string error;
  const auto unpacked = DecompressBuffer(kMetadataCompressionAlgorithm, packed->data(),
                                         packed->size(), stream.size(), error);
  ASSERT_TRUE(unpacked) << error;
  EXPECT_EQ(ReadTableMetadata(*unpacked), m);
}

int NativeError(const std::function<void()>& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const EABSException& e) {
    if (message) *message = e.what();
    return e.NativeError();
  }
  return 0;
}

// Holds a stream in the last bytes of a readable page followed by a page that cannot be read,
// so that reading one byte past its end stops the test in every build type, sanitizers or not.
class GuardedStream {
 public:
  GuardedStream() {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* area =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::runtime_error("mmap failed");
    area_ = static_cast<std::uint8_t*>(area);
    if (mprotect(area_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  }
  ~GuardedStream() { munmap(area_, 2 * page_); }
  GuardedStream(const GuardedStream&) = delete;
  GuardedStream& operator=(const GuardedStream&) = delete;

  std::span<const std::uint8_t> Place(const Bytes& bytes) {
    if (bytes.size() > page_) throw std::runtime_error("stream larger than a page");
    std::uint8_t* start = area_ + page_ - bytes.size();
    std::copy(bytes.begin(), bytes.end(), start);
    return {start, bytes.size()};
  }

 private:
  std::size_t page_ = 0;
  std::uint8_t* area_ = nullptr;
};

TEST(TableMetadata, EveryTruncationIsReportedAsCorruption) {
  GuardedStream guarded;
  for (std::size_t size = 0; size < kFixtureBytes.size(); ++size) {
    const Bytes cut(kFixtureBytes.begin(), kFixtureBytes.begin() + size);
    EXPECT_EQ(NativeError([&] { ReadTableMetadata(guarded.Place(cut)); }), 20189)
        << "size " << size;
  }
}

TEST(TableMetadata, DamagedFieldsAreReportedNotFollowed) {
  // Offsets into the fixture: field count, the ID field's base type, the M field's name length,
  // the index's column count, the first constraint's type, the not-null table name's inner
  // length byte, the unique constraint's outer index-name length.
  struct Case {
    std::size_t offset;
    Bytes bytes;
    int code;
    const char* message;
  };
  const std::size_t fieldsEnd = 4 + 48 + 53;
  const std::size_t constraintAt = fieldsEnd + 31 + 4;
  const Case cases[] = {
      {0, I32(0x7FFFFFFF), 20189, nullptr},
      {0, I32(-1), 20189, nullptr},
      {11, {200}, 20189, nullptr},
      {4 + 48, {250}, 20189, nullptr},
      {fieldsEnd + 4 + 10, I32(-3), 20189, nullptr},
      {constraintAt, {1}, 10184, "Not implemented yet - Native error: 10184"},
      {constraintAt, {7}, 10183, "Unknown Constraint Type: '7' - Native error: 10183"},
      {constraintAt + 20 + 2 + 1, {2}, 20189, nullptr},
  };
  for (const Case& c : cases) {
    Bytes damaged = kFixtureBytes;
    std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + c.offset);
    std::string message;
    EXPECT_EQ(NativeError([&] { ReadTableMetadata(damaged); }, &message), c.code)
        << "offset " << c.offset;
    if (c.message) {
      EXPECT_EQ(message, c.message);
    }
  }
}

// Random damage anywhere in the stream either still reads or raises one of the reader's own
// errors; a read past the end of the stream hits the guard page.
TEST(TableMetadata, RandomDamageNeverReadsOutsideTheStream) {
  GuardedStream guarded;
  std::mt19937 rng(12345);
  int read = 0, refused = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = kFixtureBytes;
    const int flips = 1 + int(rng() % 4);
    for (int i = 0; i < flips; ++i) damaged[rng() % damaged.size()] = std::uint8_t(rng());
    const int code = NativeError([&] { ReadTableMetadata(guarded.Place(damaged)); });
    EXPECT_TRUE(code == 0 || code == 20189 || code == 10183 || code == 10184)
        << "round " << round << ": error " << code;
    ++(code == 0 ? read : refused);
  }
  // Damaged lengths and counts are refused, damaged names and numbers still read.
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0);
}

TEST(TableMetadata, NamesThatDoNotFitTheirLengthFieldAreRefused) {
  TABSTableMetadata m;
  m.FFieldDefs = {MakeFieldDef(std::string(256, 'n'), aftInteger)};
  EXPECT_EQ(NativeError([&] { WriteTableMetadata(m); }), 10185);
  TABSConstraintDef notNull;
  notNull.FColumnName = std::string(255, 'c');  // length + 1 must fit one byte
  m = {};
  m.FConstraintDefs = {notNull};
  EXPECT_EQ(NativeError([&] { WriteTableMetadata(m); }), 10185);
  m.FConstraintDefs[0].FConstraintType = ctFK;
  EXPECT_EQ(NativeError([&] { WriteTableMetadata(m); }), 10184);
}

TEST(TableMetadata, AutomaticConstraintNamesAvoidTakenOnes) {
  EXPECT_EQ(AutoConstraintName(ctNotNull, "T", "C", [](const std::string&) { return false; }),
            "$C_NotNull$T$C");
  int asked = 0;
  const std::string name = AutoConstraintName(ctCheck, "T", "C", [&](const std::string& n) {
    ++asked;
    return n == "$C_Check$T$C" || asked < 3;
  });
  EXPECT_EQ(asked, 3);
  ASSERT_GT(name.size(), std::string("$C_Check$T$C").size());
  EXPECT_EQ(name.rfind("$C_Check$T$C", 0), 0u);
  EXPECT_LT(std::stoul(name.substr(12)), 65535u);
}

}  // namespace
}  // namespace estampo
