// The rollback journal of a batch of page writes: a file beside the database (its name plus
// "-journal") holding what the batch is about to overwrite, so that a batch interrupted by a
// crash can be undone and every batch committed before it survives.
//
// Record 1 holds the header as it was (WriteChangesState 2), the file size, the header's State
// and the pages the committing session added (they are given back on rollback); each later
// record holds the raw bytes of one page as they were before the batch first wrote it. Every
// record carries its own CRC, and a record is made durable before the page it saves is
// overwritten, so a torn last record only ever describes a page that was not yet touched. The
// first record needs no flush of its own: it becomes durable with the first pages saved, before
// the header announces the batch, and until then the journal is stale whatever it holds. The
// journal's entry in its folder is made durable with that first flush too, or a crash could lose
// a journal the header already announces.
//
// A journal is honoured only while the database header still says WriteChangesState 1 with the
// same State; any other journal is stale.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/file/db_header.h"
#include "platform/shared_file.h"

namespace estampo {

struct BatchJournalContent {
  std::int32_t state = 0;
  std::uint64_t fileSize = 0;
  TABSDBHeader::Bytes header{};
  std::vector<std::int32_t> addedPages;
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> pages;
};

std::string BatchJournalFileName(const std::string& databaseFileName);

// Writes the journal of one batch as it goes.
class BatchJournalWriter {
 public:
  // Creates the journal with its first record, durable with the next SavePages. Throws
  // EABSException.
  void Start(const std::string& path, const BatchJournalContent& first, std::size_t pageSize);
  // Appends the before-images of pages not saved yet; everything written so far (the first
  // record included) is durable on return.
  void SavePages(const std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>>& pages);
  bool IsSaved(std::int32_t pageNo) const { return saved_.count(pageNo) > 0; }
  bool Active() const { return file_.IsOpen(); }
  // Closes and deletes the journal (the batch is complete).
  void Finish();
  // Closes the journal but keeps it on disk (the batch failed half way).
  void Abandon() { file_.Close(); }

 private:
  void Append(const std::vector<std::uint8_t>& record);
  void Flush();

  SharedFile file_;
  std::string path_;
  std::uint64_t end_ = 0;
  bool unflushed_ = false;
  bool entryDurable_ = false;
  std::size_t pageSize_ = 0;
  std::set<std::int32_t> saved_;
};

// The journal's valid records, or nothing when there is no journal or its first record is
// damaged.
std::optional<BatchJournalContent> ReadBatchJournal(const std::string& path, std::size_t pageSize);

}  // namespace estampo
