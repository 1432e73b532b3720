/*
 * Writes and reads the rollback journal as a run of framed records, each a 32-bit length, the
 * body, and a CRC-32 of the body. BatchJournalWriter::Start creates the file and appends the first
 * record. SavePages appends the before-image of each page not yet saved and then flushes. Finish
 * closes and deletes the file. Each write, flush and folder sync first asks InjectedFileFault, and
 * a nonzero answer is handled like a system error. ReadBatchJournal reads the same layout back and
 * stops at the first record that is torn or the wrong size.
 */
#include "engine/storage/file/batch_journal.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "engine/base/abs_exception.h"
#include "engine/base/little_endian.h"
#include "engine/storage/codec/crc32.h"
#include "engine/storage/file/file_faults.h"

namespace estampo {
namespace {

// The first record's body must start with these four bytes, or ReadBatchJournal treats the whole
// journal as absent.
constexpr char kMagic[4] = {'A', 'B', 'S', 'J'};
constexpr int kJournalError = 10483;

// Appends `value` as sizeof(T) little-endian bytes; Put<std::uint32_t>(out, 5) appends 05 00 00
// 00.
template <class T>
void Put(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t bytes[sizeof(T)];
  StoreLE(bytes, value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

// A record: its length (u32), its bytes, and the CRC of those bytes.
std::vector<std::uint8_t> Frame(const std::vector<std::uint8_t>& body) {
  // A framed record is 8 bytes longer than its body: a 4096-byte page saved with its 4-byte number
  // gives a 4100-byte body and a 4108-byte record.
  std::vector<std::uint8_t> record;
  Put<std::uint32_t>(record, static_cast<std::uint32_t>(body.size()));
  record.insert(record.end(), body.begin(), body.end());
  // The CRC covers only the body; the reader checks the length against the file's size before it
  // trusts the CRC.
  Put<std::uint32_t>(record, ABSCrc32(body.data(), body.size()));
  return record;
}

[[noreturn]] void Fail(const std::string& path, int error) {
  throw EABSException(kJournalError, "Cannot write journal file '%s'. ErrorMessage: %s",
                      {path, SystemErrorMessage(error)});
}

// Makes the journal's entry in its folder durable; an injected fault is returned in place of doing
// the sync.
int SyncEntry(const std::string& path) {
  const int error = InjectedFileFault({FileOperation::kSyncFolder, path});
  return error != 0 ? error : SyncFolderEntry(path);
}

}  // namespace

std::string BatchJournalFileName(const std::string& databaseFileName) {
  return databaseFileName + "-journal";
}

void BatchJournalWriter::Start(const std::string& path, const BatchJournalContent& first,
                               std::size_t pageSize) {
  // Resets all per-batch state so one writer can serve batch after batch; records are written from
  // offset 0.
  path_ = path;
  pageSize_ = pageSize;
  saved_.clear();
  end_ = 0;
  unflushed_ = false;
  entryDurable_ = false;
  if (const int error = file_.Create(path)) Fail(path, error);
  // Body layout: magic (4), state (i32), fileSize (u64), the header bytes, the count of added
  // pages (u32), then one i32 per added page; ReadBatchJournal reads it at the same offsets.
  std::vector<std::uint8_t> body(kMagic, kMagic + 4);
  Put<std::int32_t>(body, first.state);
  Put<std::uint64_t>(body, first.fileSize);
  body.insert(body.end(), first.header.begin(), first.header.end());
  Put<std::uint32_t>(body, static_cast<std::uint32_t>(first.addedPages.size()));
  for (const std::int32_t pageNo : first.addedPages) Put<std::int32_t>(body, pageNo);
  // Not flushed here: it becomes durable with the first SavePages.
  Append(Frame(body));
}

void BatchJournalWriter::Flush() {
  int error = InjectedFileFault({FileOperation::kFlush, path_});
  if (error == 0) error = file_.Flush();
  // The folder entry is synced only until one flush has succeeded; a failure throws before
  // entryDurable_ is set, so the next flush tries the sync again.
  if (error == 0 && !entryDurable_) error = SyncEntry(path_);
  if (error != 0) Fail(path_, error);
  unflushed_ = false;
  entryDurable_ = true;
}

void BatchJournalWriter::Append(const std::vector<std::uint8_t>& record) {
  int error = InjectedFileFault({FileOperation::kWrite, path_, record.data(), record.size(), end_});
  if (error == 0) error = file_.WriteAt(record.data(), record.size(), end_);
  if (error != 0) Fail(path_, error);
  // end_ moves only after a successful write, so each record lands right after the last one
  // written.
  end_ += record.size();
  unflushed_ = true;
}

void BatchJournalWriter::SavePages(
    const std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>>& pages) {
  for (const auto& [pageNo, image] : pages) {
    // A page already saved in this batch (or earlier in this call) is skipped, so the journal
    // keeps the image from before the batch first wrote it, not the batch's own data.
    if (!saved_.insert(pageNo).second) continue;
    std::vector<std::uint8_t> body;
    Put<std::int32_t>(body, pageNo);
    body.insert(body.end(), image.begin(), image.end());
    Append(Frame(body));
  }
  // Flushes whenever something is pending, the first record included; with nothing new appended no
  // flush happens.
  if (unflushed_) Flush();
}

void BatchJournalWriter::Finish() {
  // Closed before the unlink; the unlink's result is not checked.
  file_.Close();
  ::unlink(path_.c_str());
  saved_.clear();
}

std::optional<BatchJournalContent> ReadBatchJournal(const std::string& path, std::size_t pageSize) {
  std::ifstream in(path, std::ios::binary);
  // No readable file means no journal.
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  std::size_t at = 0;
  // The next intact record's body, or nothing at the end or at a torn record.
  auto nextRecord = [&]() -> std::optional<std::vector<std::uint8_t>> {
    // A record needs 8 + length bytes from `at`: at 0 with length 10 the file must hold at least
    // 18 bytes, or the record counts as torn.
    if (at + 4 > bytes.size()) return std::nullopt;
    const std::uint32_t length = LoadLE<std::uint32_t>(&bytes[at]);
    if (length > bytes.size() || at + 8 + length > bytes.size()) return std::nullopt;
    std::vector<std::uint8_t> body(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    if (ABSCrc32(body.data(), body.size()) != LoadLE<std::uint32_t>(&bytes[at + 4 + length])) {
      return std::nullopt;
    }
    at += 8 + length;
    return body;
  };
  const auto first = nextRecord();
  // The fixed part of the first record, before the added page numbers.
  constexpr std::size_t kFixed = 4 + 4 + 8 + kDBHeaderSize + 4;
  if (!first || first->size() < kFixed || !std::equal(kMagic, kMagic + 4, first->begin())) {
    return std::nullopt;
  }
  BatchJournalContent content;
  const std::uint8_t* b = first->data();
  content.state = LoadLE<std::int32_t>(b + 4);
  content.fileSize = LoadLE<std::uint64_t>(b + 8);
  std::copy_n(b + 16, kDBHeaderSize, content.header.begin());
  const std::uint32_t added = LoadLE<std::uint32_t>(b + 16 + kDBHeaderSize);
  // The body must end exactly after the page numbers: with 3 added pages it is kFixed + 12 bytes
  // long.
  if (first->size() != kFixed + std::size_t{added} * 4) return std::nullopt;
  for (std::uint32_t i = 0; i < added; ++i) {
    content.addedPages.push_back(LoadLE<std::int32_t>(b + kFixed + 4 * i));
  }
  while (const auto record = nextRecord()) {
    // A record whose body is not a page number plus one page ends the walk; it and everything
    // after it are ignored.
    if (record->size() != 4 + pageSize) break;
    content.pages.emplace_back(LoadLE<std::int32_t>(record->data()),
                               std::vector<std::uint8_t>(record->begin() + 4, record->end()));
  }
  return content;
}

}  // namespace estampo
