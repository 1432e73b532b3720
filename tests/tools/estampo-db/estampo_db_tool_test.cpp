/*
 * Drives estampo-db's create, info and check sub-commands in-process through RunTool, and checks
 * both their printed output and their exit codes. It then damages files, either by editing header
 * and page bytes directly or by opening them with TABSDiskPageManager. The tests check that check
 * reports the damage, and that a LastUsedPageNo past the end of the file makes page allocation
 * fail instead of growing the file. Exit code 2 marks a usage error and 1 marks an engine failure,
 * as RunDbTool maps them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/page/page_types.h"
#include "engine/storage/temp_dir.h"
#include "tool_run.h"

namespace estampo {
namespace {

using testing::RunTool;
using testing::TempDir;
using testing::ToolRun;

TEST(EstampoDbToolTest, CreateThenInfoShowsAnEmptyPlainDatabase) {
  TempDir dir;
  const std::string name = dir.File("plain.abs");
  // With no options, Create passes page size 4096, 8 pages per extent and an empty cipher, so the
  // new file holds only its header area: 380 bytes and no pages, which matches TotalPageCount 0
  // and LastUsedPageNo -1 below.
  ASSERT_EQ(RunTool({"create", name}).exitCode, 0);
  EXPECT_EQ(std::filesystem::file_size(name), 380u);
  const ToolRun info = RunTool({"info", name});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out,
            "Signature: ESTAMPO DATABASE\n"
            "HeaderSize: 76\n"
            "Version: 7.92\n"
            "PageSize: 4096\n"
            "PageCountInExtent: 8\n"
            "TotalPageCount: 0\n"
            "LastUsedPageNo: -1\n"
            "State: 0\n"
            "WriteChangesState: 2\n"
            "Encrypted: 0\n"
            "CryptoAlgorithm: none\n"
            "RepairNeeded: 0\n"
            "LastObjectID: 0\n"
            "HeaderOffset: 0\n"
            "UsedPageCount: 0\n"
            "FreePageCount: 0\n");
}

TEST(EstampoDbToolTest, EncryptedDatabaseNeedsItsPassword) {
  TempDir dir;
  const std::string name = dir.File("secret.abs");
  // Every option of create is given a non-default value here, so that info has to report each one
  // back.
  ASSERT_EQ(RunTool({"create", name, "--password", "pw", "--cipher", "craSquare", "--page-size",
                     "1024", "--extent-pages", "4"})
                .exitCode,
            0);
  const ToolRun info = RunTool({"info", name, "--password", "pw"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("PageSize: 1024\n"), std::string::npos);
  EXPECT_NE(info.out.find("PageCountInExtent: 4\n"), std::string::npos);
  EXPECT_NE(info.out.find("Encrypted: 255\n"), std::string::npos);
  EXPECT_NE(info.out.find("CryptoAlgorithm: craSquare\n"), std::string::npos);

  // A wrong password makes ReadDatabaseInfo throw before Info writes anything, so the engine
  // message goes to err, the exit code is 1 and out stays empty.
  const ToolRun wrong = RunTool({"info", name, "--password", "nope"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "Cannot open database - incorrect password - Native error: 30445\n");
  EXPECT_EQ(wrong.out, "");
}

TEST(EstampoDbToolTest, DefaultCipherWithAPasswordIsRijndael128) {
  TempDir dir;
  const std::string name = dir.File("default.abs");
  // No --cipher is given, so Create passes an empty cipher and the choice of algorithm is left to
  // CreateDatabaseFile.
  ASSERT_EQ(RunTool({"create", name, "--password", "pw"}).exitCode, 0);
  EXPECT_NE(
      RunTool({"info", name, "--password", "pw"}).out.find("CryptoAlgorithm: craRijndael_128"),
      std::string::npos);
}

TEST(EstampoDbToolTest, UsageAndEngineErrors) {
  TempDir dir;
  const std::string name = dir.File("u.abs");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  // The first seven cases fail in parsing with exit 2: no command, an unknown command, no FILE, a
  // name IsCipherName rejects, "big" rejected by ParseNumber, --password with no value, and
  // --cipher, which info does not allow. The last two parse cleanly and fail inside the engine
  // with exit 1.
  const Case cases[] = {
      {{}, 2},
      {{"frobnicate", name}, 2},
      {{"create"}, 2},
      {{"create", name, "--cipher", "craRot13"}, 2},
      {{"create", name, "--page-size", "big"}, 2},
      {{"create", name, "--password"}, 2},
      {{"info", name, "--cipher", "craSquare"}, 2},
      {{"create", name, "--page-size", "10"}, 1},
      {{"info", dir.File("missing.abs")}, 1},
  };
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
    // Both the usage path and the exception path of RunDbTool write to err, so every case has to
    // leave a message there.
    EXPECT_FALSE(run.err.empty());
  }
}

}  // namespace
}  // namespace estampo

namespace estampo {
namespace {

TEST(EstampoDbToolTest, CheckSaysOkOrListsTheProblems) {
  testing::TempDir dir;
  const std::string name = dir.File("checked.abs");
  ASSERT_EQ(RunTool({"create", name, "--page-size", "512"}).exitCode, 0);
  {
    TABSDiskPageManager manager;
    TABSPassword password;
    bool readOnly = false;
    bool repair = false;
    bool multiUser = false;
    manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
    for (int i = 0; i < 3; ++i) manager.PutPage(manager.AddPage(1, ptTableRecord));
    manager.ApplyChanges(1);
  }
  const ToolRun sound = RunTool({"check", name});
  EXPECT_EQ(sound.exitCode, 0);
  EXPECT_EQ(sound.out, "ok\n");
  const ToolRun info = RunTool({"info", name});
  EXPECT_NE(info.out.find("UsedPageCount: 5\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("FreePageCount: 1\n"), std::string::npos) << info.out;

  std::vector<std::uint8_t> bytes = testing::ReadAll(name);
  // The page-3 offset is 380 + 3 * 512 = 1916: the 380-byte file that create leaves, plus three
  // 512-byte pages.
  bytes[380 + 3 * 512] = 'X';  // page 3 loses its header signature
  bytes[34] = 9;               // LastUsedPageNo
  testing::WriteAll(name, bytes);
  const ToolRun damaged = RunTool({"check", name});
  EXPECT_EQ(damaged.exitCode, 1);
  // Check prints one line per problem it finds and returns 1 whenever the list is not empty.
  EXPECT_EQ(damaged.out,
            "page 3: used page without a readable header\n"
            "header: LastUsedPageNo is 9, the maps say 4\n");
}

}  // namespace
}  // namespace estampo

namespace estampo {
namespace {

// A header whose LastUsedPageNo lies past the file's end makes no page allocation grow the file
// up to that page: the allocation is refused and the file keeps its size.
TEST(EstampoDbToolTest, LastUsedPagePastTheEndIsNeverGrownTo) {
  testing::TempDir dir;
  const std::string name = dir.File("past.abs");
  ASSERT_EQ(RunTool({"create", name, "--page-size", "512"}).exitCode, 0);
  auto open = [&](TABSDiskPageManager& manager) {
    TABSPassword password;
    bool readOnly = false, repair = false, multiUser = false;
    manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
  };
  {
    TABSDiskPageManager manager;
    open(manager);
    for (int i = 0; i < 3; ++i) manager.PutPage(manager.AddPage(1, ptTableRecord));
    manager.ApplyChanges(1);
  }
  std::vector<std::uint8_t> bytes = testing::ReadAll(name);
  const std::uint8_t lastUsed[] = {0x00, 0x00, 0x10, 0x00};  // page 1048576 of a 6-page file
  std::copy(std::begin(lastUsed), std::end(lastUsed), bytes.begin() + 34);
  testing::WriteAll(name, bytes);
  // The size is taken after the header edit, so a later growth of the file would show up as a
  // difference.
  const auto size = std::filesystem::file_size(name);
  TABSDiskPageManager manager;
  open(manager);
  // AddPage has to throw EABSException with native error 20237. If it returns, FAIL stops the
  // test.
  try {
    manager.PutPage(manager.AddPage(1, ptTableRecord));
    FAIL() << "a page was allocated";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 20237);
  }
  // The database is closed before the size is read again, so any pending write would have reached
  // the file by then.
  manager.CloseDatabase();
  EXPECT_EQ(std::filesystem::file_size(name), size);
}

}  // namespace
}  // namespace estampo
