// A process that shares a database file with the tests: it reads one command per line from its
// standard input and answers one line on its standard output.
//
//   connect FILE multi|single|exclusive -> "session N" ("readonly N" for a read-only single user)
//   connections                          -> "count N"
//   disconnect S                         -> "ok"
//   open S [exclusive]                   -> "cursor C" (the rows table for session S)
//   close C                              -> "ok"
//   lock C TYPE TRIES DELAY              -> "yes" or "no" (TYPE: IS S SIRW XIRW RW U X)
//   unlock C TYPE                        -> "ok"
//   lockrecord C KEY TRIES DELAY         -> "yes" or "no" (the row with that key)
//   unlockrecord C KEY                   -> "yes" or "no"
//   transaction C on|off                 -> "ok"
//   insert C KEY VERSION                 -> "ok"
//   update C KEY VERSION                 -> "ok" or "missing"
//   commit S / rollback S                -> "ok"
//   rows C                               -> "rows COUNTED RECORDCOUNT" (by a scan)
//   exit                                 -> ends after disconnecting every session
// A failing command answers "error CODE MESSAGE". `lock_peer soak FILE PASSWORD OWNER ROUNDS` runs
// the reliability worker instead (soak_worker.h).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/storage/lock/peer_rows.h"
#include "engine/storage/lock/soak_worker.h"
#include "engine/storage/table/database_sessions.h"

namespace estampo::testing {
namespace {

TABSLockType ParseLockType(const std::string& name) {
  static const std::map<std::string, TABSLockType> kTypes = {
      {"IS", ltIS}, {"S", ltS}, {"SIRW", ltSIRW}, {"XIRW", ltXIRW},
      {"RW", ltRW}, {"U", ltU}, {"X", ltX}};
  return kTypes.at(name);
}

class Peer {
 public:
  std::string Run(std::istringstream& in) {
    std::string command;
    in >> command;
    if (command == "connect") return Connect(in);
    if (command == "connections")
      return "count " + std::to_string(sessions_->GetDBFileConnectionsCount());
    if (command == "disconnect") {
      int session = 0;
      in >> session;
      sessions_->DisconnectSession(session);
      return "ok";
    }
    if (command == "open") return Open(in);
    if (command == "commit" || command == "rollback") {
      int session = 0;
      in >> session;
      command == "commit" ? sessions_->Commit(session) : sessions_->Rollback(session);
      return "ok";
    }
    TABSTableCursor& cursor = Cursor(in);
    TABSDiskTableData& table = sessions_->FindOrCreateTableData(kPeerTable);
    if (command == "close") {
      table.CloseTable(cursor);
      cursors_.erase(cursorNo_);
      sessions_->FreeIfNoCursorsConnected(table);
      return "ok";
    }
    if (command == "lock" || command == "unlock") {
      std::string type;
      int tries = 1;
      int delay = 0;
      in >> type >> tries >> delay;
      if (command == "unlock") {
        table.UnlockTable(cursor.SessionID, ParseLockType(type));
        return "ok";
      }
      return table.LockTable(cursor.SessionID, ParseLockType(type), tries, delay) ? "yes" : "no";
    }
    if (command == "lockrecord" || command == "unlockrecord") {
      int key = 0;
      int tries = 1;
      int delay = 0;
      in >> key >> tries >> delay;
      if (!Seek(table, cursor, key)) return "missing";
      if (command == "unlockrecord") {
        return table.UnlockRecord(cursor.SessionID) ? "yes" : "no";
      }
      return table.LockRecord(cursor.SessionID, cursor.CurrentRecordID, tries, delay) ? "yes"
                                                                                      : "no";
    }
    if (command == "transaction") {
      std::string on;
      in >> on;
      cursor.InTransaction = on == "on";
      return "ok";
    }
    if (command == "insert" || command == "update") {
      PeerRow row;
      row.Owner = static_cast<std::int32_t>(::getpid());
      in >> row.Key >> row.Version;
      row.Body = ExpectedBody(row.Owner, row.Key, row.Version);
      if (command == "update") {
        if (!Seek(table, cursor, row.Key)) return "missing";
        row.Owner = ReadPeerRow(table, cursor).Owner;
        row.Body = ExpectedBody(row.Owner, row.Key, row.Version);
        WritePeerRow(table, cursor, row);
        table.UpdateRecord(cursor);
        return "ok";
      }
      cursor.RecordBuffer = table.Format().NewMemoryBuffer();
      WritePeerRow(table, cursor, row);
      table.InsertRecord(cursor);
      return "ok";
    }
    if (command == "rows") {
      int counted = 0;
      for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
        ++counted;
      }
      return "rows " + std::to_string(counted) + " " + std::to_string(table.GetRecordCount(cursor));
    }
    return "error 0 unknown command " + command;
  }

  void DisconnectAll() {
    for (auto& [no, cursor] : cursors_) {
      if (TABSDiskTableData* table = sessions_->FindTableData(kPeerTable))
        table->CloseTable(*cursor);
    }
    cursors_.clear();
    if (!sessions_) return;
    for (const int session : connected_) sessions_->DisconnectSession(session);
  }

 private:
  std::string Connect(std::istringstream& in) {
    std::string file;
    std::string mode;
    in >> file >> mode;
    if (!sessions_) sessions_ = std::make_unique<TABSDatabaseSessions>(file);
    TABSDatabaseOpenOptions options;
    options.MultiUser = mode == "multi";
    options.Exclusive = mode == "exclusive";
    const int session = sessions_->ConnectSession(options);
    connected_.push_back(session);
    return (sessions_->ReadOnly() ? "readonly " : "session ") + std::to_string(session);
  }

  std::string Open(std::istringstream& in) {
    int session = 0;
    std::string exclusive;
    in >> session >> exclusive;
    auto cursor = std::make_unique<TABSTableCursor>();
    cursor->TableName = kPeerTable;
    cursor->SessionID = session;
    cursor->Exclusive = exclusive == "exclusive";
    TABSDiskTableData& table = sessions_->FindOrCreateTableData(kPeerTable);
    try {
      table.OpenTable(*cursor);
    } catch (...) {
      sessions_->FreeIfNoCursorsConnected(table);
      throw;
    }
    cursors_[++lastCursor_] = std::move(cursor);
    return "cursor " + std::to_string(lastCursor_);
  }

  TABSTableCursor& Cursor(std::istringstream& in) {
    in >> cursorNo_;
    return *cursors_.at(cursorNo_);
  }

  static bool Seek(TABSDiskTableData& table, TABSTableCursor& cursor, int key) {
    for (auto r = table.First(cursor); r == grrOK; r = table.GetRecordBuffer(cursor, grmNext)) {
      if (ReadPeerRow(table, cursor).Key == key) return true;
    }
    return false;
  }

  std::unique_ptr<TABSDatabaseSessions> sessions_;
  std::vector<int> connected_;
  std::map<int, std::unique_ptr<TABSTableCursor>> cursors_;
  int lastCursor_ = 0;
  int cursorNo_ = 0;
};

int Serve() {
  Peer peer;
  std::string line;
  while (std::getline(std::cin, line) && line != "exit") {
    std::istringstream in(line);
    std::string answer;
    try {
      answer = peer.Run(in);
    } catch (const EABSException& e) {
      answer = "error " + std::to_string(e.NativeError()) + " " + e.what();
    } catch (const std::exception& e) {
      answer = std::string("error 0 ") + e.what();
    }
    std::cout << answer << std::endl;
  }
  try {
    peer.DisconnectAll();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace estampo::testing

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "soak") {
    return estampo::testing::RunSoakWorker(argv[2], argv[3], std::stoi(argv[4]),
                                           std::stoi(argv[5]));
  }
  return estampo::testing::Serve();
}
