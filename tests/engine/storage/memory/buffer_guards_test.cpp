// Every kind of engine buffer carries the memory manager's guards, and a damaged guard is
// reported: by the operation that frees the buffer when it can throw, otherwise (destructors) by
// the next report of recorded damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/codec/compressed_blob_stream.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/memory/memory_table_data.h"
#include "engine/storage/memory/store_database_data.h"
#include "engine/storage/page/memory_page_manager.h"
#include "engine/storage/page/page.h"
#include "engine/storage/stream/memory_manager.h"

namespace estampo {
namespace {

int CodeOf(const std::function<void()>& action) { return testing::ErrorOf(action).first; }

// Overwrites the first byte of the tail guard of the block whose data starts at `data`.
void Overrun(const void* data) {
  auto* bytes = static_cast<std::uint8_t*>(const_cast<void*>(data));
  bytes[MemoryManager().GetMemoryBufferSize(data)] ^= 0xFF;
}

TABSFieldDefs NumberAndMemo() {
  return {MakeFieldDef("N", aftInteger), MakeFieldDef("M", aftMemo)};
}

// A memory table with one record holding a memo value; the cursor stands on it.
struct MemoTable {
  TABSMemoryDatabaseData store;
  TABSStoreTableData* table = nullptr;
  TABSTableCursor cursor;

  MemoTable() {
    cursor.TableName = "T";
    table = &store.CreateTable(cursor, NumberAndMemo(), {}, {});
    table->OpenTable(cursor);
    table->Format().SetFieldValue(cursor.RecordBuffer, 0, std::vector<std::uint8_t>(4, 7));
    table->SetBlobValue(cursor, 1, std::vector<std::uint8_t>(300, 'x'));
    EXPECT_TRUE(table->InsertRecord(cursor));
    // A record inserted and deleted again, so that the table's scratch buffers exist before
    // anything is measured; the cursor goes back to the memo's record.
    cursor.RecordBuffer = table->Format().NewMemoryBuffer();
    EXPECT_TRUE(table->InsertRecord(cursor));
    EXPECT_TRUE(table->DeleteRecord(cursor));
  }
  // The memory-manager block holding the stored memo of the cursor's record.
  void* MemoBlock() const {
    void* block = nullptr;
    std::memcpy(&block, table->Format().ReadFieldData(cursor.RecordBuffer, 1).data(), sizeof block);
    return block;
  }
};

TEST(BufferGuardsTest, DamageToEachKindOfBufferIsReported) {
  TABSMemoryManager& mm = MemoryManager();
  struct Case {
    const char* buffer;
    // Damages a guard and frees the buffer; answers the code the freeing operation raised.
    std::function<int()> damageAndFree;
    // Whether the freeing operation raises itself (else the damage is recorded for later).
    bool raisedAtOnce;
  };
  const std::vector<Case> cases = {
      {"a page's own buffer",
       [] {
         auto page = std::make_unique<TABSPage>();
         page->AllocPageBuffer(4096);
         Overrun(page->PageBuffer().data());
         page.reset();
         return 0;
       },
       false},
      {"a memory page store's page buffer",
       [] {
         auto store = std::make_unique<TABSMemoryPageManager>();
         TABSPage* page = store->AddPage(kSystemSessionID, 1);
         Overrun(page->PageBuffer().data());
         store->PutPage(page);
         store->ApplyChanges(kSystemSessionID);
         store.reset();
         return 0;
       },
       false},
      {"a cursor's record buffer",
       [] {
         MemoTable t;
         t.cursor.RecordBuffer.data()[t.cursor.RecordBuffer.capacity()] ^= 0xFF;
         t.table->CloseTable(t.cursor);
         t.cursor.RecordBuffer = {};
         return 0;
       },
       false},
      {"a blob value read whole",
       [] {
         MemoTable t;
         const TABSByteBuffer value = t.table->GetBlobValue(t.cursor, 1);
         EXPECT_EQ(value.size(), 300u);
         Overrun(value.data());
         return 0;
       },
       false},
      {"a value's stored bytes and the value decoded from them",
       [] {
         TABSBLOBDescriptor descriptor;
         descriptor.BlockSize = 100;
         descriptor.CompressionAlgorithm = acaZLIB;
         descriptor.CompressionMode = 1;
         const std::vector<std::uint8_t> value(250, 'v');
         const TABSByteBuffer stored = TABSCompressedBLOBStream::Encode(value, descriptor);
         const TABSByteBuffer decoded = TABSCompressedBLOBStream(stored, descriptor).ReadAll();
         EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), value.begin(), value.end()));
         Overrun(stored.data());
         Overrun(decoded.data());
         return 0;
       },
       false},
      {"a memory table's blob value, freed by a delete",
       [] {
         MemoTable t;
         void* block = t.MemoBlock();
         const std::int64_t blockSize = MemoryManager().GetMemoryBufferSize(block);
         Overrun(block);
         const std::int64_t before = MemoryManager().TotalMemAllocated();
         const int code = CodeOf([&] { t.table->DeleteRecord(t.cursor); });
         // The record went and its value was freed all the same.
         EXPECT_EQ(t.table->GetRecordCount(), 0);
         EXPECT_EQ(MemoryManager().TotalMemAllocated(), before - blockSize);
         t.table->CloseTable(t.cursor);
         return code;
       },
       true},
      {"a memory table's blob value, freed with the table",
       [] {
         MemoTable t;
         Overrun(t.MemoBlock());
         t.table->CloseTable(t.cursor);
         return CodeOf([&] { t.table->DeleteTable(false); });
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    ASSERT_FALSE(mm.HasRecordedDamage());
    const int raised = c.damageAndFree();
    EXPECT_EQ(raised, c.raisedAtOnce ? 30137 : 0);
    EXPECT_EQ(CodeOf([&] { mm.RaiseRecordedDamage(); }), c.raisedAtOnce ? 0 : 30137);
  }
}

}  // namespace
}  // namespace estampo
