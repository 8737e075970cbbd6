// What the file-system and LZ services promise the setup program, stated once for every platform: the
// POSIX layer runs it natively, the Win32 services run it under Wine. Only the services' interfaces and
// ContractEnv.h are used here.
//
// Expectations marked "derived" are not observed Windows results but follow from the interface's own
// promise (or from the run time above the Windows call); the others are what Windows does. Where Wine
// departs from Windows, the case keeps Windows' answer, says so, and is skipped under Wine for that alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContractEnv.h"
#include "platform/Sha256.h"
#include "platform/WinServices.h"

using namespace platform;

namespace {

// "Carte Géologique.amk" in code page 1252 (é = 0xE9), its upper-case form (É = 0xC9).
const std::string kGeologique = "Carte G\xE9"
                                "ologique.amk";
const std::string kGeologiqueUpper = "CARTE G\xC9"
                                     "OLOGIQUE.AMK";

// A packed file written by hand, so both platforms read the same bytes: three literals, an overlapping
// match that repeats them, and a match into the blanks the window starts with.
const std::string kExpanded = "abcabcabcabc     ";

std::string PackedHeader(std::uint32_t length) {
  std::string h = "SZDD\x88\xF0\x27\x33"
                  "A";
  h += 't';
  for (int i = 0; i < 4; ++i) h += static_cast<char>((length >> (8 * i)) & 0xFF);
  return h;
}

const std::string kStream = std::string("\x07"
                                        "abc"
                                        "\xF0\xF6"
                                        "\x00\x02",
                                        8);

std::string Packed(std::uint32_t promised = 17) { return PackedHeader(promised) + kStream; }

class TContract : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = contract::NewScratchFolder();
    ASSERT_EQ(S.SetCurrentDirectoryA(Dir), ErrSuccess);
  }

  std::string In(const std::string& name) const { return Dir + "\\" + name; }

  void MakeFile(const std::string& name, const std::string& bytes = "content") {
    contract::WriteFileBytes(In(name), bytes);
  }

  void MakeDir(const std::string& name) { ASSERT_EQ(S.CreateDirectoryA(In(name)), ErrSuccess); }

  std::string Bytes(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(contract::ReadFileBytes(In(name), bytes)) << name;
    return bytes;
  }

  DWORD DirectoryTest(const std::string& path) {
    TSearchRec rec;
    const DWORD result = S.FindFirst(path, faDirectory, rec);
    S.FindClose(rec);
    return result;
  }

  // LZOpenFileA + LZCopy + LZClose of `source` into `dest`, as the file step does it.
  LONG Expand(const std::string& source, const std::string& dest) {
    const int in = Lz.LZOpenFileA(In(source), OfRead);
    if (in < 0) return in;
    const int out = Lz.LZOpenFileA(dest, OfCreate);
    EXPECT_GE(out, 0);
    const LONG result = Lz.LZCopy(in, out);
    Lz.LZClose(in);
    Lz.LZClose(out);
    return result;
  }

  TFileServices& S = contract::Services().Files;
  TLzServices& Lz = contract::Services().Lz;
  std::string Dir;
};

// --- The digest of a file (FileSha256).

// The examples of the Secure Hash Standard (FIPS 180-4, NIST's examples), written to files and read back.
TEST_F(TContract, FileDigestIsTheStandardsOnItsExamples) {
  struct TCase {
    std::string Bytes;
    const char* Sha256;
  };
  const TCase cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrst"
       "u",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("a file of " + std::to_string(c.Bytes.size()) + " bytes");
    contract::WriteFileBytes(In("vector.bin"), c.Bytes);
    TSha256 digest{};
    std::uint64_t length = 99;
    ASSERT_EQ(S.FileSha256(In("vector.bin"), digest, length), ErrSuccess);
    EXPECT_EQ(length, c.Bytes.size());
    EXPECT_EQ(HexOf(digest), c.Sha256);
    TSha256 inMemory{};
    ASSERT_TRUE(Sha256(c.Bytes, inMemory));
    EXPECT_EQ(HexOf(inMemory), c.Sha256);
  }
}

// A file of the host, larger than any buffer of the service, against what sha256sum said of it when the
// tests were built.
TEST_F(TContract, FileDigestIsSha256sumsOnARealFile) {
  std::string windowsPath = "Z:";
  for (char c : std::string(SHA256SUM_FILE)) windowsPath += c == '/' ? '\\' : c;
  TSha256 digest{};
  std::uint64_t length = 0;
  ASSERT_EQ(S.FileSha256(windowsPath, digest, length), ErrSuccess) << windowsPath;
  EXPECT_EQ(length, static_cast<std::uint64_t>(SHA256SUM_SIZE));
  EXPECT_EQ(HexOf(digest), SHA256SUM_DIGEST);
}

TEST_F(TContract, FileDigestOfAMissingFileIsAnError) {
  TSha256 digest{};
  std::uint64_t length = 0;
  EXPECT_EQ(S.FileSha256(In("none.bin"), digest, length), ErrFileNotFound);
  EXPECT_EQ(S.FileSha256(Dir + "\\no folder\\none.bin", digest, length), ErrPathNotFound);
}

// --- The directory test (FindFirst with faDirectory).

TEST_F(TContract, DirectoryTestFindsPlainFilesAndDirectories) {
  MakeFile("file");
  MakeDir("dir");
  TSearchRec rec;
  ASSERT_EQ(S.FindFirst(In("dir"), faDirectory, rec), ErrSuccess);
  EXPECT_NE(rec.Attr & faDirectory, 0u);
  EXPECT_EQ(rec.Name, "dir");
  S.FindClose(rec);
  ASSERT_EQ(S.FindFirst(In("file"), faDirectory, rec), ErrSuccess);
  EXPECT_EQ(rec.Attr & faDirectory, 0u);
  EXPECT_EQ(rec.Name, "file");
  S.FindClose(rec);
}

TEST_F(TContract, DirectoryTestPassesOverHiddenEntries) {
  MakeDir("hdir");
  MakeFile("hfile");
  // Derived: the run time's filter skips the hidden entry and asks for the next one, which is not there.
  EXPECT_EQ(DirectoryTest(contract::MakeHidden(In("hdir"))), ErrNoMoreFiles);
  EXPECT_EQ(DirectoryTest(contract::MakeHidden(In("hfile"))), ErrNoMoreFiles);
}

TEST_F(TContract, DirectoryTestTellsMissingEntryFromMissingParent) {
  EXPECT_EQ(DirectoryTest(In("absent")), ErrFileNotFound);
  EXPECT_EQ(DirectoryTest(In("absent\\child")), ErrPathNotFound);
}

TEST_F(TContract, DirectoryTestWithTrailingBackslashFindsNothing) {
  MakeDir("dir");
  // The search pattern after the backslash is empty: a field "C:\AMVO\\" loses one backslash only and
  // then tests "C:\AMVO\", which is absent.
  EXPECT_EQ(DirectoryTest(In("dir\\")), ErrFileNotFound);
}

TEST_F(TContract, ReleasingASearchThatFoundNothingIsHarmless) {
  TSearchRec rec;
  EXPECT_NE(S.FindFirst(In("absent"), faDirectory, rec), ErrSuccess);
  S.FindClose(rec);
  S.FindClose(rec);
}

// --- Creating one directory level.

TEST_F(TContract, CreateDirectoryMakesOneLevel) {
  EXPECT_EQ(S.CreateDirectoryA(In("new")), ErrSuccess);
  EXPECT_EQ(DirectoryTest(In("new")), ErrSuccess);
  EXPECT_EQ(S.CreateDirectoryA(In("a\\b")), ErrPathNotFound);
  EXPECT_EQ(DirectoryTest(In("a")), ErrFileNotFound) << "no parent level may be created";
}

TEST_F(TContract, CreateDirectoryRefusesTakenNames) {
  MakeDir("dir");
  MakeFile("file");
  MakeDir("hidden");
  const std::string hidden = contract::MakeHidden(In("hidden"));
  EXPECT_EQ(S.CreateDirectoryA(In("dir")), ErrAlreadyExists);
  EXPECT_EQ(S.CreateDirectoryA(In("file")), ErrAlreadyExists);
  EXPECT_EQ(S.CreateDirectoryA(hidden), ErrAlreadyExists);
  EXPECT_EQ(S.CreateDirectoryA(In("DIR")), ErrAlreadyExists) << "names ignore case";
}

TEST_F(TContract, CreateDirectoryUnderAFileFails) {
  MakeFile("file");
  EXPECT_EQ(S.CreateDirectoryA(In("file\\symbol")), ErrPathNotFound);
}

TEST_F(TContract, CreateDirectoryAcceptsATrailingBackslash) {
  EXPECT_EQ(S.CreateDirectoryA(In("new\\")), ErrSuccess);
  EXPECT_EQ(DirectoryTest(In("new")), ErrSuccess);
}

// --- Changing the current directory.

TEST_F(TContract, ChangedDirectoryResolvesRelativeNames) {
  MakeDir("sub");
  ASSERT_EQ(S.SetCurrentDirectoryA(In("sub")), ErrSuccess);
  DWORD error = 0;
  const FileHandle file = S.CreateFileA("rel.txt", error);
  ASSERT_NE(file, InvalidFile) << error;
  EXPECT_EQ(S.CloseHandle(file), ErrSuccess);
  EXPECT_TRUE(S.FileExists(In("sub\\rel.txt")));
  EXPECT_FALSE(S.FileExists(In("rel.txt")));
  EXPECT_TRUE(S.FileExists("..\\sub\\rel.txt"));
}

TEST_F(TContract, ChangeDirectoryErrors) {
  MakeFile("file");
  EXPECT_EQ(S.SetCurrentDirectoryA(In("absent")), ErrFileNotFound);
  EXPECT_EQ(S.SetCurrentDirectoryA(In("absent\\deeper")), ErrPathNotFound);
  EXPECT_EQ(S.SetCurrentDirectoryA(In("file")), ErrDirectory);
  EXPECT_EQ(S.SetCurrentDirectoryA(In("a|b")), ErrInvalidName);
}

TEST_F(TContract, ChangeDirectoryWithoutAccessIsDenied) {
  MakeDir("closed");
  if (!contract::DenyTraverse(In("closed"))) GTEST_SKIP() << "this platform cannot deny entry to a folder";
  EXPECT_EQ(S.SetCurrentDirectoryA(In("closed")), ErrAccessDenied);
}

// --- File exists.

TEST_F(TContract, FileExistsIsTrueForEveryFileAndFalseForDirectories) {
  MakeFile("plain");
  MakeFile("ro");
  contract::MakeReadOnly(In("ro"));
  MakeFile("hid");
  const std::string hidden = contract::MakeHidden(In("hid"));
  MakeDir("dir");
  EXPECT_TRUE(S.FileExists(In("plain")));
  EXPECT_TRUE(S.FileExists(In("ro")));
  EXPECT_TRUE(S.FileExists(hidden));
  EXPECT_FALSE(S.FileExists(In("dir")));
  EXPECT_FALSE(S.FileExists(In("absent")));
  EXPECT_FALSE(S.FileExists(In("absent\\plain")));
}

// --- Delete.

TEST_F(TContract, DeleteRemovesAPlainFile) {
  MakeFile("old");
  EXPECT_TRUE(S.DeleteFileA(In("old")));
  EXPECT_FALSE(S.FileExists(In("old")));
}

TEST_F(TContract, DeleteRefusesReadOnlyFilesDirectoriesAndMissingNames) {
  MakeFile("ro", "kept");
  contract::MakeReadOnly(In("ro"));
  MakeDir("dir");
  EXPECT_FALSE(S.DeleteFileA(In("ro")));
  EXPECT_EQ(Bytes("ro"), "kept");
  EXPECT_FALSE(S.DeleteFileA(In("dir")));
  EXPECT_EQ(DirectoryTest(In("dir")), ErrSuccess);
  EXPECT_FALSE(S.DeleteFileA(In("absent")));
}

TEST_F(TContract, DeleteRefusesAFileHeldOpen) {
  const int held = Lz.LZOpenFileA("held", OfCreate);
  ASSERT_GE(held, 0);
  EXPECT_FALSE(S.DeleteFileA("held"));
  Lz.LZClose(held);
  EXPECT_TRUE(S.DeleteFileA("held"));
}

// --- The lock file.

TEST_F(TContract, ALockFileHasOneHolderAndGoesWithIt) {
  DWORD error = 0;
  const FileHandle lock = S.OpenLockFile("setup.$$$", error);
  ASSERT_NE(lock, InvalidFile) << error;
  EXPECT_EQ(S.OpenLockFile("setup.$$$", error), InvalidFile);
  EXPECT_EQ(error, ErrSharingViolation);
  EXPECT_EQ(S.CreateFileA("setup.$$$", error), InvalidFile);
  EXPECT_EQ(error, ErrSharingViolation);
  EXPECT_FALSE(S.DeleteFileA("setup.$$$"));
  EXPECT_FALSE(S.MoveFileA("setup.$$$", "moved"));
  EXPECT_EQ(S.CloseHandle(lock), ErrSuccess);
  EXPECT_FALSE(S.FileExists("setup.$$$")) << "deleted when closed";
  const FileHandle again = S.OpenLockFile("setup.$$$", error);
  EXPECT_NE(again, InvalidFile) << error;
  if (again != InvalidFile) S.CloseHandle(again);
}

TEST_F(TContract, ALockFileLeftBehindIsTakenOver) {
  MakeFile("setup.$$$", "left by a run that could not delete it");
  DWORD error = 0;
  const FileHandle lock = S.OpenLockFile("setup.$$$", error);
  ASSERT_NE(lock, InvalidFile) << error;
  EXPECT_EQ(S.CloseHandle(lock), ErrSuccess);
  EXPECT_FALSE(S.FileExists("setup.$$$"));
}

// --- Rename.

TEST_F(TContract, RenameNeverReplaces) {
  MakeFile("temp.$$$", "new");
  MakeFile("target", "old");
  MakeDir("dir");
  EXPECT_FALSE(S.MoveFileA("temp.$$$", "target"));
  EXPECT_FALSE(S.MoveFileA("temp.$$$", "TARGET"));
  EXPECT_FALSE(S.MoveFileA("temp.$$$", "dir"));
  EXPECT_EQ(Bytes("target"), "old");
  EXPECT_EQ(Bytes("temp.$$$"), "new");
}

TEST_F(TContract, RenameMovesIntoASubdirectory) {
  MakeDir("symbol");
  MakeFile("temp.$$$", "map");
  ASSERT_TRUE(S.MoveFileA("temp.$$$", "symbol\\Plan de ville.amk"));
  EXPECT_FALSE(S.FileExists("temp.$$$"));
  EXPECT_EQ(Bytes("symbol\\Plan de ville.amk"), "map");
}

TEST_F(TContract, RenameIntoAMissingDirectoryFails) {
  MakeFile("temp.$$$", "map");
  MakeFile("symbol");
  EXPECT_FALSE(S.MoveFileA("temp.$$$", "absent\\x.amk"));
  EXPECT_FALSE(S.MoveFileA("temp.$$$", "symbol\\x.amk")) << "a file is no folder";
  EXPECT_EQ(Bytes("temp.$$$"), "map");
}

TEST_F(TContract, RenameOfAMissingFileFails) { EXPECT_FALSE(S.MoveFileA("absent", "other")); }

// --- Create or truncate.

TEST_F(TContract, CreateFileMakesAnEmptyFile) {
  DWORD error = 99;
  const FileHandle file = S.CreateFileA("temp.$$$", error);
  ASSERT_NE(file, InvalidFile);
  EXPECT_EQ(S.CloseHandle(file), ErrSuccess);
  EXPECT_EQ(Bytes("temp.$$$"), "");
}

TEST_F(TContract, CreateFileEmptiesAnExistingFile) {
  MakeFile("temp.$$$", "left over from an earlier run");
  DWORD error = 0;
  const FileHandle file = S.CreateFileA("temp.$$$", error);
  ASSERT_NE(file, InvalidFile) << error;
  EXPECT_EQ(S.CloseHandle(file), ErrSuccess);
  EXPECT_EQ(Bytes("temp.$$$"), "");
}

// Windows refuses the read-only file; Wine running as root writes through the mode bits and is wrong there.
TEST_F(TContract, CreateFileRefusesReadOnlyFilesAndDirectories) {
  MakeFile("ro", "kept");
  contract::MakeReadOnly(In("ro"));
  MakeDir("dir");
  DWORD error = 0;
  EXPECT_EQ(S.CreateFileA("ro", error), InvalidFile);
  EXPECT_EQ(error, ErrAccessDenied);
  EXPECT_EQ(Bytes("ro"), "kept");
  EXPECT_EQ(S.CreateFileA("dir", error), InvalidFile);
  EXPECT_EQ(error, ErrAccessDenied);
  EXPECT_EQ(S.CreateFileA("absent\\temp.$$$", error), InvalidFile);
  EXPECT_EQ(error, ErrPathNotFound);
}

// Windows refuses to replace a hidden file with a plain one (CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL);
// Wine writes through it, and the service asks first, as it does for a read-only file.
TEST_F(TContract, CreateFileRefusesHiddenFiles) {
  MakeFile("hid", "kept");
  const std::string hidden = contract::MakeHidden(In("hid"));
  DWORD error = 0;
  EXPECT_EQ(S.CreateFileA(hidden, error), InvalidFile);
  EXPECT_EQ(error, ErrAccessDenied);
  std::string bytes;
  EXPECT_TRUE(contract::ReadFileBytes(hidden, bytes));
  EXPECT_EQ(bytes, "kept");
}

TEST_F(TContract, ClosingAFileTwiceFailsTheSecondTime) {
  DWORD error = 0;
  const FileHandle file = S.CreateFileA("f", error);
  ASSERT_NE(file, InvalidFile);
  EXPECT_EQ(S.CloseHandle(file), ErrSuccess);
  EXPECT_NE(S.CloseHandle(file), ErrSuccess);
}

// --- LZ expansion library.

TEST_F(TContract, PackedFileIsExpanded) {
  MakeFile("sample.tx_", Packed());
  EXPECT_EQ(Expand("sample.tx_", "temp.$$$"), static_cast<LONG>(kExpanded.size()));
  EXPECT_EQ(Bytes("temp.$$$"), kExpanded);
}

TEST_F(TContract, PlainFileIsCopiedAsItIs) {
  const std::string plain("SZDD is no signature\r\n\x00\xFF", 24);
  MakeFile("plain.txt", plain);
  EXPECT_EQ(Expand("plain.txt", "temp.$$$"), static_cast<LONG>(plain.size()));
  EXPECT_EQ(Bytes("temp.$$$"), plain);
  MakeFile("empty", "");
  EXPECT_EQ(Expand("empty", "out"), 0);
  EXPECT_EQ(Bytes("out"), "");
}

TEST_F(TContract, OpenForReadFailsForMissingFilesAndDirectories) {
  MakeDir("dir");
  EXPECT_LT(Lz.LZOpenFileA(In("absent.ex_"), OfRead), 0);
  EXPECT_LT(Lz.LZOpenFileA(In("absent\\amvo.ex_"), OfRead), 0);
  EXPECT_LT(Lz.LZOpenFileA(In("dir"), OfRead), 0);
}

TEST_F(TContract, OpenForCreateEmptiesOrRefusesLikeCreateFile) {
  MakeFile("temp.$$$", "old content");
  MakeFile("ro", "kept");
  contract::MakeReadOnly(In("ro"));
  MakeDir("dir");
  const int out = Lz.LZOpenFileA("temp.$$$", OfCreate);
  ASSERT_GE(out, 0);
  Lz.LZClose(out);
  EXPECT_EQ(Bytes("temp.$$$"), "");
  // Derived: raw LZ32, failing on the folder, retries the name with its last character made '_' and
  // creates "dir._"; the service promises the file of that name or a failure.
  EXPECT_LT(Lz.LZOpenFileA("dir", OfCreate), 0);
  EXPECT_LT(Lz.LZOpenFileA("ro", OfCreate), 0);  // Windows; Wine as root writes through, see above
  EXPECT_EQ(Bytes("ro"), "kept");
}

// Derived from the interface: raw LZ32 returns the bytes it produced; the service must say damaged.
TEST_F(TContract, DamagedPackedFilesAreReadErrors) {
  struct TCase {
    const char* What;
    std::string Bytes;
  };
  const std::vector<TCase> cases = {
      {"header promises more than the stream gives", Packed(20)},
      {"header promises less than the stream gives", Packed(10)},
      {"stream cut inside a match", Packed().substr(0, Packed().size() - 1)},
      {"signature without a whole header", Packed().substr(0, 10)},
  };
  for (const TCase& c : cases) {
    MakeFile("damaged.am_", c.Bytes);
    EXPECT_EQ(Expand("damaged.am_", "temp.$$$"), LzErrorRead) << c.What;
  }
}

// Every packed file the expander meets: what the copy gives and what the destination then holds. Derived
// where the length is checked: raw LZ32 returns what it produced, the service must say damaged.
TEST_F(TContract, CopyExpandsAndChecksThePromisedLength) {
  auto header = [](std::uint32_t promised) { return PackedHeader(promised); };
  // A stream of literals only: a control byte of all ones before every eight bytes.
  auto literals = [&](const std::string& text, std::uint32_t promised) {
    std::string out = header(promised);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i % 8 == 0) out += '\xFF';
      out += text[i];
    }
    return out;
  };
  const char kSample[] = "Carte AMVO\r\n\x00\xE9\xFF binary and text";
  const std::string sample(kSample, sizeof kSample - 1);  // the zero byte inside included
  const auto length = static_cast<std::uint32_t>(sample.size());
  std::string otherMode = literals("abc", 3);
  otherMode[8] = 'B';
  const struct {
    const char* What;
    std::string File;
    LONG Expected;
    std::string Output;  // the destination afterwards, when the copy succeeded
  } cases[] = {
      {"literals", literals(sample, length), static_cast<LONG>(length), sample},
      // Control 0xFE: a match first, five blanks of the window's start at 0xFF0, then three literals.
      {"a match into the initial window",
       header(8) + std::string("\xFE\xF0\xF2"
                               "abc",
                               6),
       8, "     abc"},
      {"an empty packed file", header(0), 0, ""},
      {"a plain file copies as it is", "plain text, no signature", 24, "plain text, no signature"},
      {"an empty plain file", "", 0, ""},
      {"a plain file shorter than the signature", "SZD", 3, "SZD"},
      {"the header promises more", literals(sample, length + 1), LzErrorRead, ""},
      {"the header promises less", literals(sample, length - 1), LzErrorRead, ""},
      {"the header ends early", header(5).substr(0, 11), LzErrorRead, ""},
      {"a packing mode other than A", otherMode, LzErrorRead, ""},
      {"the signature alone", header(5).substr(0, 8), LzErrorRead, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    MakeFile("source._", c.File);
    EXPECT_EQ(Expand("source._", "temp.$$$"), c.Expected);
    if (c.Expected >= 0) {
      EXPECT_EQ(Bytes("temp.$$$"), c.Output);
    }
    // Both handles are closed: nothing holds either file any more.
    EXPECT_TRUE(S.DeleteFileA("source._"));
    EXPECT_TRUE(S.DeleteFileA("temp.$$$"));
  }
}

TEST_F(TContract, ClosingLzHandlesTwiceIsHarmless) {
  MakeFile("sample.tx_", Packed());
  const int in = Lz.LZOpenFileA(In("sample.tx_"), OfRead);
  const int out = Lz.LZOpenFileA("temp.$$$", OfCreate);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  Lz.LZClose(in);
  Lz.LZClose(out);
  Lz.LZClose(in);
  Lz.LZClose(out);
  EXPECT_TRUE(S.DeleteFileA("temp.$$$")) << "the closed handle no longer holds the file";
}

// --- A folder's read-only attribute: shown, and no bar to entries being made, renamed or deleted in it.

TEST_F(TContract, ReadOnlyFolderIsShownButTakesNewEntries) {
  MakeDir("ro");
  MakeFile("ro\\inside", "old");
  MakeFile("loose", "loose");
  contract::MakeReadOnly(In("ro"));
  if (!contract::IsWine()) {  // Wine does not keep a folder's read-only attribute; Windows shows it
    TSearchRec rec;
    ASSERT_EQ(S.FindFirst(In("ro"), faDirectory, rec), ErrSuccess);
    EXPECT_EQ(rec.Attr & (faDirectory | faReadOnly), faDirectory | faReadOnly);
    S.FindClose(rec);
  }
  if (contract::HostRefusesReadOnlyFolders()) {
    // What an access list refusing this user gives on Windows.
    EXPECT_EQ(S.CreateDirectoryA(In("ro\\sub")), ErrAccessDenied);
    EXPECT_FALSE(S.MoveFileA("loose", "ro\\loose"));
    EXPECT_FALSE(S.DeleteFileA("ro\\inside"));
    return;
  }
  EXPECT_EQ(S.CreateDirectoryA(In("ro\\sub")), ErrSuccess);
  DWORD error = 0;
  const FileHandle file = S.CreateFileA("ro\\temp.$$$", error);
  ASSERT_NE(file, InvalidFile) << error;
  EXPECT_EQ(S.CloseHandle(file), ErrSuccess);
  EXPECT_TRUE(S.DeleteFileA("ro\\inside"));
  EXPECT_TRUE(S.MoveFileA("ro\\temp.$$$", "ro\\inside"));
  EXPECT_TRUE(S.MoveFileA("loose", "ro\\loose"));
  EXPECT_EQ(Bytes("ro\\loose"), "loose");
  EXPECT_EQ(DirectoryTest(In("ro\\sub")), ErrSuccess);
}

// --- Device names: every folder holds CON, PRN, AUX, NUL, COM1-9 and LPT1-9, in any case and with any
// extension; none of them is ever a folder.

struct TDeviceCase {
  const char* Name;
  const char* Found;     // the name the directory search reports
  bool WineMakesFolder;  // Wine makes a folder "nul.txt"; Windows opens NUL and makes nothing
};

const TDeviceCase kDevices[] = {
    {"con", "con", false},    {"CON", "CON", false},   {"con.", "con", false},      {"nul.txt", "nul", true},
    {"Nul.TXT", "Nul", true}, {"prn", "prn", false},   {"aux", "aux", false},       {"com1", "com1", false},
    {"COM9", "COM9", false},  {"lpt1", "lpt1", false}, {"lpt9.doc", "lpt9", false},
};

TEST_F(TContract, DeviceNamesAreFoundAsFilesAndNeverFolders) {
  for (const TDeviceCase& c : kDevices) {
    SCOPED_TRACE(c.Name);
    TSearchRec rec;
    ASSERT_EQ(S.FindFirst(In(c.Name), faDirectory, rec), ErrSuccess);
    EXPECT_EQ(rec.Attr, faArchive);
    EXPECT_EQ(rec.Name, c.Found);
    S.FindClose(rec);
    EXPECT_TRUE(S.FileExists(In(c.Name)));
    EXPECT_EQ(DirectoryTest(In(std::string(c.Name) + "\\symbol")), ErrPathNotFound);
    EXPECT_EQ(S.CreateDirectoryA(In(std::string(c.Name) + "\\symbol")), ErrPathNotFound);
    if (!(c.WineMakesFolder && contract::IsWine())) {
      EXPECT_NE(S.CreateDirectoryA(In(c.Name)), ErrSuccess);
    }
    EXPECT_EQ(DirectoryTest(In(std::string(c.Name) + "\\symbol")), ErrPathNotFound) << "still no folder";
  }
  EXPECT_EQ(S.CreateDirectoryA(In("con")), ErrInvalidHandle);
  EXPECT_EQ(DirectoryTest(In("absent\\con")), ErrPathNotFound);
}

// Windows counts the superscript digits one, two and three (1252 bytes B9, B2, B3) as digits of COM and LPT,
// as its documentation of names says.
TEST_F(TContract, SuperscriptDigitsNameDevicesToo) {
  if (contract::IsWine()) GTEST_SKIP() << "Wine makes folders of these names; Windows documents them as devices";
  for (const char* name : {"COM\xB9", "com\xB2", "LPT\xB3", "LPT\xB3.txt", "Com\xB9.doc"}) {
    SCOPED_TRACE(name);
    TSearchRec rec;
    ASSERT_EQ(S.FindFirst(In(name), faDirectory, rec), ErrSuccess);
    EXPECT_EQ(rec.Attr, faArchive);
    S.FindClose(rec);
    EXPECT_TRUE(S.FileExists(In(name)));
    EXPECT_NE(S.CreateDirectoryA(In(name)), ErrSuccess);
    EXPECT_EQ(S.CreateDirectoryA(In(std::string(name) + "\\symbol")), ErrPathNotFound);
  }
}

TEST_F(TContract, NamesThatOnlyLookLikeDevicesAreOrdinary) {
  for (const char* name : {"com0", "lpt10", "conx", "console", "nul_", "auxiliary.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DirectoryTest(In(name)), ErrFileNotFound);
    EXPECT_EQ(S.CreateDirectoryA(In(name)), ErrSuccess);
    TSearchRec rec;
    ASSERT_EQ(S.FindFirst(In(name), faDirectory, rec), ErrSuccess);
    EXPECT_EQ(rec.Attr & faDirectory, faDirectory);
    S.FindClose(rec);
  }
}

TEST_F(TContract, OpeningADeviceNeverMakesAFile) {
  DWORD error = 0;
  EXPECT_EQ(S.CreateFileA("con", error), InvalidFile);
  EXPECT_EQ(error, ErrInvalidHandle);
  EXPECT_LT(Lz.LZOpenFileA("CON", OfCreate), 0);
  EXPECT_LT(Lz.LZOpenFileA(In("con"), OfRead), 0);
  EXPECT_LT(Lz.LZOpenFileA(In("nul"), OfRead), 0) << "only a file on a disk is expanded";
  EXPECT_FALSE(S.DeleteFileA("con"));
  MakeFile("sample.tx_", Packed());
  EXPECT_FALSE(S.MoveFileA("sample.tx_", "nul.txt"));
  // NUL takes what is written to it and keeps nothing.
  const FileHandle nul = S.CreateFileA("nul.txt", error);
  ASSERT_NE(nul, InvalidFile) << error;
  EXPECT_EQ(S.CloseHandle(nul), ErrSuccess);
  EXPECT_EQ(Expand("sample.tx_", "NUL"), static_cast<LONG>(kExpanded.size()));
  EXPECT_EQ(Bytes("sample.tx_"), Packed());
}

// --- Path limits: a full path of MAX_PATH characters with its terminating zero for a file, 248 for a
// folder being made; a relative name counts with the folder it resolves against.

class TPathLimits : public TContract {
 protected:
  // A name in the scratch folder whose full path has exactly `length` characters.
  std::string PathOfLength(size_t length) const {
    const size_t name = length - Dir.size() - 1;
    EXPECT_LE(name, 255u) << "a component holds at most 255 characters";
    return In(std::string(name, 'd'));
  }
};

TEST_F(TPathLimits, FolderOf247CharactersIsMadeAndOf248Refused) {
  EXPECT_EQ(S.CreateDirectoryA(PathOfLength(247)), ErrSuccess);
  EXPECT_EQ(DirectoryTest(PathOfLength(247)), ErrSuccess);
  EXPECT_EQ(S.CreateDirectoryA(PathOfLength(248)), ErrFilenameTooLong);
  EXPECT_EQ(DirectoryTest(PathOfLength(248)), ErrFileNotFound);
  EXPECT_EQ(S.CreateDirectoryA(PathOfLength(255)), ErrFilenameTooLong);
}

TEST_F(TPathLimits, FileOf259CharactersIsMadeAndLongerRefused) {
  DWORD error = 0;
  const FileHandle file = S.CreateFileA(PathOfLength(259), error);
  ASSERT_NE(file, InvalidFile) << error;
  EXPECT_EQ(S.CloseHandle(file), ErrSuccess);
  EXPECT_TRUE(S.FileExists(PathOfLength(259)));
  EXPECT_TRUE(S.DeleteFileA(PathOfLength(259)));
  const std::string tooLong = PathOfLength(261);
  EXPECT_EQ(S.CreateFileA(tooLong, error), InvalidFile);
  EXPECT_EQ(error, ErrFilenameTooLong);
  EXPECT_LT(Lz.LZOpenFileA(tooLong, OfCreate), 0);
  TSearchRec rec;
  EXPECT_EQ(S.FindFirst(tooLong, faDirectory, rec), ErrFilenameTooLong);
  S.FindClose(rec);
  EXPECT_FALSE(S.FileExists(tooLong));
}

TEST_F(TPathLimits, RelativeNameCountsWithItsFolder) {
  const std::string deep = PathOfLength(240);
  ASSERT_EQ(S.CreateDirectoryA(deep), ErrSuccess);
  ASSERT_EQ(S.SetCurrentDirectoryA(deep), ErrSuccess);
  DWORD error = 0;
  EXPECT_EQ(S.CreateFileA("symbol-file-of-thirty-letters", error), InvalidFile);
  EXPECT_EQ(error, ErrFilenameTooLong);
  const FileHandle file = S.CreateFileA("temp.$$$", error);  // 249 characters in all
  ASSERT_NE(file, InvalidFile) << error;
  EXPECT_EQ(S.CloseHandle(file), ErrSuccess);
}

// --- The expansion library opens any path within MAX_PATH (LZ32's own open stops at 127 characters).

TEST_F(TPathLimits, DeepMediumAndDeepTargetExpand) {
  const std::string medium = In(std::string(100, 'm'));
  ASSERT_EQ(S.CreateDirectoryA(medium), ErrSuccess);
  const std::string packed = medium + "\\startup.da_";
  contract::WriteFileBytes(packed, Packed());
  const std::string target = PathOfLength(150);
  ASSERT_EQ(S.CreateDirectoryA(target), ErrSuccess);
  ASSERT_EQ(S.SetCurrentDirectoryA(target), ErrSuccess);
  const int in = Lz.LZOpenFileA(packed, OfRead);
  ASSERT_GE(in, 0) << packed.size() << " characters";
  const int out = Lz.LZOpenFileA("temp.$$$", OfCreate);
  ASSERT_GE(out, 0);
  EXPECT_EQ(Lz.LZCopy(in, out), static_cast<LONG>(kExpanded.size()));
  Lz.LZClose(in);
  Lz.LZClose(out);
  std::string bytes;
  EXPECT_TRUE(contract::ReadFileBytes(target + "\\temp.$$$", bytes));
  EXPECT_EQ(bytes, kExpanded);
}

TEST_F(TContract, ExpandedFileGetsThePackedFilesLastWriteTime) {
  const long long packedTime = 983707200;  // 4 March 2001, 12:00 UTC
  for (const std::string& source : {std::string("sample.tx_"), std::string("plain.txt")}) {
    SCOPED_TRACE(source);
    MakeFile(source, source == "plain.txt" ? "plain" : Packed());
    contract::SetLastWriteTime(In(source), packedTime);
    ASSERT_GE(Expand(source, "temp.$$$"), 0);
    EXPECT_EQ(contract::LastWriteTime(In("temp.$$$")), packedTime);
    ASSERT_TRUE(S.DeleteFileA("temp.$$$"));
  }
}

// --- Names: code page 1252, invalid characters, trailing dots and blanks, case.

TEST_F(TContract, AccentedNamesWithBlanksRoundTrip) {
  MakeDir("symbol");
  DWORD error = 0;
  const FileHandle file = S.CreateFileA("symbol\\" + kGeologique, error);
  ASSERT_NE(file, InvalidFile) << error;
  S.CloseHandle(file);
  TSearchRec rec;
  ASSERT_EQ(S.FindFirst(In("symbol\\" + kGeologique), faDirectory, rec), ErrSuccess);
  EXPECT_EQ(rec.Name, kGeologique);
  S.FindClose(rec);
  EXPECT_TRUE(S.FileExists("symbol\\" + kGeologiqueUpper)) << "accented letters ignore case too";
  EXPECT_TRUE(S.DeleteFileA("SYMBOL\\" + kGeologiqueUpper));
  EXPECT_FALSE(S.FileExists("symbol\\" + kGeologique));
}

TEST_F(TContract, InvalidCharactersAreInvalidNames) {
  for (const char* bad : {"a<b", "a>b", "a\"b", "a|b", "a?b", "a*b",
                          "a\x01"
                          "b",
                          "a\x1F"
                          "b"}) {
    EXPECT_EQ(S.CreateDirectoryA(In(bad)), ErrInvalidName) << bad;
  }
  DWORD error = 0;
  EXPECT_EQ(S.CreateFileA("a|b", error), InvalidFile);
  EXPECT_EQ(error, ErrInvalidName);
  EXPECT_FALSE(S.FileExists("a|b"));
}

TEST_F(TContract, TrailingDotsAndBlanksAreDropped) {
  EXPECT_EQ(S.CreateDirectoryA(In("AMVO. ")), ErrSuccess);
  TSearchRec rec;
  ASSERT_EQ(S.FindFirst(In("AMVO"), faDirectory, rec), ErrSuccess);
  EXPECT_EQ(rec.Name, "AMVO");
  S.FindClose(rec);
  EXPECT_EQ(S.CreateDirectoryA(In("AMVO.")), ErrAlreadyExists);
  DWORD error = 0;
  const FileHandle file = S.CreateFileA("AMVO.\\f . .", error);
  ASSERT_NE(file, InvalidFile) << error;
  S.CloseHandle(file);
  EXPECT_TRUE(S.FileExists(In("AMVO\\f")));
}

// Only "." and ".." are the folder and its parent: three dots or more before a separator are no way up,
// so nothing is made or found through them (above all not beside the scratch folder). Three dots are
// refused as an invalid name, more are a name that the scratch folder does not hold (the codes are Wine's
// answers; the program reads only the refusal).
TEST_F(TContract, ThreeDotsOrMoreAreNoWayUp) {
  MakeFile("f");
  for (const char* dots : {"...", "....", "....."}) {
    SCOPED_TRACE(dots);
    const std::string through = std::string(dots) + "\\";
    const DWORD refusal = std::string(dots) == "..." ? ErrInvalidName : ErrPathNotFound;
    EXPECT_EQ(S.CreateDirectoryA(In(through + "DotsTarget")), refusal);
    EXPECT_EQ(DirectoryTest(In("..\\DotsTarget")), ErrFileNotFound) << "made beside the scratch folder";
    EXPECT_EQ(DirectoryTest(In(through + "f")), refusal);
    EXPECT_FALSE(S.FileExists(In(through + "f")));
    EXPECT_EQ(DirectoryTest(In("..\\f")), ErrFileNotFound);
  }
}

// "\\?\" before a full path turns its parsing off (the names are taken exactly as written), "\\.\" names
// the same folder with the path parsed as usual: both reach the folders of a drive.
TEST_F(TContract, DevicePrefixesNameTheDrivesFolders) {
  EXPECT_EQ(S.CreateDirectoryA("\\\\?\\" + In("AMVO")), ErrSuccess);
  EXPECT_EQ(DirectoryTest(In("AMVO")), ErrSuccess);
  EXPECT_EQ(S.CreateDirectoryA("\\\\?\\" + In("AMVO\\symbol")), ErrSuccess);
  EXPECT_EQ(DirectoryTest("\\\\.\\" + In("AMVO\\symbol")), ErrSuccess);
  EXPECT_EQ(S.CreateDirectoryA("\\\\.\\" + In("Other")), ErrSuccess);
  EXPECT_EQ(DirectoryTest("\\\\?\\" + In("Other")), ErrSuccess);
  EXPECT_EQ(S.CreateDirectoryA("\\\\?\\" + In("AMVO")), ErrAlreadyExists);
  ASSERT_EQ(S.SetCurrentDirectoryA("\\\\?\\" + In("AMVO")), ErrSuccess);
  DWORD error = 0;
  const FileHandle file = S.CreateFileA("symbol\\temp.$$$", error);
  ASSERT_NE(file, InvalidFile) << error;
  EXPECT_EQ(S.CloseHandle(file), ErrSuccess);
  EXPECT_TRUE(S.FileExists(In("AMVO\\symbol\\temp.$$$")));
  EXPECT_TRUE(S.MoveFileA("\\\\.\\" + In("AMVO\\symbol\\temp.$$$"), "\\\\?\\" + In("AMVO\\moved")));
  EXPECT_TRUE(S.FileExists("moved"));
  EXPECT_TRUE(S.DeleteFileA("\\\\?\\" + In("AMVO\\moved")));
  EXPECT_FALSE(S.FileExists(In("AMVO\\moved")));
}

TEST_F(TContract, LookupsIgnoreCaseAndKeepTheEntrysOwnName) {
  MakeDir("Symbol");
  MakeFile("Symbol\\Logo AMVO.amk", "logo");
  TSearchRec rec;
  ASSERT_EQ(S.FindFirst(In("SYMBOL"), faDirectory, rec), ErrSuccess);
  EXPECT_EQ(rec.Name, "Symbol");
  S.FindClose(rec);
  EXPECT_TRUE(S.FileExists("symbol\\logo amvo.AMK"));
  EXPECT_EQ(S.SetCurrentDirectoryA(In("sYmBoL")), ErrSuccess);
  EXPECT_TRUE(S.FileExists("Logo AMVO.amk"));
}

// --- The program's own path.

TEST_F(TContract, ModulePathIsAFullPathOfAnExistingFile) {
  const std::string self = S.GetModuleFileNameA();
  ASSERT_GE(self.size(), 4u);
  EXPECT_EQ(self.substr(1, 2), ":\\");
  EXPECT_TRUE(S.FileExists(self));
}

}  // namespace

// --- Registry: what RegCreateKeyExA, RegSetValueExA, RegOpenKeyExA, RegQueryValueExA and RegCloseKey
// promise, in a key of this test program's own under HKEY_LOCAL_MACHINE.

namespace {

std::string Sz(const std::string& text) { return text + '\0'; }

class TRegistryContract : public ::testing::Test {
 protected:
  void SetUp() override { Key = contract::NewScratchKey(); }

  HKEY Create(HKEY parent, const std::string& path, DWORD* disposition = nullptr) {
    HKEY key = 0;
    EXPECT_EQ(S.RegCreateKeyExA(parent, path, RegOptionNonVolatile, KeyAllAccess, key, disposition), 0) << path;
    return key;
  }
  LONG Set(HKEY key, const std::string& name, DWORD type, const std::string& data) {
    return S.RegSetValueExA(key, name, type, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size()));
  }
  // The value as a reader that opens the key afresh gets it: 0 and the bytes, or the error.
  LONG Read(HKEY root, const std::string& path, const std::string& name, DWORD& type, std::string& data) {
    HKEY key = 0;
    if (const LONG error = S.RegOpenKeyExA(root, path, 0, KeyRead, key)) return error;
    BYTE buffer[256];
    DWORD size = sizeof buffer;
    const LONG error = S.RegQueryValueExA(key, name, &type, buffer, &size);
    data.assign(reinterpret_cast<const char*>(buffer), error == 0 ? size : 0);
    EXPECT_EQ(S.RegCloseKey(key), 0);
    return error;
  }

  TRegistryServices& S = contract::Services().Registry;
  std::string Key;
};

TEST_F(TRegistryContract, CreateOpensTheKeyWhetherNewOrThere) {
  DWORD disposition = 0;
  HKEY key = Create(HKeyLocalMachine, Key, &disposition);
  EXPECT_EQ(disposition, RegCreatedNewKey);
  EXPECT_EQ(S.RegCloseKey(key), 0);
  key = Create(HKeyLocalMachine, Key, &disposition);
  EXPECT_EQ(disposition, RegOpenedExistingKey);
  HKEY nested = Create(key, "shell\\open\\command", &disposition);
  EXPECT_EQ(disposition, RegCreatedNewKey) << "a parent key just created takes a path of several levels";
  EXPECT_EQ(S.RegCloseKey(nested), 0);
  EXPECT_EQ(S.RegCloseKey(key), 0);
  HKEY opened = 0;
  EXPECT_EQ(S.RegOpenKeyExA(HKeyLocalMachine, Key + "\\shell\\open\\command", 0, KeyRead, opened), 0);
  EXPECT_EQ(S.RegCloseKey(opened), 0);
  EXPECT_EQ(S.RegOpenKeyExA(HKeyLocalMachine, Key + "\\missing", 0, KeyRead, opened),
            static_cast<LONG>(ErrFileNotFound));
}

TEST_F(TRegistryContract, ValuesKeepTheirTypeAndExactBytes) {
  const struct {
    const char* Name;
    DWORD Type;
    std::string Data;
  } cases[] = {
      {"Language", RegSz,
       Sz("Fran\xE7"
          "ais")},
      {"", RegSz, Sz("\"C:\\AMVO\\amvo.exe\" %1")},  // the key's default value
      {"InstallDir", RegSz, Sz("C:\\Program Files\\AMVO")},
      {"Empty", RegSz, Sz("")},
      {"Binary", RegBinary, std::string("\x00\x01\xFF\x00", 4)},
      {"Number", RegDword, std::string("\x2A\x00\x00\x00", 4)},
  };
  HKEY key = Create(HKeyLocalMachine, Key);
  for (const auto& c : cases) EXPECT_EQ(Set(key, c.Name, c.Type, c.Data), 0) << c.Name;
  EXPECT_EQ(S.RegCloseKey(key), 0);
  for (const auto& c : cases) {
    DWORD type = 0;
    std::string data;
    ASSERT_EQ(Read(HKeyLocalMachine, Key, c.Name, type, data), 0) << c.Name;
    EXPECT_EQ(type, c.Type) << c.Name;
    EXPECT_EQ(data, c.Data) << c.Name;
  }
}

TEST_F(TRegistryContract, QueryGivesTheSizeWhenTheBufferIsTooSmall) {
  HKEY key = Create(HKeyLocalMachine, Key);
  const std::string dir = Sz("C:\\Program Files\\AMVO");
  ASSERT_EQ(Set(key, "InstallDir", RegSz, dir), 0);
  DWORD type = 0;
  BYTE small[4];
  DWORD size = sizeof small;
  EXPECT_EQ(S.RegQueryValueExA(key, "InstallDir", &type, small, &size), static_cast<LONG>(ErrMoreData));
  EXPECT_EQ(size, dir.size());
  size = 0;
  EXPECT_EQ(S.RegQueryValueExA(key, "InstallDir", &type, nullptr, &size), 0) << "a null buffer asks the size";
  EXPECT_EQ(size, dir.size());
  EXPECT_EQ(type, RegSz);
  size = sizeof small;
  EXPECT_EQ(S.RegQueryValueExA(key, "Missing", &type, small, &size), static_cast<LONG>(ErrFileNotFound));
  EXPECT_EQ(S.RegCloseKey(key), 0);
}

TEST_F(TRegistryContract, KeyAndValueNamesIgnoreCaseAccentedLettersToo) {
  HKEY key = Create(HKeyLocalMachine, Key + "\\Carte G\xE9ologique");
  ASSERT_EQ(Set(key,
                "D\xE9"
                "faut",
                RegSz, Sz("oui")),
            0);
  EXPECT_EQ(S.RegCloseKey(key), 0);
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(Read(HKeyLocalMachine, Key + "\\CARTE G\xC9OLOGIQUE",
                 "D\xC9"
                 "FAUT",
                 type, data),
            0);
  EXPECT_EQ(data, Sz("oui"));
  DWORD disposition = 0;
  key = Create(HKeyLocalMachine, Key + "\\carte g\xE9ologique", &disposition);
  EXPECT_EQ(disposition, RegOpenedExistingKey);
  EXPECT_EQ(S.RegCloseKey(key), 0);
}

// The document type is written under HKEY_CLASSES_ROOT; a machine-wide reader finds it in
// HKEY_LOCAL_MACHINE\Software\Classes.
TEST_F(TRegistryContract, ClassesRootIsTheMachinesClasses) {
  const std::string name = "." + Key.substr(Key.rfind('\\') + 1);
  HKEY key = Create(HKeyClassesRoot, name);
  ASSERT_EQ(Set(key, "", RegSz, Sz("AMVOMap")), 0);
  EXPECT_EQ(S.RegCloseKey(key), 0);
  DWORD type = 0;
  std::string data;
  EXPECT_EQ(Read(HKeyLocalMachine, "Software\\Classes\\" + name, "", type, data), 0);
  EXPECT_EQ(data, Sz("AMVOMap"));
  contract::ForgetClassesKey(name);
}

}  // namespace
