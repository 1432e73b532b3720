#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/locks/child_process.h"
#include "platform/shared_file.h"

namespace estampo {
namespace {

using testing::ChildProcess;

struct ShareCase {
  const char* name;
  FileAccess firstAccess;
  FileShare firstShare;
  FileAccess secondAccess;
  FileShare secondShare;
  bool secondOpens;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

constexpr FileAccess R = FileAccess::kReadOnly;
constexpr FileAccess RW = FileAccess::kReadWrite;
constexpr FileShare Excl = FileShare::kExclusive;
constexpr FileShare DenyW = FileShare::kDenyWrite;
constexpr FileShare DenyNone = FileShare::kDenyNone;

const ShareCase kCases[] = {
    {"shared_then_shared", RW, DenyNone, RW, DenyNone, true},
    {"shared_then_exclusive", RW, DenyNone, RW, Excl, false},
    {"reader_then_exclusive", R, DenyNone, R, Excl, false},
    {"exclusive_then_shared", RW, Excl, RW, DenyNone, false},
    {"exclusive_then_reader", RW, Excl, R, DenyNone, false},
    {"deny_write_then_reader", R, DenyW, R, DenyNone, true},
    {"deny_write_then_writer", R, DenyW, RW, DenyNone, false},
    {"writer_then_deny_write", RW, DenyNone, R, DenyW, false},
    {"reader_then_deny_write", R, DenyNone, R, DenyW, true},
    {"deny_write_then_deny_write_readers", R, DenyW, R, DenyW, true},
};

class ShareModeTest : public ::testing::TestWithParam<ShareCase> {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("share_" + std::to_string(::getpid()) + "_" + GetParam().name))
                .string();
    std::ofstream(path_) << "data";
  }
  void TearDown() override { std::filesystem::remove(path_); }
  std::string path_;
};

TEST_P(ShareModeTest, SecondOpenInAnotherProcessFollowsTheShareRules) {
  const ShareCase& c = GetParam();
  ChildProcess child([&](ChildProcess::Channel& channel) {
    SharedFile file;
    channel.Send(file.Open(path_, c.firstAccess, c.firstShare) == 0 ? 'O' : 'F');
    channel.Receive();
  });
  ASSERT_EQ(child.Receive(), 'O');
  SharedFile second;
  const int error = second.Open(path_, c.secondAccess, c.secondShare);
  if (c.secondOpens) {
    EXPECT_EQ(error, 0);
  } else {
    EXPECT_EQ(error, EBUSY);
  }
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_P(ShareModeTest, SecondOpenInTheSameProcessFollowsTheShareRules) {
  const ShareCase& c = GetParam();
  SharedFile first;
  ASSERT_EQ(first.Open(path_, c.firstAccess, c.firstShare), 0);
  SharedFile second;
  EXPECT_EQ(second.Open(path_, c.secondAccess, c.secondShare) == 0, c.secondOpens);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShareModeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShareModeLifetime, ExclusiveOpenSucceedsOnceTheOtherProcessHasClosedOrDied) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("share_life_" + std::to_string(::getpid())))
          .string();
  std::ofstream(path) << "data";
  {
    ChildProcess child([&](ChildProcess::Channel& channel) {
      SharedFile file;
      channel.Send(file.Open(path, RW, DenyNone) == 0 ? 'O' : 'F');
      channel.Receive();
    });
    ASSERT_EQ(child.Receive(), 'O');
    SharedFile exclusive;
    EXPECT_EQ(exclusive.Open(path, RW, Excl), EBUSY);
    child.Kill();
    EXPECT_EQ(exclusive.Open(path, RW, Excl), 0);
  }
  SharedFile again;
  EXPECT_EQ(again.Open(path, RW, Excl), 0) << "the exclusive handle above was closed";
  std::filesystem::remove(path);
}

TEST(ShareModeLifetime, CreateRefusesToReplaceAFileInUse) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("share_create_" + std::to_string(::getpid())))
          .string();
  std::ofstream(path) << "keep";
  SharedFile holder;
  ASSERT_EQ(holder.Open(path, R, DenyNone), 0);
  SharedFile creator;
  EXPECT_EQ(creator.Create(path), EBUSY);
  holder.Close();
  EXPECT_EQ(creator.Create(path), 0);
  std::uint64_t size = 1;
  EXPECT_EQ(creator.Size(size), 0);
  EXPECT_EQ(size, 0u) << "the old file was replaced by an empty one";
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace estampo
