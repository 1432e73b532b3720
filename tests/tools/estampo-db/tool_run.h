// Runs estampo-db's sub-commands in the test process and keeps what they print.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "db_tool.h"

namespace estampo::testing {

struct ToolRun {
  int exitCode;
  std::string out;
  std::string err;
};

inline ToolRun RunTool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunDbTool(args, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace estampo::testing
