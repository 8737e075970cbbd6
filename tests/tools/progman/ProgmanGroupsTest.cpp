/*
 * Feeds program manager command text to a group store and checks the result in two ways: in memory
 * through the store, and through what the built program prints for --list. Every test works under
 * its own temporary root, with the store's prefix one level below it. Text is parsed into
 * commands, which are executed in order on one store; that store remembers the current group, so
 * the order of commands matters. The listing comes from a separate process and so shows only what
 * has reached the disk.
 */
#include "ProgmanGroups.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ProgmanCommands.h"

using namespace progman;
namespace fs = std::filesystem;

namespace {

class ProgmanGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the six X's at the end and overwrites them in place, so the pattern has to be
    // a writable string.
    std::string pattern = (fs::temp_directory_path() / "progmantest.XXXXXX").string();
    Root = mkdtemp(pattern.data());
    Prefix = Root + "/prefix";
    fs::create_directory(Prefix);
  }
  void TearDown() override { fs::remove_all(Root); }

  bool Run(TProgmanGroups& groups, const std::string& text) {
    bool all = true;
    // Execute stands left of &&, so the commands after a refused one still run; the other order
    // would skip them.
    for (const TProgmanCommand& command : ParseProgmanCommands(text)) all = groups.Execute(command) && all;
    return all;
  }
  std::string Listing() {
    std::string output;
    FILE* pipe = popen(("'" PROGMAN_BINARY "' --prefix '" + Prefix + "' --list").c_str(), "r");
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    pclose(pipe);
    return output;
  }

  std::string Root, Prefix;
};

const char* SetupText =
    "[CreateGroup(AMVO)][AddItem(\"C:\\AMVO\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)][ShowGroup(AMVO,1)]\r\n";

TEST_F(ProgmanGroupsTest, SetupTextMakesTheGroupAndItsItem) {
  TProgmanGroups groups(Prefix);
  EXPECT_TRUE(Run(groups, SetupText));
  EXPECT_EQ(Listing(), "AMVO\n  AMVO 6\tC:\\AMVO\\amvo.exe\n");
  // Loading by "amvo" finds the group created as "AMVO": lookup ignores case.
  auto group = groups.Load("amvo");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->Show, "1");
}

TEST_F(ProgmanGroupsTest, InstallingAgainReplacesTheItemOfTheSameTitle) {
  // A temporary store makes the group and is gone before the next one is built, so the second must
  // find it on disk.
  TProgmanGroups(Prefix).Execute({"CreateGroup", {"AMVO"}});
  TProgmanGroups groups(Prefix);
  EXPECT_TRUE(Run(groups, "[CreateGroup(amvo)][AddItem(\"C:\\Other\\app.exe\",\"Other\")]"));
  EXPECT_TRUE(Run(groups, SetupText));
  // Titles compare without case: "amvo 6" takes the place of "AMVO 6", title and command both,
  // leaving two items and not three.
  EXPECT_TRUE(Run(groups, "[CreateGroup(AMVO)][AddItem(\"D:\\Carte\\amvo.exe\",\"amvo 6\")]"));
  EXPECT_EQ(Listing(), "AMVO\n  Other\tC:\\Other\\app.exe\n  amvo 6\tD:\\Carte\\amvo.exe\n");
}

TEST_F(ProgmanGroupsTest, ItemsGoToTheGroupLastCreatedOrShown) {
  TProgmanGroups groups(Prefix);
  EXPECT_FALSE(Run(groups, "[AddItem(x.exe)]"));  // no group yet
  // b.exe goes to B, the last created; showing A makes it current, so a.exe goes there. Without a
  // title, the file name serves, less folder and extension: c:\a.exe becomes "a".
  EXPECT_TRUE(Run(groups, "[CreateGroup(A)][CreateGroup(B)][AddItem(b.exe)][ShowGroup(A,1)][AddItem(c:\\a.exe)]"));
  EXPECT_EQ(Listing(), "A\n  a\tc:\\a.exe\nB\n  b\tb.exe\n");
  EXPECT_TRUE(Run(groups, "[DeleteItem(a)][DeleteGroup(b)]"));
  EXPECT_EQ(Listing(), "A\n");
}

TEST_F(ProgmanGroupsTest, Text1252IsListedAsUtf8) {
  TProgmanGroups groups(Prefix);
  // The literal is split after \xE7 because a hex escape takes in every hex digit that follows,
  // and the "a" of "ais" is one.
  EXPECT_TRUE(Run(groups, "[CreateGroup(Fran\xE7"
                          "ais)][AddItem(a.exe,\"\x80uro\")]"));
  EXPECT_EQ(Listing(), "Fran\xC3\xA7"
                       "ais\n  \xE2\x82\xAC"
                       "uro\ta.exe\n");
}

// Every group is listed, each name on its own line: a zero byte no longer ends the listing, and a line
// break, a tab or leading blanks in a name can no longer forge lines or items. Backslashes stay as they
// are, except before "x" or another backslash.
TEST_F(ProgmanGroupsTest, TheListingEscapesWhatItShowsAndShowsEveryGroup) {
  TProgmanGroups groups(Prefix);
  for (const std::string& name :
       {std::string("nul\0x", 5), std::string("two\nlines"), std::string("  fake\tC:\\evil.exe"), std::string("Zed")})
    ASSERT_TRUE(groups.Execute({"CreateGroup", {name}})) << name;
  // Both items go to Zed, the group created last.
  ASSERT_TRUE(groups.Execute({"AddItem", {"C:\\xtra\\app.exe", "a\nb"}}));
  ASSERT_TRUE(groups.Execute({"AddItem", {"C:\\\\\x1B[2J\x9D", "\xE9t\xE9\\"}}));
  // Groups are sorted without regard to case, so Zed follows "two"; by byte value it would come
  // before "nul". Of two leading blanks only the first is escaped.
  EXPECT_EQ(Listing(),
            "\\x20 fake\\x09C:\\evil.exe\n"
            "nul\\x00x\n"
            "two\\x0Alines\n"
            "Zed\n"
            "  a\\x0Ab\tC:\\\\xtra\\app.exe\n"
            "  \xC3\xA9t\xC3\xA9\\\tC:\\\\\\\\\\x1B[2J\\x9D\n");  // two backslashes, then ESC
}

TEST_F(ProgmanGroupsTest, GroupNamesNeverLeaveTheFolder) {
  TProgmanGroups groups(Prefix);
  for (const std::string& name :
       std::vector<std::string>{"..", "../escape", "a/b", "/etc/x", std::string("nul\0x", 5), ".hidden"}) {
    // The name is accepted and comes back unchanged from Load, while the file made for it must
    // stay directly in the progman folder.
    EXPECT_TRUE(groups.Execute({"CreateGroup", {name}})) << name;
    auto group = groups.Load(name);
    ASSERT_TRUE(group) << name;
    EXPECT_EQ(group->Name, name);
  }
  EXPECT_FALSE(groups.Execute({"CreateGroup", {""}}));
  EXPECT_FALSE(groups.Execute({"CreateGroup", {std::string(300, 'x')}}));
  std::vector<std::string> outside;
  // Walks the whole root, so a file that landed above the prefix is found too. Only the prefix,
  // its progman folder and that folder's direct entries are allowed.
  for (const auto& entry : fs::recursive_directory_iterator(Root))
    if (entry.path().parent_path() != fs::path(Prefix + "/progman") && entry.path() != fs::path(Prefix + "/progman") &&
        entry.path() != fs::path(Prefix))
      outside.push_back(entry.path());
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(outside.empty()) << outside.front();
  EXPECT_EQ(groups.All().size(), 6u);
}

// A group file edited into another group's or damaged is no group: the setup's commands make the group
// again under the command's name, and nothing is saved under the name the file holds.
TEST_F(ProgmanGroupsTest, AnEditedOrDamagedGroupFileIsReplaced) {
  const std::vector<std::string> damaged{
      "Name=Other\nPath=\nShow=\nItem\nTitle=Old\nCommand=old.exe\nIcon=\n",
      "junk",
      "",
      std::string("\0\xFF\x01binary", 9),
      "Name=AMVO\nPath=\nShow=\nTitle=Lost\nCommand=x.exe\n",  // an item field before any item
      "Name=AMVO\nName=AMVO\n",
      "Name=AMVO\nPath=\nShow=\nItem\nTitle=Cut\nCommand=C:\\cut",  // cut short
      "Path=\nName=AMVO\n",
      "Name=AMVO\nColour=red\n",
  };
  for (const std::string& text : damaged) {
    // Starting from an empty folder keeps the group saved in the previous round from hiding the
    // effect of this text.
    fs::remove_all(Prefix + "/progman");
    fs::create_directories(Prefix + "/progman");
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before a
    // store reads them.
    std::ofstream(Prefix + "/progman/AMVO.grp", std::ios::binary) << text;
    TProgmanGroups groups(Prefix);
    EXPECT_TRUE(Run(groups, SetupText)) << text;
    EXPECT_EQ(Listing(), "AMVO\n  AMVO 6\tC:\\AMVO\\amvo.exe\n") << text;
    EXPECT_FALSE(fs::exists(Prefix + "/progman/OTHER.grp")) << text;
  }
  // A file of the group's own name in another case is the group: its items stay.
  std::ofstream(Prefix + "/progman/AMVO.grp", std::ios::binary)
      << "Name=amvo\nPath=\nShow=\nItem\nTitle=Kept\nCommand=kept.exe\nIcon=\n";
  // The file holds "amvo", which matches AMVO: the group keeps its own spelling and the Kept item,
  // and the new item is added after it.
  TProgmanGroups groups(Prefix);
  EXPECT_TRUE(Run(groups, SetupText));
  EXPECT_EQ(Listing(), "amvo\n  Kept\tkept.exe\n  AMVO 6\tC:\\AMVO\\amvo.exe\n");
}

TEST_F(ProgmanGroupsTest, WrongArgumentsAreRefused) {
  TProgmanGroups groups(Prefix);
  EXPECT_FALSE(groups.Execute({"NoSuchCommand", {"x"}}));
  EXPECT_FALSE(groups.Execute({"CreateGroup", {}}));
  EXPECT_FALSE(groups.Execute({"ShowGroup", {"Missing", "1"}}));
  EXPECT_FALSE(groups.Execute({"Reload", {"Missing"}}));
  // None of the refused commands may count as a request to exit; the accepted one below, spelled
  // in lower case, does.
  EXPECT_FALSE(groups.ExitRequested());
  EXPECT_TRUE(groups.Execute({"exitprogman", {"1"}}));
  EXPECT_TRUE(groups.ExitRequested());
}

}  // namespace
