/*
 * Sends a first argument of "sql" to the SQL shell with all arguments, and anything else to the
 * database tool.
 */
#include <iostream>
#include <string>
#include <vector>

#include "db_tool.h"
#include "sql_shell.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "sql")
    return estampo::RunSqlShell(args, std::cin, std::cout, std::cerr);
  return estampo::RunDbTool(args, std::cout, std::cerr);
}
