/*
 * Exercises TABSDatabaseFile through its error codes and messages, positioned reads and writes,
 * byte locks, recovery from a lost handle, and signature search. Each test works on files in a
 * TempDir and uses ErrorOf to capture the native code and text of a raised exception. Raising
 * calls take a native error code as their last argument, and the message ends with that code; the
 * non-raising forms return bool. Locks are probed from two file objects open on one name, and
 * descriptors are closed behind the object's back to reach its reopen path.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/abs_exception.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file/database_file.h"
#include "engine/storage/file/db_header.h"
#include "engine/storage/temp_dir.h"

namespace estampo {
namespace {

using testing::ErrorOf;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// A default-constructed file is closed, and every operation, CloseFile included, raises 30376 with
// its own name in the text. Both ReadBuffer overloads are listed, so the bool-returning one raises
// here too.
TEST(DatabaseFileTest, OperationsOnAClosedFileNameTheOperation) {
  TABSDatabaseFile file;
  std::uint8_t byte = 0;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"SetPosition", [&] { file.SetPosition(0); }},
      {"GetPosition", [&] { file.GetPosition(); }},
      {"SetSize", [&] { file.SetSize(0); }},
      {"GetSize", [&] { file.GetSize(); }},
      {"ReadBuffer", [&] { file.ReadBuffer(&byte, 1, 0, 1); }},
      {"ReadBuffer", [&] { file.ReadBuffer(&byte, 1, 0); }},
      {"WriteBuffer", [&] { file.WriteBuffer(&byte, 1, 0, 1); }},
      {"FlushFileBuffers", [&] { file.FlushFileBuffers(); }},
      {"LockByte", [&] { file.LockByte(0); }},
      {"UnlockByte", [&] { file.UnlockByte(0); }},
      {"IsByteLocked", [&] { file.IsByteLocked(0); }},
      {"IsRegionLocked", [&] { file.IsRegionLocked(0, 2); }},
      {"CloseFile", [&] { file.CloseFile(); }},
  };
  for (const auto& [operation, action] : cases) {
    EXPECT_EQ(ErrorOf(action),
              std::make_pair(30376, "Cannot perform this operation (" + std::string(operation) +
                                        ") on a closed file - Native error: 30376"));
  }
}

TEST(DatabaseFileTest, CreateAndOpenErrors) {
  TempDir dir;
  const std::string name = dir.File("a.abs");
  TABSDatabaseFile file;
  // A name made only of spaces counts as blank.
  EXPECT_EQ(ErrorOf([&] { file.CreateAndOpenFile("  "); }),
            std::make_pair(30374, std::string("Cannot create file with blank FileName - Native "
                                              "error: 30374")));
  const std::string missingFolder = dir.File("no/such/a.abs");
  // For OS failures only the text is compared; it carries the error number and the OS message
  // before the native code.
  EXPECT_EQ(ErrorOf([&] { file.CreateAndOpenFile(missingFolder); }).second,
            "Cannot create file: '" + missingFolder +
                "' Error code: 2. ErrorMessage: No such file or directory - Native error: 30361");
  EXPECT_EQ(ErrorOf([&] { file.OpenFile(name, amReadWrite, smShareDenyNone); }).second,
            "Cannot open file:'" + name +
                "' Error code: 2. ErrorMessage: No such file or directory - Native error: 30364");
  // The access and share modes are checked before the file is opened: the name does not exist, yet
  // the message reports the unknown mode.
  EXPECT_EQ(ErrorOf([&] { file.OpenFile(name, 7, smShareDenyNone); }).second,
            "Unknown Access mode: '7' - Native error: 30366");
  EXPECT_EQ(ErrorOf([&] { file.OpenFile(name, amReadOnly, 9); }).second,
            "Unknown Share mode: '9' - Native error: 30367");

  file.CreateAndOpenFile(name);
  // Once the file is open, both CreateAndOpenFile and OpenFile raise 30377.
  EXPECT_EQ(ErrorOf([&] { file.CreateAndOpenFile(name); }).second,
            "Cannot perform this operation (CreateFile) on a opened file - Native error: 30377");
  EXPECT_EQ(ErrorOf([&] { file.OpenFile(name, amReadOnly, smShareDenyNone); }).first, 30377);
}

TEST(DatabaseFileTest, CreateReplacesAnExistingReadOnlyFile) {
  TempDir dir;
  const std::string name = dir.File("old.abs");
  WriteAll(name, {1, 2, 3});
  std::filesystem::permissions(name, std::filesystem::perms::owner_read);
  TABSDatabaseFile file;
  // Creating over an existing owner-read-only file still succeeds and truncates it to size 0.
  file.CreateAndOpenFile(name);
  EXPECT_EQ(file.GetSize(), 0u);
  file.CloseFile();
}

TEST(DatabaseFileTest, PositionedReadsWritesAndSize) {
  TempDir dir;
  const std::string name = dir.File("rw.abs");
  TABSDatabaseFile file;
  file.CreateAndOpenFile(name);
  // Writing 5 bytes at offset 10 of an empty file extends it to 15 bytes.
  file.WriteBuffer("hello", 5, 10, 1);
  EXPECT_EQ(file.GetSize(), 15u);
  char text[5] = {};
  file.ReadBuffer(text, 5, 10, 1);
  EXPECT_EQ(std::string(text, 5), "hello");
  // After truncation to 12 bytes only 2 of the 5 bytes at offset 10 remain, so the read comes up
  // short and fails.
  file.SetSize(12);
  EXPECT_FALSE(file.ReadBuffer(text, 5, 10)) << "the non-raising form answers false";
  // The raising form ends the message with the caller's code 12345, after the position, count,
  // file position and size.
  EXPECT_EQ(ErrorOf([&] { file.ReadBuffer(text, 5, 10, 12345); }).second,
            "Cannot Read from file: '" + name +
                "' Position = 10, Count = 5, FilePosition = 0, FileSize = 12, ErrorCode:61. "
                "ErrorMessage: No data available - Native error: 12345");
  file.SetPosition(7);
  EXPECT_EQ(file.GetPosition(), 7u);
  file.FlushFileBuffers();
  file.CloseFile();

  file.OpenFile(name, amReadOnly, smShareDenyNone);
  // On a read-only open a write fails with the caller's code; only the leading part of the message
  // is compared.
  const auto [code, message] = ErrorOf([&] { file.WriteBuffer("x", 1, 0, 10469); });
  EXPECT_EQ(code, 10469);
  EXPECT_EQ(message.rfind("Cannot Write to file: '" + name + "' Position = 0, Count = 1", 0), 0u)
      << message;
  file.CloseFile();
}

TEST(DatabaseFileTest, LocksOfOneFileObject) {
  TempDir dir;
  TABSDatabaseFile a;
  TABSDatabaseFile b;
  a.CreateAndOpenFile(dir.File("l.abs"));
  a.CloseFile();
  a.OpenFile(dir.File("l.abs"), amReadWrite, smShareDenyNone);
  b.OpenFile(dir.File("l.abs"), amReadWrite, smShareDenyNone);
  // Byte 360 locked through a is seen as locked by both objects, and even a cannot take it a
  // second time.
  ASSERT_TRUE(a.LockByte(360));
  EXPECT_FALSE(a.LockByte(360)) << "refused to the holder too";
  EXPECT_TRUE(a.IsByteLocked(360));
  EXPECT_TRUE(b.IsByteLocked(360));
  // A region counts as locked when any byte in it is held: 355..364 includes 360, while 361..370
  // does not.
  EXPECT_TRUE(b.IsRegionLocked(355, 10));
  EXPECT_FALSE(b.IsRegionLocked(361, 10));
  EXPECT_TRUE(b.LockByte(361, 4)) << "a probe leaves nothing locked";
  EXPECT_TRUE(a.UnlockByte(360));
  // Once a unlocks byte 360, b can take it.
  EXPECT_TRUE(b.LockByte(360));
  a.CloseFile();
  b.CloseFile();
}

TEST(DatabaseFileTest, ALostHandleIsReopenedByName) {
  TempDir dir;
  const std::string name = dir.File("lost.abs");
  TABSDatabaseFile file;
  file.CreateAndOpenFile(name);
  file.WriteBuffer("abcdef", 6, 0, 1);
  ::close(file.Handle());  // the handle dies under the file object
  // After each close, the call still succeeds: size, read and lock all work, and no critical error
  // is recorded.
  EXPECT_EQ(file.GetSize(), 6u);
  char text[3] = {};
  ::close(file.Handle());
  file.ReadBuffer(text, 3, 2, 1);
  EXPECT_EQ(std::string(text, 3), "cde");
  ::close(file.Handle());
  EXPECT_TRUE(file.LockByte(1));
  EXPECT_FALSE(file.WasCriticalError());
  file.CloseFile();
}

TEST(DatabaseFileTest, AFileThatIsGoneMakesLocksReportSuccess) {
  TempDir dir;
  const std::string name = dir.File("gone.abs");
  TABSDatabaseFile file;
  file.CreateAndOpenFile(name);
  ::close(file.Handle());
  std::filesystem::remove(name);  // no reopen can succeed now
  // With the descriptor closed and the file deleted, lock and unlock return true and
  // WasCriticalError becomes set.
  EXPECT_TRUE(file.LockByte(4)) << "callers must not wait on a vanished file";
  EXPECT_TRUE(file.WasCriticalError());
  EXPECT_TRUE(file.LockByte(4));
  EXPECT_TRUE(file.UnlockByte(4));
  file.CloseFile();
}

TEST(DatabaseFileTest, FindSignatureLocatesTheHeaderAnywhereInTheFile) {
  TempDir dir;
  const std::string name = dir.File("sig.abs");
  TABSDBHeader header = InitDBHeader();
  const auto headerBytes = header.Encode();
  // at 0, at a window boundary (the signature straddles two scan windows), deep in the file,
  // and nowhere
  for (const std::uint64_t offset : {0ull, 9990ull, 100000ull}) {
    // The header is preceded by offset filler bytes and followed by 400 zero bytes.
    std::vector<std::uint8_t> bytes(offset, 'E');
    bytes.insert(bytes.end(), headerBytes.begin(), headerBytes.end());
    bytes.resize(bytes.size() + 400, 0);
    WriteAll(name, bytes);
    TABSDatabaseFile file;
    file.OpenFile(name, amReadOnly, smShareDenyNone);
    file.SetPosition(5);
    // FindSignature returns the byte offset of the encoded header, and the position set before the
    // call must still hold after it.
    EXPECT_EQ(file.FindSignature(), offset);
    EXPECT_EQ(file.GetPosition(), 5u) << "the file position is kept";
    file.CloseFile();
  }
  // A signature whose header size is wrong, and one cut short by the end of the file.
  std::vector<std::uint8_t> bytes(500, 0);
  // The first 16 header bytes at offset 20 are followed by zeros, and the first 40 bytes end the
  // file; neither copy is accepted, and the call answers 0.
  std::copy(headerBytes.begin(), headerBytes.begin() + 16, bytes.begin() + 20);
  bytes.insert(bytes.end(), headerBytes.begin(), headerBytes.begin() + 40);
  WriteAll(name, bytes);
  TABSDatabaseFile file;
  file.OpenFile(name, amReadOnly, smShareDenyNone);
  EXPECT_EQ(file.FindSignature(), 0u);
  file.CloseFile();
}

}  // namespace
}  // namespace estampo
