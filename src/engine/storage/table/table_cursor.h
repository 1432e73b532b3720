// TABSTableCursor: what a table operation needs from the cursor calling it: the table name, the
// session, how the table is opened, the record buffer (memory layout) and the position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/blob/blob_reference.h"
#include "engine/storage/stream/memory_allocator.h"

namespace estampo {

struct TABSTableCursor {
  std::string TableName;
  int SessionID = 1;
  bool Exclusive = false;
  // Inside a transaction a record change waits for the session's Commit; outside one (and
  // outside a batch) it is applied at once.
  bool InTransaction = false;
  bool InBatch = false;
  // Temporary tables made for this cursor keep everything in memory.
  bool DisableTempFiles = false;
  // The object ID of the index that orders the cursor; -1 for the natural order of record IDs.
  std::int32_t IndexID = -1;
  // The current record in memory layout, a memory-manager block like every engine buffer.
  TABSByteBuffer RecordBuffer;
  TABSPageItemID CurrentRecordID;
  // Before the first record / after the last one: the next step goes to the first / last.
  bool Bof = true;
  bool Eof = true;
};

}  // namespace estampo
