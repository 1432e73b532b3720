// START TRANSACTION, COMMIT [... FLUSH ...] and ROLLBACK. Tokens after a complete statement are
// ignored; COMMIT only looks for FLUSH among them.
#pragma once

#include "engine/sql/sql_command.h"

namespace estampo {

class TABSSQLStartTransaction : public TABSSQLCommand {
 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
};

class TABSSQLCommit : public TABSSQLCommand {
 public:
  // FLUSH was written: buffers are flushed at commit.
  bool Flush = false;

 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
};

class TABSSQLRollback : public TABSSQLCommand {
 protected:
  friend class TABSSQLCommand;
  using TABSSQLCommand::TABSSQLCommand;
  void Parse() override;
};

}  // namespace estampo
