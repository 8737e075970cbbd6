// The desktop's view of the groups, checked by the desktop's own tools: desktop-file-validate for the
// entries, GLib's gio for how a launcher reads them and which type a document has, zlib for the icons.
#include "ProgmanDesktop.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "PeIcon.h"
#include "PngFile.h"
#include "ProgmanCommands.h"
#include "ProgmanGroups.h"
#include "platform/posix/PosixRegistry.h"
#include "platform/posix/Prefix.h"
#include "platform/posix/RegFile.h"

using namespace progman;
namespace fs = std::filesystem;
using namespace platform;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A shell command's output and exit code.
std::pair<std::string, int> Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::array<char, 4096> buffer;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  const int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string Quoted(const std::string& text) {  // for the shell of Run
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class ProgmanDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "progmandesktop.XXXXXX").string();
    Root = mkdtemp(pattern.data());
    Prefix = Root + "/prefix";
    Data = Root + "/data";
    fs::create_directories(Prefix);
    platform::posix::TPrefix made(Prefix);  // the drive table: C: is drive_c
    // What the desktop's tools read: our data home, the system's types, nobody's own choices.
    Env = "env HOME=" + Quoted(Root + "/home") + " XDG_DATA_HOME=" + Quoted(Data) +
          " XDG_CONFIG_HOME=" + Quoted(Root + "/config") + " XDG_DATA_DIRS=/usr/share ";
  }
  void TearDown() override {
    if (!std::getenv("KEEP")) fs::remove_all(Root);
  }

  // What the setup program leaves: the program and its document icon in `dir`, the group, the type.
  void Install(const std::string& dir, const std::string& hostDir) {
    fs::create_directories(hostDir);
    std::ofstream(hostDir + "/amvo.exe") << "program";
    fs::copy_file(ICON_FILE, hostDir + "/docicon.ico", fs::copy_options::overwrite_existing);
    TProgmanGroups groups(Prefix);
    for (const auto& command : ParseProgmanCommands("[CreateGroup(AMVO)][AddItem(\"" + dir +
                                                    "\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)][ShowGroup(AMVO,1)]"))
      ASSERT_TRUE(groups.Execute(command));
    posix::TPosixRegistry registry(Prefix);
    auto set = [&](const std::string& key, const std::string& data) {
      HKEY h = 0;
      ASSERT_EQ(registry.RegCreateKeyExA(HKeyClassesRoot, key, RegOptionNonVolatile, KeyAllAccess, h, nullptr), 0);
      ASSERT_EQ(registry.RegSetValueExA(h, "", RegSz, reinterpret_cast<const BYTE*>(data.c_str()),
                                        static_cast<DWORD>(data.size() + 1)),
                0);
      registry.RegCloseKey(h);
    };
    set(".amk", "AMVOMap");
    set("AMVOMap", "Carte AMVO");
    set("AMVOMap\\DefaultIcon", dir + "\\docicon.ico");
    set("AMVOMap\\Shell\\open\\command", "\"" + dir + "\\amvo.exe\" %1");
  }
  bool Sync() { return TDesktop(Prefix, Data).Sync(TProgmanGroups(Prefix).All(), DocumentTypes(Prefix)); }
  std::string Entry() { return Data + "/applications/amvo-setup/AMVO/AMVO_206.desktop"; }

  std::string Root, Prefix, Data, Env;
};

// A folder with blanks and every character a shell or the entry's own rules would act on: the entry is
// valid, and a launcher starts Wine with the program's Windows path as one argument, unchanged.
TEST_F(ProgmanDesktopTest, TheEntryStartsTheProgramThroughWineWhateverItsPathHolds) {
  const std::string dir = "C:\\Program Files\\AMVO $HOME `id` 'q' %f;#&~()";
  Install(dir, Prefix + "/drive_c/Program Files/AMVO $HOME `id` 'q' %f;#&~()");
  ASSERT_TRUE(Sync());
  ASSERT_TRUE(fs::exists(Entry()));
  auto [report, code] = Shell("desktop-file-validate " + Quoted(Entry()));
  EXPECT_EQ(code, 0) << report;
  EXPECT_EQ(report, "");
  EXPECT_NE(Slurp(Entry()).find("\nIcon=amvo-setup-AMVO-AMVO_206\n"), std::string::npos) << Slurp(Entry());

  // A stand-in for Wine that writes down what it was given.
  const std::string bin = Root + "/bin", record = Root + "/wine-args";
  fs::create_directories(bin);
  std::ofstream(bin + "/wine")
      << "#!/bin/sh\n{ printf 'WINEPREFIX=%s\\n' \"$WINEPREFIX\"; printf '[%s]\\n' \"$@\"; } > " << Quoted(record)
      << "\n";
  fs::permissions(bin + "/wine", fs::perms::owner_all);
  const std::string document = Root + "/Logo AMVO.amk";
  std::ofstream(document) << "map";
  auto [launched, rc] =
      Shell(Env + "PATH=" + Quoted(bin) + ":/usr/bin:/bin gio launch " + Quoted(Entry()) + " " + Quoted(document));
  ASSERT_EQ(rc, 0) << launched;
  for (int i = 0; i < 100 && !fs::exists(record); ++i) usleep(50000);
  usleep(100000);
  EXPECT_EQ(Slurp(record), "WINEPREFIX=" + Prefix + "\n[" + dir + "\\amvo.exe]\n[" + document + "]\n");
}

TEST_F(ProgmanDesktopTest, TheDocumentTypeOpensWithTheEntry) {
  Install("C:\\AMVO", Prefix + "/drive_c/AMVO");
  ASSERT_TRUE(Sync());
  const std::string entry = Slurp(Entry());
  EXPECT_NE(entry.find("\nMimeType=application/x-amvomap;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nStartupWMClass=amvo.exe\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=amvo-setup-AMVO-AMVO_206\n"), std::string::npos) << entry;
  const std::string package = Slurp(Data + "/mime/packages/amvo-setup-amvomap.xml");
  EXPECT_NE(package.find("<comment>Carte AMVO</comment>"), std::string::npos) << package;
  EXPECT_NE(package.find("<glob pattern=\"*.amk\"/>"), std::string::npos) << package;
  // The desktop's own reading: a document's type from the database update-mime-database made, and the
  // type's default application from mimeapps.list.
  const std::string document = Root + "/Direction Nord.amk";
  std::ofstream(document) << "map";
  auto [info, rc] = Shell(Env + "gio info -a standard::content-type " + Quoted(document));
  EXPECT_NE(info.find("standard::content-type: application/x-amvomap"), std::string::npos) << info;
  auto [mime, rc2] = Shell(Env + "gio mime application/x-amvomap");
  EXPECT_NE(mime.find("Default application for “application/x-amvomap”: amvo-setup-AMVO-AMVO_206.desktop"),
            std::string::npos)
      << mime;
  // The icons: the document icon's two pictures as PNG, for the entry and for the type.
  for (const char* file : {"icons/hicolor/32x32/apps/amvo-setup-AMVO-AMVO_206.png",
                           "icons/hicolor/16x16/apps/amvo-setup-AMVO-AMVO_206.png",
                           "icons/hicolor/32x32/mimetypes/amvo-setup-amvomap.png"})
    EXPECT_EQ(Slurp(Data + "/" + file).substr(0, 8), "\x89PNG\r\n\x1A\n") << file;
}

// A second install, elsewhere, replaces: one entry, one type, one default, pointing at the new folder;
// the user's other defaults stay. An item or group that goes takes its entry with it.
TEST_F(ProgmanDesktopTest, ASecondInstallReplacesAndNothingIsLeftBehind) {
  fs::create_directories(Data + "/applications");
  std::ofstream(Data + "/applications/mimeapps.list")
      << "[Default Applications]\ntext/plain=editor.desktop\napplication/x-amvomap=old.desktop\n\n[Added "
         "Associations]\n"
         "image/png=viewer.desktop;\n";
  Install("C:\\AMVO", Prefix + "/drive_c/AMVO");
  ASSERT_TRUE(Sync());
  Install("D:\\Cartes", Prefix + "/drive_c/Cartes");  // no D: drive: no icon, still an entry
  Install("C:\\Cartes", Prefix + "/drive_c/Cartes");
  ASSERT_TRUE(Sync());
  ASSERT_TRUE(Sync());
  std::vector<std::string> ours;
  for (const auto& e : fs::recursive_directory_iterator(Data))
    if (e.is_regular_file() &&
        (e.path().filename().string().starts_with("amvo-setup") || e.path().extension() == ".desktop"))
      ours.push_back(fs::relative(e.path(), Data).string());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"applications/amvo-setup/AMVO/AMVO_206.desktop",
                                            "icons/hicolor/16x16/apps/amvo-setup-AMVO-AMVO_206.png",
                                            "icons/hicolor/16x16/mimetypes/amvo-setup-amvomap.png",
                                            "icons/hicolor/32x32/apps/amvo-setup-AMVO-AMVO_206.png",
                                            "icons/hicolor/32x32/mimetypes/amvo-setup-amvomap.png",
                                            "mime/packages/amvo-setup-amvomap.xml"}));
  EXPECT_NE(Slurp(Entry()).find("C:\\\\\\\\Cartes\\\\\\\\amvo.exe"), std::string::npos) << Slurp(Entry());
  EXPECT_EQ(
      Slurp(Data + "/applications/mimeapps.list"),
      "[Default Applications]\napplication/x-amvomap=amvo-setup-AMVO-AMVO_206.desktop\ntext/plain=editor.desktop\n"
      "\n[Added Associations]\nimage/png=viewer.desktop;\n");

  TProgmanGroups groups(Prefix);
  ASSERT_TRUE(groups.Execute({"DeleteGroup", {"AMVO"}}));
  ASSERT_TRUE(Sync());
  EXPECT_FALSE(fs::exists(Data + "/applications/amvo-setup/AMVO"));
  EXPECT_FALSE(fs::exists(Data + "/mime/packages/amvo-setup-amvomap.xml"));
  EXPECT_EQ(Slurp(Data + "/applications/mimeapps.list"),
            "[Default Applications]\ntext/plain=editor.desktop\n\n[Added Associations]\nimage/png=viewer.desktop;\n");
}

// What the README says for removing an installation: the group file deleted, the stand-in run once takes
// the entry, the icons and the type off the desktop.
TEST_F(ProgmanDesktopTest, TheStandInRunOnceAfterTheGroupWentRemovesItsFiles) {
  Install("C:\\AMVO", Prefix + "/drive_c/AMVO");
  ASSERT_TRUE(Sync());
  ASSERT_TRUE(fs::exists(Entry()));
  fs::remove(Prefix + "/progman/AMVO.grp");
  auto [output, rc] =
      Shell(Env + "SETUP_PREFIX=" + Quoted(Prefix) + " PROGMAN_IDLE_SECONDS=0 " + Quoted(PROGMAN_BINARY));
  EXPECT_EQ(rc, 0) << output;
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(Data))
    if (e.path().filename().string().starts_with("amvo-setup")) left.push_back(e.path());
  EXPECT_TRUE(left.empty()) << left.front();
  auto [mime, rc2] = Shell(Env + "gio mime application/x-amvomap");
  EXPECT_EQ(mime.find("amvo-setup"), std::string::npos) << mime;
}

// progman --list without SETUP_PREFIX reads the prefix setup uses by default.
TEST_F(ProgmanDesktopTest, TheListingWithoutAPrefixReadsSetupsDefaultOne) {
  const std::string defaultPrefix = Data + "/amvo-setup";
  fs::create_directories(defaultPrefix);
  TProgmanGroups(defaultPrefix)
      .Execute({"CreateGroup",
                {"Par D\xE9"
                 "faut"}});
  auto [listing, rc] = Shell("env -u SETUP_PREFIX " + Env + Quoted(PROGMAN_BINARY) + " --list");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(listing, "Par D\xC3\xA9"
                     "faut\n");
}

// Titles and paths that would forge a line or a field code in an entry: the title's control characters
// become blanks, a path no entry can carry safely gets no entry at all.
TEST_F(ProgmanDesktopTest, NothingInATitleOrAPathForgesALine) {
  fs::create_directories(Prefix + "/drive_c/AMVO");
  TProgmanGroups groups(Prefix);
  ASSERT_TRUE(groups.Execute({"CreateGroup", {"AMVO"}}));
  ASSERT_TRUE(groups.Execute({"AddItem", {"C:\\AMVO\\amvo.exe", "Evil\nExec=rm -rf ~ %u\\"}}));
  ASSERT_TRUE(groups.Execute({"AddItem", {"C:\\AMVO\\a\nExec=x.exe", "Broken"}}));
  ASSERT_TRUE(TDesktop(Prefix, Data).Sync(groups.All(), {}));
  const std::string evil =
      Data + "/applications/amvo-setup/AMVO/" +
      DesktopFileId("AMVO", "Evil\nExec=rm -rf ~ %u\\").substr(std::string("amvo-setup-AMVO-").size());
  const std::string entry = Slurp(evil);
  EXPECT_NE(entry.find("\nName=Evil Exec=rm -rf ~ %u\\\\\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("\nExec=rm"), std::string::npos) << entry;
  auto [report, code] = Shell("desktop-file-validate " + Quoted(evil));
  EXPECT_EQ(code, 0) << report;
  EXPECT_FALSE(fs::exists(Data + "/applications/amvo-setup/AMVO/BROKEN.desktop"));
}

// The types the registry gives: an extension, its class, the class's open command; HKEY_CLASSES_ROOT
// first, then what only the 32-bit view of a 64-bit Wine prefix holds; a type without an open command,
// or whose class is missing, is none.
TEST(DocumentTypes, AreReadFromClassesRootAndItsThirtyTwoBitView) {
  platform::posix::TRegStore store;
  bool made = false;
  auto key = [&](std::initializer_list<const char*> path) -> platform::posix::TRegKey& {
    platform::posix::TRegKey* at = &store.Top;
    for (const char* name : path) at = &at->ProvideSubkey(name, made);
    return *at;
  };
  auto sz = [](const std::string& text) { return text + '\0'; };
  key({"HKEY_LOCAL_MACHINE", "Software", "Classes", ".amk"}).SetValue("", RegSz, sz("AMVOMap"));
  key({"HKEY_LOCAL_MACHINE", "Software", "Classes", "AMVOMap"}).SetValue("", RegSz, sz("Carte AMVO"));
  key({"HKEY_LOCAL_MACHINE", "Software", "Classes", "AMVOMap", "DefaultIcon"}).SetValue("", RegSz, sz("C:\\d.ico"));
  key({"HKEY_LOCAL_MACHINE", "Software", "Classes", "AMVOMap", "shell", "OPEN", "command"})
      .SetValue("", RegSz, sz("\"C:\\AMVO\\amvo.exe\" %1"));
  key({"HKEY_LOCAL_MACHINE", "Software", "Classes", ".none"}).SetValue("", RegSz, sz("NoCommand"));
  key({"HKEY_LOCAL_MACHINE", "Software", "Classes", "NoCommand"}).SetValue("", RegSz, sz("Nothing opens it"));
  key({"HKEY_LOCAL_MACHINE", "Software", "Classes", ".lost"}).SetValue("", RegSz, sz("MissingClass"));
  key({"HKEY_LOCAL_MACHINE", "Software", "Wow6432Node", "Classes", ".amk"}).SetValue("", RegSz, sz("Other"));
  key({"HKEY_LOCAL_MACHINE", "Software", "Wow6432Node", "Classes", ".crt"}).SetValue("", RegSz, sz("Carte32"));
  key({"HKEY_LOCAL_MACHINE", "Software", "Wow6432Node", "Classes", "Carte32", "Shell", "open", "command"})
      .SetValue("", RegSz, sz("C:\\x86\\carte.exe %1"));
  const std::vector<TDocumentType> types = DocumentTypes(store);
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0].Extension, ".amk");
  EXPECT_EQ(types[0].Class, "AMVOMap");
  EXPECT_EQ(types[0].Description, "Carte AMVO");
  EXPECT_EQ(types[0].Icon, "C:\\d.ico");
  EXPECT_EQ(types[0].Command, "\"C:\\AMVO\\amvo.exe\" %1");
  EXPECT_EQ(types[1].Extension, ".crt");
  EXPECT_EQ(types[1].Command, "C:\\x86\\carte.exe %1");
}

TEST(ExecArgument, QuotesAsTheDesktopEntryRulesSay) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"wine", "wine"},
      {"C:\\AMVO\\amvo.exe", "\"C:\\\\\\\\AMVO\\\\\\\\amvo.exe\""},
      {"a b", "\"a b\""},
      {"50%", "50%%"},
      {"%f", "%%f"},
      {"$HOME", "\"\\\\$HOME\""},
      {"`x`", "\"\\\\`x\\\\`\""},
      {"say \"hi\"", "\"say \\\\\"hi\\\\\"\""},
      {"", "\"\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\nb", std::nullopt},
      {"a\tb", std::nullopt},
      {"\xE9t\xE9", std::nullopt},  // not UTF-8
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(ExecArgument(text), quoted) << text;
}

TEST(SplitCommandLine, FindsTheProgramAsWindowsDoes) {
  auto exists = [](const std::string& path) { return path == "C:\\Program Files\\AMVO\\amvo.exe"; };
  struct TCase {
    std::string Line, Program;
    std::vector<std::string> Args;
  };
  const std::vector<TCase> cases{
      {"C:\\Program Files\\AMVO\\amvo.exe", "C:\\Program Files\\AMVO\\amvo.exe", {}},
      {"C:\\Program Files\\AMVO\\amvo.exe /x", "C:\\Program Files\\AMVO\\amvo.exe", {"/x"}},
      {"\"C:\\Other Place\\a.exe\" \"b c\" d", "C:\\Other Place\\a.exe", {"b c", "d"}},
      {"C:\\Missing Folder\\a.exe", "C:\\Missing Folder\\a.exe", {}},
      {"notepad readme.txt", "notepad", {"readme.txt"}},
      {"a.exe \"x\\\"y\" \\\\\"z w\"", "a.exe", {"x\"y", "\\z w"}},
      {"", "", {}},
  };
  for (const TCase& c : cases) {
    TCommandLine split = SplitCommandLine(c.Line, exists);
    EXPECT_EQ(split.Program, c.Program) << c.Line;
    EXPECT_EQ(split.Args, c.Args) << c.Line;
  }
}

std::vector<std::uint8_t> Bytes(const std::string& path) {
  const std::string text = Slurp(path);
  return {text.begin(), text.end()};
}

// A program's own icon, as wrestool takes it out of the same program; and no read outside a program cut
// short or spoiled anywhere (the sanitizers watch).
TEST(ProgramIconFile, IsTheProgramsFirstIconGroup) {
  for (const std::string program : {NOTEPAD_32, NOTEPAD_64}) {
    const std::string out = (fs::temp_directory_path() / "progman-wrestool.ico").string();
    auto [report, rc] = Shell("wrestool -x --type=14 " + Quoted(program) + " -o " + Quoted(out));
    ASSERT_EQ(rc, 0) << report;
    const std::vector<std::uint8_t> icon = ProgramIconFile(Bytes(program));
    ASSERT_FALSE(icon.empty()) << program;
    // wrestool writes the same header, directory and pictures (and the group's own bytes after them).
    const std::vector<std::uint8_t> theirs = Bytes(out);
    ASSERT_GE(theirs.size(), icon.size());
    EXPECT_TRUE(std::equal(icon.begin(), icon.end(), theirs.begin())) << program;
    const std::string ours = (fs::temp_directory_path() / "progman-ours.ico").string();
    std::ofstream(ours, std::ios::binary)
        .write(reinterpret_cast<const char*>(icon.data()), static_cast<std::streamsize>(icon.size()));
    auto [listed, rc2] = Shell("icotool -l " + Quoted(ours));
    EXPECT_EQ(rc2, 0) << listed;
    EXPECT_EQ(listed, Shell("icotool -l " + Quoted(out)).first);
    EXPECT_NE(listed.find("--width=256 --height=256"), std::string::npos) << listed;
    fs::remove(out);
    fs::remove(ours);
    const std::vector<std::uint8_t> whole = Bytes(program);
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{2}, std::size_t{64}, std::size_t{0x200}, whole.size() / 2, whole.size() - 1})
      EXPECT_TRUE(ProgramIconFile({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)}).size() <
                  whole.size());
    for (std::size_t at = 0; at < whole.size(); at += 97) {
      std::vector<std::uint8_t> spoiled = whole;
      spoiled[at] ^= 0xFF;
      ProgramIconFile(spoiled);
    }
  }
  EXPECT_TRUE(ProgramIconFile(Bytes(ICON_FILE)).empty());  // an icon file is no program
}

// The item's program has an icon of its own: the entry shows it, at every size the theme knows.
TEST_F(ProgmanDesktopTest, TheEntryShowsTheProgramsOwnIcon) {
  Install("C:\\AMVO", Prefix + "/drive_c/AMVO");
  fs::copy_file(NOTEPAD_32, Prefix + "/drive_c/AMVO/amvo.exe", fs::copy_options::overwrite_existing);
  ASSERT_TRUE(Sync());
  EXPECT_NE(Slurp(Entry()).find("\nIcon=amvo-setup-AMVO-AMVO_206\n"), std::string::npos);
  for (int size : {16, 32, 48, 256}) {
    const std::string n = std::to_string(size);
    const std::string png = Slurp(Data + "/icons/hicolor/" + n + "x" + n + "/apps/amvo-setup-AMVO-AMVO_206.png");
    ASSERT_GE(png.size(), 24u) << size;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(static_cast<unsigned char>(png[18]) << 8 | static_cast<unsigned char>(png[19]), size);  // IHDR width
  }
}

// The PNG writer against zlib: every chunk's CRC, the stored stream inflated back to the rows.
TEST(PngFile, ZlibReadsBackThePixels) {
  for (int size : {1, 16, 200}) {  // 200 x 200 needs several stored blocks
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    const std::string png = PngFile(size, size, rgba);
    ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    std::string idat, types;
    for (std::size_t at = 8; at + 12 <= png.size();) {
      auto be = [&](std::size_t o) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(png[o])) << 24 |
               static_cast<unsigned char>(png[o + 1]) << 16 | static_cast<unsigned char>(png[o + 2]) << 8 |
               static_cast<unsigned char>(png[o + 3]);
      };
      const std::uint32_t length = be(at);
      ASSERT_LE(at + 12 + length, png.size());
      const std::string type = png.substr(at + 4, 4);
      types += type + " ";
      EXPECT_EQ(be(at + 8 + length),
                crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), static_cast<uInt>(length + 4)))
          << type;
      if (type == "IDAT") idat += png.substr(at + 8, length);
      at += 12 + length;
    }
    EXPECT_EQ(types, "IHDR IDAT IEND ");
    std::string raw(static_cast<std::size_t>(size) * (size * 4 + 1), '\0');
    uLongf rawSize = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                         idat.size()),
              Z_OK);
    ASSERT_EQ(rawSize, raw.size());
    for (int y = 0; y < size; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * (size * 4 + 1);
      EXPECT_EQ(raw[row], '\0');
      ASSERT_EQ(raw.substr(row + 1, size * 4),
                std::string(reinterpret_cast<const char*>(rgba.data()) + static_cast<std::size_t>(y) * size * 4,
                            size * 4));
    }
  }
  EXPECT_EQ(PngFile(2, 2, std::vector<std::uint8_t>(15)), "");
}

}  // namespace
