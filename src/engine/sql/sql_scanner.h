// The scanning pass of TABSLexer: turns a whole script into commands of tokens, binding
// parameter values from `params` (which may be null) unless `noParams` is set.
// Raises EABSException for malformed scripts (codes 30059, 30060, 30061, 30062, 30358). A script
// met lately on the same thread is not scanned again: its tokens are copied and bound afresh.
#pragma once

#include <string_view>
#include <vector>

#include "engine/sql/sql_params.h"
#include "engine/sql/token.h"

namespace estampo {

std::vector<TSQLCommand> ScanSqlScript(std::string_view script, const TABSSQLParams* params,
                                       bool noParams);

}  // namespace estampo
