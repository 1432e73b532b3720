/*
 * Checks how a database file is shared between processes, with each open done by its own
 * TABSDiskPageManager. CreateDatabase makes and closes a fresh file. OpenAndHold runs in a
 * ChildProcess: it opens the file, reports one character over the channel, then keeps the file
 * open while it answers 'h' requests. OpenHere tries an open in the test process and returns the
 * native error and message. The parent always waits for a child's report before acting, so that
 * the child's open is already in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/abs_exception.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/temp_dir.h"
#include "platform/locks/child_process.h"

namespace estampo {
namespace {

using testing::ChildProcess;
using testing::TempDir;

// Opens the database in the child, reports 'O' ('R' read-only, 'F' failed), then obeys the
// parent.
void OpenAndHold(const std::string& name, bool exclusive, ChildProcess::Channel& channel) {
  TABSDiskPageManager manager;
  TABSPassword password;
  bool readOnly = false;
  bool repair = false;
  // Non-exclusive opens are multi-user ones, so two children opened with exclusive false share the
  // file.
  bool multiUser = !exclusive;
  try {
    manager.OpenDatabase(name, password, readOnly, repair, exclusive, multiUser);
  } catch (const EABSException&) {
    channel.Send('F');
    return;
  }
  // The reply reads readOnly after the open, so it reports the mode the open ended in.
  channel.Send(readOnly ? 'R' : 'O');
  // 'h' takes the header lock and answers; anything else ends the child.
  while (channel.Receive() == 'h') channel.Send(manager.LockDBHeader() ? 'L' : 'N');
}

std::string CreateDatabase(const TempDir& dir) {
  const std::string name = dir.File("shared.abs");
  TABSDiskPageManager manager;
  manager.CreateAndOpenDatabase(name, TABSPassword{}, 4096, 8);
  // Closing here leaves the test process holding nothing when the children open the file.
  manager.CloseDatabase();
  return name;
}

std::pair<int, std::string> OpenHere(const std::string& name, bool exclusive) {
  TABSDiskPageManager manager;
  TABSPassword password;
  bool readOnly = false;
  bool repair = false;
  bool multiUser = !exclusive;
  try {
    manager.OpenDatabase(name, password, readOnly, repair, exclusive, multiUser);
  } catch (const EABSException& e) {
    // A failed open yields the exception's native error and text; a successful one yields 0 and
    // the mode it got.
    return {e.NativeError(), e.what()};
  }
  return {0, readOnly ? "read-only" : "read-write"};
}

TEST(MultiProcessDatabaseTest, TwoMultiUserOpensSucceedAndAnExclusiveThirdFails) {
  TempDir dir;
  const std::string name = CreateDatabase(dir);
  ChildProcess first([&](auto& channel) { OpenAndHold(name, false, channel); });
  ASSERT_EQ(first.Receive(), 'O');
  ChildProcess second([&](auto& channel) { OpenAndHold(name, false, channel); });
  ASSERT_EQ(second.Receive(), 'O') << "multi-user opens share the file read-write";
  // The parent asks for an exclusive open while both children still hold the file.
  const auto [code, message] = OpenHere(name, true);
  EXPECT_EQ(code, 30364);
  EXPECT_NE(message.find("Sharing violation"), std::string::npos) << message;
  // 'x' is not 'h', so each child leaves its loop and returns, which Wait reports as exit code 0.
  first.Send('x');
  second.Send('x');
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(OpenHere(name, true), std::make_pair(0, std::string("read-write")))
      << "exclusive once nobody else has the file";
}

TEST(MultiProcessDatabaseTest, AnExclusiveHolderKeepsEveryoneElseOut) {
  TempDir dir;
  const std::string name = CreateDatabase(dir);
  ChildProcess holder([&](auto& channel) { OpenAndHold(name, true, channel); });
  ASSERT_EQ(holder.Receive(), 'O');
  EXPECT_EQ(OpenHere(name, false).first, 30364);
  EXPECT_EQ(OpenHere(name, true).first, 30364);
  // Kill ends the holder without any close, yet the next open must still succeed.
  holder.Kill();
  EXPECT_EQ(OpenHere(name, false).first, 0) << "the dead holder's share locks are gone";
}

TEST(MultiProcessDatabaseTest, HeaderLockOfAnotherProcessIsRefusedUntilItDies) {
  TempDir dir;
  const std::string name = CreateDatabase(dir);
  TABSDiskPageManager manager;
  TABSPassword password;
  bool readOnly = false;
  bool repair = false;
  bool multiUser = true;
  // The parent keeps a multi-user open of its own so that it can try the header lock itself.
  manager.OpenDatabase(name, password, readOnly, repair, false, multiUser);
  ChildProcess child([&](auto& channel) { OpenAndHold(name, false, channel); });
  ASSERT_EQ(child.Receive(), 'O');
  // 'h' makes the child take the header lock; 'L' means it got it.
  child.Send('h');
  ASSERT_EQ(child.Receive(), 'L');
  EXPECT_FALSE(manager.LockDBHeader());
  child.Kill();
  // With the child dead, the same call that was refused now succeeds.
  EXPECT_TRUE(manager.LockDBHeader());
  EXPECT_TRUE(manager.UnlockDBHeader());
}

}  // namespace
}  // namespace estampo
