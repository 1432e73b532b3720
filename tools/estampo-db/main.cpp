#include <iostream>
#include <string>
#include <vector>

#include "db_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return estampo::RunDbTool(args, std::cout, std::cerr);
}
