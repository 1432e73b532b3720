/*
 * Runs one soak worker process. A Worker opens a multi-user session on the peer table and resumes
 * at the newest round its own rows show. For each round it asks NextSoakStep what is still to do,
 * performs it, records it with ApplySoakStep and rereads the whole table. OwnRows is the shared
 * model: the worker's rows_ and ExpectedOwnRows both advance through the same pair of step
 * functions, so a finished run can be compared with the pure computation. Any failed check throws,
 * and RunSoakWorker turns it into a "fail" line and exit status 1.
 */
#include "engine/storage/lock/soak_worker.h"

#include <iostream>
#include <stdexcept>

#include "engine/storage/lock/peer_rows.h"
#include "engine/storage/table/database_sessions.h"

namespace estampo::testing {

// Each step depends on the current rows, so rerunning a round after a kill skips what already
// happened. Example: round 6 with rows {4:1, 5:0} inserts 6, updates 5 because it is at version 0,
// and removes 4 because 6 % 3 == 0 and key 4 is present.
SoakStep NextSoakStep(int round, const OwnRows& rows) {
  SoakStep step;
  step.insert = !rows.contains(round);
  auto previous = rows.find(round - 1);
  step.update = previous != rows.end() && previous->second == 0;
  step.remove = round % 3 == 0 && rows.contains(round - 2);
  return step;
}

void ApplySoakStep(int round, const SoakStep& step, OwnRows& rows) {
  if (step.insert) rows[round] = 0;
  if (step.update) rows[round - 1] = 1;
  if (step.remove) rows.erase(round - 2);
}

OwnRows ExpectedOwnRows(int rounds) {
  OwnRows rows;
  for (int r = 0; r < rounds; ++r) ApplySoakStep(r, NextSoakStep(r, rows), rows);
  return rows;
}

namespace {

class Worker {
 public:
  Worker(const std::string& file, const std::string& password, int owner)
      : sessions_(file), owner_(owner) {
    TABSDatabaseOpenOptions options{TABSPassword{password, craRijndael_128}};
    options.MultiUser = true;
    session_ = sessions_.ConnectSession(options);
    table_ = &sessions_.FindOrCreateTableData(kPeerTable);
    cursor_.TableName = kPeerTable;
    cursor_.SessionID = session_;
    table_->OpenTable(cursor_);
  }

  // Closes the table before disconnecting the session whose cursor opened it.
  ~Worker() {
    table_->CloseTable(cursor_);
    sessions_.DisconnectSession(session_);
  }

  // The round to resume from: the newest own row may belong to a round cut short.
  int Resume() {
    ReadAll();
    // Returns the largest own key, not the one after it, so the round that inserted that key runs
    // again and finishes any update or remove it did not reach.
    return ids_.empty() ? 0 : ids_.rbegin()->first;
  }

  void Round(int round) {
    const SoakStep step = NextSoakStep(round, rows_);
    // On odd rounds the insert and the update go into one transaction, committed before the
    // remove, which always runs outside it.
    const bool transaction = round % 2 == 1 && (step.insert || step.update);
    cursor_.InTransaction = transaction;
    if (step.insert) Insert(round);
    if (step.update) Update(round - 1, 1);
    if (transaction) {
      sessions_.Commit(session_);
      cursor_.InTransaction = false;
    }
    if (step.remove) Remove(round - 2);
    // The model is advanced before ReadAll, so ReadAll compares the table with the rows this round
    // should have left.
    ApplySoakStep(round, step, rows_);
    ReadAll();
  }

 private:
  void Write(int key, int version) {
    WritePeerRow(*table_, cursor_, {owner_, key, version, ExpectedBody(owner_, key, version)});
  }

  void Insert(int key) {
    // Gives the insert a fresh buffer rather than reusing the one holding the record the cursor
    // last read.
    cursor_.RecordBuffer = table_->Format().NewMemoryBuffer();
    Write(key, 0);
    table_->InsertRecord(cursor_);
    ids_[key] = cursor_.CurrentRecordID;
  }

  void Seek(int key) {
    // ids_.at throws std::out_of_range for a key with no known record id; RunSoakWorker reports
    // that as a failure like any other exception.
    cursor_.CurrentRecordID = ids_.at(key);
    cursor_.Bof = cursor_.Eof = false;
    if (table_->GetRecordBuffer(cursor_, grmCurrent) != grrOK) {
      throw std::runtime_error("own row " + std::to_string(key) + " vanished");
    }
  }

  void Update(int key, int version) {
    Seek(key);
    Write(key, version);
    table_->UpdateRecord(cursor_);
  }

  void Remove(int key) {
    Seek(key);
    table_->DeleteRecord(cursor_);
    ids_.erase(key);
  }

  // Reads every row; own rows must be exactly the committed ones.
  void ReadAll() {
    OwnRows own;
    std::map<int, TABSPageItemID> ids;
    for (auto r = table_->First(cursor_); r == grrOK;
         r = table_->GetRecordBuffer(cursor_, grmNext)) {
      const PeerRow row = ReadPeerRow(*table_, cursor_);
      if (!IsWhole(row)) throw std::runtime_error("torn row: " + row.Body);
      if (row.Owner == owner_) {
        if (!own.emplace(row.Key, row.Version).second) {
          throw std::runtime_error("own row " + std::to_string(row.Key) + " twice");
        }
        ids[row.Key] = cursor_.CurrentRecordID;
        continue;
      }
      // Other owners' rows may appear, change or vanish, but a version once seen must never go
      // back down; operator[] starts an unseen key at 0.
      int& seen = seen_[{row.Owner, row.Key}];
      if (row.Version < seen) throw std::runtime_error("stale row " + row.Body);
      seen = row.Version;
    }
    // The first call, from Resume, only loads what is on disk, since nothing has been committed in
    // memory yet. Every later call requires the own rows to equal the model exactly.
    if (resumed_ && own != rows_) throw std::runtime_error("own rows differ from committed");
    rows_ = std::move(own);
    ids_ = std::move(ids);
    resumed_ = true;
  }

  TABSDatabaseSessions sessions_;
  int owner_;
  int session_ = -1;
  TABSDiskTableData* table_ = nullptr;
  TABSTableCursor cursor_;
  OwnRows rows_;
  std::map<int, TABSPageItemID> ids_;
  std::map<std::pair<int, int>, int> seen_;
  bool resumed_ = false;
};

}  // namespace

int RunSoakWorker(const std::string& file, const std::string& password, int owner, int rounds) {
  try {
    Worker worker(file, password, owner);
    for (int round = worker.Resume(); round < rounds; ++round) {
      worker.Round(round);
      std::cout << "round " << round << std::endl;
    }
  } catch (const std::exception& e) {
    std::cout << "fail " << e.what() << std::endl;
    return 1;
  }
  std::cout << "done" << std::endl;
  return 0;
}

}  // namespace estampo::testing
