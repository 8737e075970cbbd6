/*
 * Checks that a registry store survives being written as a REGEDIT4 text and read back. OddStore
 * builds a store full of awkward names and data; FormatRegFile turns it into text, ParseRegFile
 * fills an empty store from that text, and the two stores are compared. A hand-written file tests
 * the reading alone. The last test damages good text at random and holds every parse that reports
 * Clean to the same round trip.
 */
#include "platform/posix/RegFile.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace platform;
using namespace platform::posix;

namespace {

// Names and data that lean on every escape and on the odd corners of the file form.
TRegStore OddStore() {
  TRegStore store = FreshRegStore();
  bool created = false;
  // The first name holds the brackets that enclose a key line, the second outer spaces, a
  // semicolon and quotes. Its literal is split after \xE7 because "a" is a hex digit and would be
  // read into the escape.
  TRegKey& key = store.Top.FindSubkey(RegRootLocalMachine)->ProvideSubkey("Software", created)
                     .ProvideSubkey("Odd [name]]", created)
                     .ProvideSubkey(" Fran\xE7" "ais ;x=\"y\" ", created);
  // The length is given so that the closing zero byte becomes part of the data: 7 letters and the
  // zero make 8.
  key.SetValue("", RegSz, std::string("default\0", 8));
  key.SetValue("quote\"back\\slash", RegSz, std::string("\\\"\0", 3));
  key.SetValue("@", RegSz, std::string("at\0", 3));
  key.SetValue("trailing backslash\\", RegBinary, std::string("\\", 1));
  key.SetValue("tab\tin name", RegExpandSz, std::string("\t\0", 2));
  key.SetValue("nothing", RegNone, "");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // This RegSz data starts with a zero byte and ends in 0xFF, so it fits no plain quoted string
  // and still must come back byte for byte.
  key.SetValue("every byte", RegSz, all);
  key.SetValue("dword", RegDword, std::string("\xFF\xFE\xFD\xFC", 4));
  store.Top.FindSubkey(RegRootCurrentUser)->ProvideSubkey("Empty", created);
  return store;
}

TEST(RegFileTest, LoadSaveLoadGivesTheSameStore) {
  TRegStore original = OddStore();
  std::string file = FormatRegFile(original);
  TRegStore loaded;
  TRegParseResult result = ParseRegFile(file, loaded);
  ASSERT_TRUE(result.Clean) << (result.Problems.empty() ? "" : result.Problems.front());
  EXPECT_TRUE(loaded == original) << file;
  // Equal text as well as equal stores: saving a loaded file again changes nothing in it.
  EXPECT_EQ(FormatRegFile(loaded), file);
}

TEST(RegFileTest, EmptyKeysSurvive) {
  TRegStore loaded;
  ASSERT_TRUE(ParseRegFile(FormatRegFile(OddStore()), loaded).Clean);
  EXPECT_NE(loaded.Top.FindSubkey(RegRootCurrentUser)->FindSubkey("EMPTY"), nullptr);
  EXPECT_NE(loaded.Top.FindSubkey(RegRootLocalMachine)->FindSubkey("software")->FindSubkey("CLASSES"), nullptr);
}

TEST(RegFileTest, ReadsWhatRegeditWrites) {
  const char* text =
      "REGEDIT4\n\n"
      "; a comment\n"
      "[HKEY_CLASSES_ROOT\\.amk]\n"
      "@=\"AMVOMap\"\n\n"
      "[hkey_local_machine\\Software\\Long]\n"
      "\"Bin\"=hex:01,02,\\\n"
      "  03,04\n"
      "\"Num\"=dword:0000002a\n";
  TRegStore store;
  ASSERT_TRUE(ParseRegFile(text, store).Clean);
  TRegKey* software = store.Top.FindSubkey(RegRootLocalMachine)->FindSubkey("Software");
  ASSERT_NE(software, nullptr);
  // The file names HKEY_CLASSES_ROOT, yet the key is found under Software\Classes of the local
  // machine: the parser maps that root there.
  const TRegValue* amk = software->FindSubkey("Classes")->FindSubkey(".AMK")->FindValue("");
  ASSERT_NE(amk, nullptr);
  EXPECT_EQ(amk->Data, std::string("AMVOMap\0", 8));
  const TRegKey* longKey = software->FindSubkey("long");
  ASSERT_NE(longKey, nullptr);
  EXPECT_EQ(longKey->FindValue("bin")->Data, "\x01\x02\x03\x04");
  // A dword is kept as four bytes, lowest first: 0000002a becomes 2A 00 00 00.
  EXPECT_EQ(longKey->FindValue("NUM")->Data, std::string("\x2a\0\0\0", 4));
}

// Damaged input of every shape is reported, never a crash; a clean parse is kept whole by a save.
TEST(RegFileTest, MangledFilesNeverCrash) {
  std::string good = FormatRegFile(OddStore());
  // The fixed seed gives the same edits on every run, so a failing round can be repeated.
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::string text = good;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = static_cast<char>(random()); break;
        case 1: text.erase(at, random() % 16); break;
        // The literal has 12 characters and its own closing zero, hence 13; the zero byte can come
        // up at two of the indexes.
        default: text.insert(at, std::string(1, "[]\"\\=,@:\r\n\0x"[random() % 13])); break;
      }
      // An erase can take the last characters, and the next edit divides by text.size(), which
      // must not be 0.
      if (text.empty()) text = "R";
    }
    TRegStore store;
    if (ParseRegFile(text, store).Clean) {
      TRegStore again;
      ASSERT_TRUE(ParseRegFile(FormatRegFile(store), again).Clean);
      ASSERT_TRUE(again == store);
    }
  }
}

}  // namespace
