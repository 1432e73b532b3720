/*
 * Default blob streams for stores that work on whole values. A stream is filled from GetBlobValue,
 * and it is written back whole through SetBlobValue only when it was changed.
 */
#include "engine/storage/table/table_data_interface.h"

#include "engine/storage/stream/temporary_stream.h"

namespace estampo {

std::unique_ptr<TABSStream> TABSTableData::InternalCreateBlobStream(TABSTableCursor& cursor,
                                                                    bool toInsert, int fieldNo,
                                                                    TABSBLOBOpenMode openMode) {
  auto stream = std::make_unique<TABSTemporaryStream>(false);
  if (!toInsert && openMode != bomWrite) {
    const TABSByteBuffer value = GetBlobValue(cursor, fieldNo);
    stream->Write(value.data(), static_cast<std::int64_t>(value.size()));
    stream->SetPosition(0);
    // The fill itself is not counted as a change, so WriteBLOBFieldToRecordBuffer skips a stream
    // that was only read.
    stream->ClearModified();
  }
  return stream;
}

void TABSTableData::WriteBLOBFieldToRecordBuffer(TABSTableCursor& cursor, int fieldNo,
                                                 TABSStream& blobStream) {
  auto* stream = dynamic_cast<TABSTemporaryStream*>(&blobStream);
  // A stream of another type has no modified flag, so it is copied back every time.
  if (stream != nullptr && !stream->Modified()) return;
  TABSByteBuffer value(static_cast<std::size_t>(blobStream.Size()));
  blobStream.SetPosition(0);
  blobStream.Read(value.data(), static_cast<std::int64_t>(value.size()));
  SetBlobValue(cursor, fieldNo, value);
}

}  // namespace estampo
