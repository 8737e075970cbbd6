// The file-system services on the real system calls: results and error codes as the program reads them.
#include <gtest/gtest.h>

#include "platform/Cp1252.h"
#include "platform/win32/Win32Services.h"
#include "support/win32/Scratch.h"

namespace {

using platform::DWORD;
using platform::TSearchRec;
using platform::win32::TWin32Services;
using namespace wintest;

// "Carte Géologique.amk" in code page 1252.
const std::string AccentedName = "Carte G\xE9ologique.amk";

// GoogleTest builds a new fixture object for each test, so SetUp lays the same entries afresh and
// a test may delete, move or empty them without regard to the others.
class FileSystemTest : public ::testing::Test {
 protected:
  // dir/, file, hidden and system entries, a read-only file and a file with a 1252 name.
  void SetUp() override {
    MakeDirectory(Scratch / "dir");
    WriteText(Scratch / "file.txt", "content");
    MakeDirectory(Scratch / "hiddendir");
    AddAttributes(Scratch / "hiddendir", FILE_ATTRIBUTE_HIDDEN);
    WriteText(Scratch / "hidden.txt", "h");
    AddAttributes(Scratch / "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    WriteText(Scratch / "system.txt", "s");
    AddAttributes(Scratch / "system.txt", FILE_ATTRIBUTE_SYSTEM);
    WriteText(Scratch / "readonly.txt", "keep");
    // The text is written first and the attribute set after it: once a file is read-only, Windows
    // refuses to open it for writing.
    AddAttributes(Scratch / "readonly.txt", FILE_ATTRIBUTE_READONLY);
    WriteText(Scratch / AccentedName, "carte");
  }

  TScratch Scratch;
  TWin32Services Services;
};

// One search: the name below the scratch folder, the attribute mask passed to FindFirst and the
// code it must return.
struct TFindCase {
  const char* Name;
  DWORD Mask;
  DWORD Expected;
};

// The directory test of the Start action asks with faDirectory; a search without it leaves directories out.
const TFindCase FindCases[] = {
    {"dir", platform::faDirectory, platform::ErrSuccess},
    {"DIR", platform::faDirectory, platform::ErrSuccess},         // names ignore case
    {"dir\\", platform::faDirectory, platform::ErrFileNotFound},  // Windows finds no entry named ""
    {"file.txt", platform::faDirectory, platform::ErrSuccess},
    {"readonly.txt", platform::faDirectory, platform::ErrSuccess},
    {"Carte G\xE9ologique.amk", platform::faDirectory, platform::ErrSuccess},
    {"hiddendir", platform::faDirectory, platform::ErrNoMoreFiles},
    {"hidden.txt", platform::faDirectory, platform::ErrNoMoreFiles},
    {"system.txt", platform::faDirectory, platform::ErrNoMoreFiles},
    {"hiddendir", platform::faDirectory | platform::faHidden, platform::ErrSuccess},
    {"dir", 0, platform::ErrNoMoreFiles},
    {"file.txt", 0, platform::ErrSuccess},
    {"missing", platform::faDirectory, platform::ErrFileNotFound},
    {"missing\\dir", platform::faDirectory, platform::ErrPathNotFound},
    {"d*", platform::faDirectory, platform::ErrInvalidName},  // a pattern is not a name
    {"di?", platform::faDirectory, platform::ErrInvalidName},
};

// The mask lists what may be found besides plain entries; it demands nothing. So "file.txt" is
// found with mask 0 and with faDirectory, "dir" only with faDirectory, and "hiddendir" needs
// faDirectory and faHidden together, while read-only never hides a file. The code tells the
// failures apart: ErrNoMoreFiles means the name exists but the mask leaves it out, ErrFileNotFound
// that its folder has no such name, ErrPathNotFound that the folder itself is absent.
TEST_F(FileSystemTest, FindFirstAppliesTheAttributeFilterToExactlyThatName) {
  for (const TFindCase& c : FindCases) {
    TSearchRec rec;
    const DWORD result = Services.FindFirst(Scratch / c.Name, c.Mask, rec);
    EXPECT_EQ(result, c.Expected) << c.Name << " mask " << c.Mask;
    // A handle is held exactly when the search succeeded, and FindClose sets it back to 0, which
    // is what lets the second close below pass without effect.
    EXPECT_EQ(rec.Handle != 0, result == platform::ErrSuccess) << c.Name;
    Services.FindClose(rec);
    EXPECT_EQ(rec.Handle, 0u);
    Services.FindClose(rec);  // harmless a second time, and on a search that found nothing
  }
}

TEST_F(FileSystemTest, FindFirstReportsTheEntryAsStored) {
  TSearchRec rec;
  // The name asked for differs from the stored one in case, also in the accented letter: 0xC9 is
  // the capital of 0xE9 in code page 1252. rec.Name must give the stored spelling, not the one
  // asked for.
  ASSERT_EQ(Services.FindFirst(Scratch / "carte g\xC9ologique.AMK", platform::faDirectory, rec), 0u);
  EXPECT_EQ(rec.Name, AccentedName);
  // The faDirectory mask admits files too, so success alone does not prove a directory. A caller
  // that wants one has to look at this bit of rec.Attr, clear here for the file and set below for
  // "dir".
  EXPECT_EQ(rec.Attr & platform::faDirectory, 0u);
  Services.FindClose(rec);
  ASSERT_EQ(Services.FindFirst(Scratch / "dir", platform::faDirectory, rec), 0u);
  EXPECT_NE(rec.Attr & platform::faDirectory, 0u);
  Services.FindClose(rec);
}

// Unlike a FindFirst without the matching mask bits, FileExists counts hidden and system files. A
// directory is no file, and "*.txt" is false although several entries would match it.
TEST_F(FileSystemTest, FileExistsIsFalseForADirectory) {
  const struct {
    const char* Name;
    bool Expected;
  } cases[] = {
      {"file.txt", true},
      {"readonly.txt", true},
      {"hidden.txt", true},
      {"system.txt", true},
      {"Carte G\xE9ologique.amk", true},
      {"FILE.TXT", true},
      {"dir", false},
      {"hiddendir", false},
      {"missing", false},
      {"missing\\file.txt", false},
      {"*.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Services.FileExists(Scratch / c.Name), c.Expected) << c.Name;
}

TEST_F(FileSystemTest, CreateDirectoryMakesOneLevelOnly) {
  EXPECT_EQ(Services.CreateDirectoryA(Scratch / "new"), 0u);
  EXPECT_TRUE(Exists(Scratch / "new"));
  // ErrAlreadyExists comes back for a directory and, on the next line, for a plain file, so this
  // code does not prove that a usable directory is there.
  EXPECT_EQ(Services.CreateDirectoryA(Scratch / "new"), platform::ErrAlreadyExists);
  EXPECT_EQ(Services.CreateDirectoryA(Scratch / "file.txt"), platform::ErrAlreadyExists);
  // With no "a" present, "a\b" fails and "a" is not made on the way. A deeper path has to be
  // created parent first, one call for each level.
  EXPECT_EQ(Services.CreateDirectoryA(Scratch / "a\\b"), platform::ErrPathNotFound);
  EXPECT_FALSE(Exists(Scratch / "a"));
  EXPECT_EQ(Services.CreateDirectoryA(Scratch / "bad|name"), platform::ErrInvalidName);
}

TEST_F(FileSystemTest, SetCurrentDirectoryRedirectsRelativeNames) {
  // The current directory belongs to the whole process and not to Services, so the bare "temp.$$$"
  // below resolves against "dir" in CreateFileA and FileExists alike.
  ASSERT_EQ(Services.SetCurrentDirectoryA(Scratch / "dir"), 0u);
  DWORD error = 1;
  const platform::FileHandle file = Services.CreateFileA("temp.$$$", error);
  ASSERT_NE(file, platform::InvalidFile);
  EXPECT_EQ(Services.CloseHandle(file), 0u);
  EXPECT_TRUE(Exists(Scratch / "dir\\temp.$$$"));
  EXPECT_TRUE(Services.FileExists("temp.$$$"));
}

// The code depends on where the path breaks off: an absent last part gives ErrFileNotFound, an
// absent parent ErrPathNotFound, and a last part that is a file ErrDirectory.
TEST_F(FileSystemTest, SetCurrentDirectoryErrorCodes) {
  EXPECT_EQ(Services.SetCurrentDirectoryA(Scratch / "missing"), platform::ErrFileNotFound);
  EXPECT_EQ(Services.SetCurrentDirectoryA(Scratch / "missing\\deeper"), platform::ErrPathNotFound);
  EXPECT_EQ(Services.SetCurrentDirectoryA(Scratch / "file.txt"), platform::ErrDirectory);
}

TEST_F(FileSystemTest, DeleteRefusesReadOnlyFilesDirectoriesAndHeldFiles) {
  EXPECT_TRUE(Services.DeleteFileA(Scratch / "file.txt"));
  EXPECT_FALSE(Exists(Scratch / "file.txt"));
  // Deleting a name that is already gone counts as failure, so false does not mean that the file
  // is still there.
  EXPECT_FALSE(Services.DeleteFileA(Scratch / "file.txt"));
  EXPECT_FALSE(Services.DeleteFileA(Scratch / "readonly.txt"));
  EXPECT_EQ(ReadText(Scratch / "readonly.txt"), "keep");
  EXPECT_FALSE(Services.DeleteFileA(Scratch / "dir"));
  EXPECT_TRUE(Exists(Scratch / "dir"));

  // The file step's own temporary file is held with others allowed to read only.
  DWORD error = 0;
  const platform::FileHandle held = Services.CreateFileA(Scratch / "held.txt", error);
  ASSERT_NE(held, platform::InvalidFile);
  // The open handle does not share deletion, so the same call fails before CloseHandle and
  // succeeds after it. Code that removes its own temporary file must close it first.
  EXPECT_FALSE(Services.DeleteFileA(Scratch / "held.txt"));
  EXPECT_EQ(Services.CloseHandle(held), 0u);
  EXPECT_TRUE(Services.DeleteFileA(Scratch / "held.txt"));
}

// A file, a directory and a read-only file each block the move, and source and target keep their
// contents. To replace a file, the caller has to delete the target before moving.
TEST_F(FileSystemTest, MoveNeverReplacesAnExistingEntry) {
  WriteText(Scratch / "new.txt", "new");
  EXPECT_FALSE(Services.MoveFileA(Scratch / "new.txt", Scratch / "file.txt"));
  EXPECT_EQ(ReadText(Scratch / "file.txt"), "content");
  EXPECT_EQ(ReadText(Scratch / "new.txt"), "new");
  EXPECT_FALSE(Services.MoveFileA(Scratch / "new.txt", Scratch / "dir"));
  EXPECT_FALSE(Services.MoveFileA(Scratch / "new.txt", Scratch / "readonly.txt"));
  EXPECT_EQ(ReadText(Scratch / "readonly.txt"), "keep");
}

TEST_F(FileSystemTest, MoveIntoAnotherDirectory) {
  EXPECT_TRUE(Services.MoveFileA(Scratch / "file.txt", Scratch / "dir\\moved.txt"));
  EXPECT_EQ(ReadText(Scratch / "dir\\moved.txt"), "content");
  EXPECT_FALSE(Exists(Scratch / "file.txt"));
  // The move makes no folders: the target's parent must exist beforehand, and a failed move leaves
  // the source in its place.
  EXPECT_FALSE(Services.MoveFileA(Scratch / "dir\\moved.txt", Scratch / "missing\\moved.txt"));
  EXPECT_TRUE(Exists(Scratch / "dir\\moved.txt"));
  EXPECT_FALSE(Services.MoveFileA(Scratch / "missing.txt", Scratch / "other.txt"));
}

TEST_F(FileSystemTest, CreateFileEmptiesAnExistingFile) {
  // Starting at 1 makes the check for 0 below meaningful: the service has to write the success
  // code itself and cannot just leave the variable alone.
  DWORD error = 1;
  const platform::FileHandle file = Services.CreateFileA(Scratch / "file.txt", error);
  ASSERT_NE(file, platform::InvalidFile);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Services.CloseHandle(file), 0u);
  TBytes bytes;
  ASSERT_TRUE(ReadBytes(Scratch / "file.txt", bytes));
  EXPECT_TRUE(bytes.empty());
}

// An existing directory answers ErrAccessDenied, the same code as a read-only file, so the code
// alone does not tell the two apart.
TEST_F(FileSystemTest, CreateFileErrorCodes) {
  const struct {
    const char* Name;
    DWORD Expected;
  } cases[] = {
      {"dir", platform::ErrAccessDenied},
      {"missing\\file.txt", platform::ErrPathNotFound},
      {"bad<name", platform::ErrInvalidName},
  };
  for (const auto& c : cases) {
    // The reverse of the success case: error starts at 0, so the expected code can only come from
    // the service.
    DWORD error = 0;
    EXPECT_EQ(Services.CreateFileA(Scratch / c.Name, error), platform::InvalidFile) << c.Name;
    EXPECT_EQ(error, c.Expected) << c.Name;
  }
}

TEST_F(FileSystemTest, CreateFileRefusesAReadOnlyFile) {
  DWORD error = 0;
  EXPECT_EQ(Services.CreateFileA(Scratch / "readonly.txt", error), platform::InvalidFile);
  EXPECT_EQ(error, platform::ErrAccessDenied);
  // CreateFileA empties a file that it opens, so the kept text shows that the refusal came before
  // anything was cut off.
  EXPECT_EQ(ReadText(Scratch / "readonly.txt"), "keep");
}

// CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL over a hidden or system file is refused by Windows; Wine would
// empty it, so the service asks first. The contract has the hidden case on both platforms; POSIX has no
// system attribute.
TEST_F(FileSystemTest, CreateFileRefusesAHiddenOrSystemFile) {
  // Both pairs must deduce to the same type, two const char pointers here, or the braced list has
  // no common element type and the loop does not compile.
  for (const auto& [name, kept] : {std::pair{"hidden.txt", "h"}, std::pair{"system.txt", "s"}}) {
    DWORD error = 0;
    EXPECT_EQ(Services.CreateFileA(Scratch / name, error), platform::InvalidFile) << name;
    EXPECT_EQ(error, platform::ErrAccessDenied) << name;
    EXPECT_EQ(ReadText(Scratch / name), kept) << name;
  }
}

TEST_F(FileSystemTest, CloseHandleReportsAHandleClosedBefore) {
  DWORD error = 0;
  const platform::FileHandle file = Services.CreateFileA(Scratch / "once.txt", error);
  ASSERT_NE(file, platform::InvalidFile);
  EXPECT_EQ(Services.CloseHandle(file), 0u);
  // No file may be opened between the two closes: Windows can hand out a freed handle number
  // again, and the second close would then succeed on another file.
  EXPECT_EQ(Services.CloseHandle(file), platform::ErrInvalidHandle);
}

TEST(ModuleFileName, IsTheFullPathOfTheRunningProgram) {
  TWin32Services services;
  const std::string path = services.GetModuleFileNameA();
  // This must stop the test, not just note a failure: substr throws when its start lies beyond the
  // end of the text.
  ASSERT_GT(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  // The expected name is that of the test executable, so renaming the build target means changing
  // it here too.
  const std::string tail = "win32_services_test.exe";
  ASSERT_GT(path.size(), tail.size());
  // CharLowerA changes the buffer in place and returns it. The buffer is the temporary made by
  // substr, which lives until the end of this statement.
  EXPECT_EQ(CharLowerA(path.substr(path.size() - tail.size()).data()), tail) << path;
  EXPECT_TRUE(services.FileExists(path));
}

}  // namespace

namespace {

// The program's case map for names is the system's: every byte of code page 1252 upcases as CharUpperBuffA
// upcases it, Windows' own rule for the ANSI code page.
TEST(CaseMap, IsTheSystemsForEveryByte) {
  // CharUpperBuffA and CharLowerBuffA work in the system's ANSI code page; under another one the
  // bytes from 0x80 up would stand for other letters and the comparison would mean nothing.
  if (GetACP() != 1252) GTEST_SKIP() << "the system's ANSI code page is not 1252";
  for (int c = 1; c < 256; ++c) {
    char system = static_cast<char>(c);
    // The length of 1 lets a single char serve as the buffer, with no zero byte after it.
    CharUpperBuffA(&system, 1);
    EXPECT_EQ(platform::cp1252::ToUpper(static_cast<unsigned char>(c)), static_cast<unsigned char>(system)) << c;
    char lower = static_cast<char>(c);
    CharLowerBuffA(&lower, 1);
    EXPECT_EQ(platform::cp1252::ToLower(static_cast<unsigned char>(c)), static_cast<unsigned char>(lower)) << c;
  }
}

}  // namespace
