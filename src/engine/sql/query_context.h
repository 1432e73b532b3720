// TABSQueryContext: what the statement parsers need of the query component that runs the
// statement — today its in-memory setting, which FROM and INTO items without MEMORY inherit.
#pragma once

namespace estampo {

struct TABSQueryContext {
  bool InMemory = false;
};

}  // namespace estampo
