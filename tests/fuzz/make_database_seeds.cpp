// Writes the seed corpora of the database fuzz targets into the source tree's folders given as
// arguments: the plain and the encrypted seed database whole (table_open), and every page of
// each as a page_decoder input (selector byte, page number, page bytes).
//   make_database_seeds TABLE_OPEN_CORPUS PAGE_DECODER_CORPUS
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "seed_database.h"

namespace {

constexpr std::size_t kFirstPageOffset = 380;

std::vector<char> MakeSeed(const std::filesystem::path& path, const std::string& password) {
  std::filesystem::remove(path);
  estampo::fuzz::WriteSeedDatabase(path.string(), password);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_database_seeds TABLE_OPEN_CORPUS PAGE_DECODER_CORPUS\n";
    return 2;
  }
  const std::filesystem::path tables = argv[1], pages = argv[2];
  for (const bool encrypted : {false, true}) {
    const std::string name = encrypted ? "encrypted" : "plain";
    const std::vector<char> file =
        MakeSeed(tables / (name + ".abs"), encrypted ? estampo::fuzz::kSeedPassword : "");
    const std::size_t pageCount = (file.size() - kFirstPageOffset) / estampo::fuzz::kSeedPageSize;
    for (std::size_t n = 0; n < pageCount; ++n) {
      std::ofstream out(pages / (name + "-page" + std::to_string(n)), std::ios::binary);
      out.put(encrypted ? 1 : 0).put(static_cast<char>(n));
      out.write(file.data() + kFirstPageOffset + n * estampo::fuzz::kSeedPageSize,
                estampo::fuzz::kSeedPageSize);
    }
  }
  return 0;
}
