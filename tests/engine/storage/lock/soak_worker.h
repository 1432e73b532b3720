// The reliability worker: one process of the soak test. For each round r it inserts its row r,
// moves its row r - 1 to version 1 and, every third round, deletes its row r - 2 (odd rounds
// do the insert and the update in one transaction); then it reads every row of the table and
// fails on a torn row, on its own rows differing from what it committed, or on another owner's
// row going back to an older version. It prints "round r" after each round. Started again after
// being killed, it resumes from the rows it finds: every step is skipped when already done.
#pragma once

#include <map>
#include <string>

namespace estampo::testing {

// Key -> version of an owner's rows after the given number of rounds.
using OwnRows = std::map<int, int>;

struct SoakStep {
  bool insert = false;
  bool update = false;
  bool remove = false;
};

// What round r still has to do given the owner's rows, and the rows after it.
SoakStep NextSoakStep(int round, const OwnRows& rows);
void ApplySoakStep(int round, const SoakStep& step, OwnRows& rows);
OwnRows ExpectedOwnRows(int rounds);

int RunSoakWorker(const std::string& file, const std::string& password, int owner, int rounds);

}  // namespace estampo::testing
