/*
 * Tests the byte-range locks of SharedFile and of the LockByteRange family on raw descriptors. A
 * held byte is expected to be refused to every handle, the holder included, both inside the
 * process and from another process started through ChildProcess. Locks are expected to vanish when
 * their handle closes or their process dies, and read-only descriptors are expected to lock
 * exclusively too. Each test works on a 100-byte file that SetUp creates and TearDown removes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/byte_range_lock.h"
#include "platform/locks/child_process.h"
#include "platform/shared_file.h"

namespace estampo {
namespace {

using testing::ChildProcess;

class ByteRangeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name in the file name keep tests, and parallel test processes,
    // from sharing a file.
    path_ = (std::filesystem::temp_directory_path() /
             ("locks_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    std::ofstream(path_) << std::string(100, 'x');
  }
  void TearDown() override { std::filesystem::remove(path_); }

  // Returns the handle it was given so a test can open and use it in one expression. Every handle
  // uses FileShare::kDenyNone, as the tests open the same file several times at once.
  SharedFile& Open(SharedFile& file) {
    EXPECT_EQ(file.Open(path_, FileAccess::kReadWrite, FileShare::kDenyNone), 0);
    return file;
  }

  std::string path_;
};

TEST_F(ByteRangeLockTest, HeldByteIsRefusedToEveryHandleOfTheProcessIncludingTheHolder) {
  SharedFile a;
  SharedFile b;
  Open(a);
  Open(b);
  ASSERT_EQ(a.LockRange(10, 1), 0);
  // Locks do not nest: the handle that holds byte 10 is refused it again.
  EXPECT_EQ(a.LockRange(10, 1), EAGAIN) << "the holder itself";
  EXPECT_EQ(b.LockRange(10, 1), EAGAIN) << "another handle";
  // Overlapping one held byte is enough: the range 5 to 14 covers byte 10.
  EXPECT_EQ(a.LockRange(5, 10), EAGAIN) << "a range covering the byte";
  EXPECT_EQ(a.ProbeRange(10, 1), EAGAIN);
  // ProbeRange only tests a range. 8 to 11 overlaps byte 10, 11 to 14 does not, and the next lock
  // on byte 11 shows that probing kept nothing.
  EXPECT_EQ(b.ProbeRange(8, 4), EAGAIN);
  EXPECT_EQ(b.ProbeRange(11, 4), 0);
  EXPECT_EQ(b.LockRange(11, 1), 0) << "the probe kept nothing locked";
}

// A file still locked when the process exits is closed by exit-time destruction, possibly after
// everything the lock code itself built at its first use; closing it must still be sound.
TEST_F(ByteRangeLockTest, AFileLockedUntilTheProcessExitsClosesCleanly) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary rather
  // than in a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = path_;
  // std::exit destroys the static file while it still holds byte 10, and the child must still end
  // with code 0. _Exit codes 2 and 3 skip destruction and show which step failed.
  EXPECT_EXIT(
      {
        static SharedFile file;  // built before the process's first lock
        if (file.Open(path, FileAccess::kReadWrite, FileShare::kDenyNone) != 0) std::_Exit(2);
        if (file.LockRange(10, 1) != 0) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ByteRangeLockTest, BytesLockAndUnlockIndependently) {
  SharedFile a;
  SharedFile b;
  Open(a);
  Open(b);
  ASSERT_EQ(a.LockRange(20, 1), 0);
  ASSERT_EQ(a.LockRange(21, 1), 0);
  ASSERT_EQ(a.LockRange(22, 1), 0);
  ASSERT_EQ(a.UnlockRange(21, 1), 0);
  EXPECT_EQ(b.LockRange(21, 1), 0) << "the middle byte is free again";
  EXPECT_EQ(b.LockRange(20, 1), EAGAIN);
  EXPECT_EQ(b.LockRange(22, 1), EAGAIN);
  // ENOLCK answers an unlock of a range this handle does not hold, whether it was released already
  // or never taken.
  EXPECT_EQ(a.UnlockRange(21, 1), ENOLCK) << "not held by this handle any more";
  EXPECT_EQ(a.UnlockRange(30, 1), ENOLCK) << "never held";
}

TEST_F(ByteRangeLockTest, LocksVanishWhenTheHandleCloses) {
  SharedFile a;
  SharedFile b;
  Open(a);
  Open(b);
  ASSERT_EQ(a.LockRange(0, 4), 0);
  ASSERT_EQ(b.LockRange(0, 4), EAGAIN);
  // Closing a releases its locks only; b then takes the same bytes.
  a.Close();
  EXPECT_EQ(b.LockRange(0, 4), 0);
  // A new handle that reuses the closed descriptor number starts with no locks of its own.
  SharedFile c;
  Open(c);
  EXPECT_EQ(c.LockRange(50, 1), 0);
}

TEST_F(ByteRangeLockTest, LockOfAnotherProcessIsRefusedUntilItUnlocks) {
  // The child sends 'L' after locking, waits, sends 'U' after unlocking, waits again, then returns
  // and exits 0. 'F' reports a failed step, and a throw makes the child exit 99.
  ChildProcess child([&](ChildProcess::Channel& channel) {
    SharedFile file;
    if (file.Open(path_, FileAccess::kReadWrite, FileShare::kDenyNone) != 0) throw 1;
    channel.Send(file.LockRange(7, 1) == 0 ? 'L' : 'F');
    channel.Receive();
    channel.Send(file.UnlockRange(7, 1) == 0 ? 'U' : 'F');
    channel.Receive();
  });
  // ASSERT stops the test when the child did not report its lock, for instance when Receive gave 0
  // after its timeout.
  ASSERT_EQ(child.Receive(), 'L');
  SharedFile mine;
  Open(mine);
  EXPECT_EQ(mine.LockRange(7, 1), EAGAIN);
  EXPECT_EQ(mine.ProbeRange(7, 1), EAGAIN);
  EXPECT_EQ(mine.LockRange(8, 1), 0) << "the neighbour byte is free";
  child.Send('u');
  ASSERT_EQ(child.Receive(), 'U');
  EXPECT_EQ(mine.LockRange(7, 1), 0);
  // This last byte lets the child's body return, so Wait sees exit code 0.
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ByteRangeLockTest, LocksVanishWhenTheProcessDies) {
  ChildProcess child([&](ChildProcess::Channel& channel) {
    SharedFile file;
    if (file.Open(path_, FileAccess::kReadWrite, FileShare::kDenyNone) != 0) throw 1;
    channel.Send(file.LockRange(3, 2) == 0 ? 'L' : 'F');
    channel.Receive();  // never answered: the parent kills the process
  });
  ASSERT_EQ(child.Receive(), 'L');
  SharedFile mine;
  Open(mine);
  ASSERT_EQ(mine.LockRange(4, 1), EAGAIN);
  // Kill sends SIGKILL and reaps the child, so its lock is gone before the next line without any
  // unlock.
  child.Kill();
  EXPECT_EQ(mine.LockRange(4, 1), 0);
}

TEST_F(ByteRangeLockTest, ReadOnlyHandleStillConflictsWithWriters) {
  SharedFile reader;
  SharedFile writer;
  ASSERT_EQ(reader.Open(path_, FileAccess::kReadOnly, FileShare::kDenyNone), 0);
  Open(writer);
  ASSERT_EQ(reader.LockRange(1, 1), 0);
  EXPECT_EQ(reader.LockRange(1, 1), EAGAIN);
  EXPECT_EQ(writer.LockRange(1, 1), EAGAIN);
  // The read-only handle still locked byte 1 exclusively; only writing through it fails, with
  // EBADF.
  EXPECT_EQ(reader.WriteAt("z", 1, 0), EBADF) << "read-only access is enforced";
}

// Descriptors opened without write access (as on a write-protected file or a read-only medium)
// still hold their bytes exclusively: against each other, in this process and in another one,
// and against writers.
TEST_F(ByteRangeLockTest, ReadOnlyDescriptorsLockExclusively) {
  const int first = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  const int second = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  SharedFile writer;
  Open(writer);
  // Bytes 7 and 8 are held, so the request for byte 8 through the second descriptor overlaps.
  ASSERT_EQ(LockByteRange(first, 7, 2), 0);
  EXPECT_EQ(LockByteRange(second, 8, 1), EAGAIN) << "another read-only descriptor";
  EXPECT_EQ(ProbeByteRange(second, 7, 1), EAGAIN);
  EXPECT_EQ(writer.LockRange(7, 1), EAGAIN) << "a writer";
  // The child closes every inherited descriptor except its pipes and opens its own; 'R' reports
  // that its lock on byte 8 was refused.
  ChildProcess child([this](ChildProcess::Channel& channel) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    channel.Send(LockByteRange(fd, 8, 1) == EAGAIN ? 'R' : 'X');
  });
  EXPECT_EQ(child.Receive(), 'R') << "a read-only descriptor of another process";
  ASSERT_EQ(UnlockByteRange(first, 7, 2), 0);
  EXPECT_EQ(LockByteRange(second, 8, 1), 0);
  EXPECT_EQ(writer.LockRange(8, 1), EAGAIN) << "a writer against a read-only holder";
  // Each raw descriptor goes through ForgetByteRanges before ::close, as CloseInheritedFiles also
  // does, so the lock code drops what it recorded for that number.
  ForgetByteRanges(second);
  ::close(second);
  // Closing second released byte 8, which first can now take.
  EXPECT_EQ(LockByteRange(first, 8, 1), 0) << "closing the holder released the byte";
  ForgetByteRanges(first);
  ::close(first);
}

}  // namespace
}  // namespace estampo
