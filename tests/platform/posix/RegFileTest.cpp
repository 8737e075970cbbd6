#include "platform/posix/RegFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using namespace platform;
using namespace platform::posix;

namespace {

// Names and data that lean on every escape and on the odd corners of the file form.
TRegStore OddStore() {
  TRegStore store = FreshRegStore();
  bool created = false;
  TRegKey& key = store.Top.FindSubkey(RegRootLocalMachine)
                     ->ProvideSubkey("Software", created)
                     .ProvideSubkey("Odd [name]]", created)
                     .ProvideSubkey(" Fran\xE7"
                                    "ais ;x=\"y\" ",
                                    created);
  key.SetValue("", RegSz, std::string("default\0", 8));
  key.SetValue("quote\"back\\slash", RegSz, std::string("\\\"\0", 3));
  key.SetValue("@", RegSz, std::string("at\0", 3));
  key.SetValue("trailing backslash\\", RegBinary, std::string("\\", 1));
  key.SetValue("tab\tin name", RegExpandSz, std::string("\t\0", 2));
  key.SetValue("nothing", RegNone, "");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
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
  EXPECT_EQ(FormatRegFile(loaded), file);
}

TEST(RegFileTest, EmptyKeysSurvive) {
  TRegStore loaded;
  ASSERT_TRUE(ParseRegFile(FormatRegFile(OddStore()), loaded).Clean);
  EXPECT_NE(loaded.Top.FindSubkey(RegRootCurrentUser)->FindSubkey("EMPTY"), nullptr);
  EXPECT_NE(loaded.Top.FindSubkey(RegRootLocalMachine)->FindSubkey("software")->FindSubkey("CLASSES"), nullptr);
}

TEST(RegFileTest, ReadsWhatRegeditWrites) {
  const char* text = "REGEDIT4\n\n"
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
  const TRegValue* amk = software->FindSubkey("Classes")->FindSubkey(".AMK")->FindValue("");
  ASSERT_NE(amk, nullptr);
  EXPECT_EQ(amk->Data, std::string("AMVOMap\0", 8));
  const TRegKey* longKey = software->FindSubkey("long");
  ASSERT_NE(longKey, nullptr);
  EXPECT_EQ(longKey->FindValue("bin")->Data, "\x01\x02\x03\x04");
  EXPECT_EQ(longKey->FindValue("NUM")->Data, std::string("\x2a\0\0\0", 4));
}

// A key line of `levels` levels named `name` below `root`, with one value.
std::string DeepLine(const std::string& root, std::size_t levels, const std::string& name) {
  std::string line = "[" + root;
  for (std::size_t i = 0; i < levels; ++i) line += "\\" + name;
  return line + "]\r\n\"V\"=\"deep\"\r\n\r\n";
}

struct TLimitCase {
  const char* Label;
  const char* Root;
  std::size_t Levels;
  std::size_t NameLength;
  bool Clean;
};

void PrintTo(const TLimitCase& c, std::ostream* os) { *os << c.Label; }

class RegLimitTest : public testing::TestWithParam<TLimitCase> {};

// Windows' limits: 512 levels below a root (HKEY_CLASSES_ROOT being two of them), 255 characters a name.
// A line beyond them is damage and makes no key at all.
TEST_P(RegLimitTest, KeysBeyondTheLimitsAreDamage) {
  const TLimitCase& c = GetParam();
  const std::string text = "REGEDIT4\r\n\r\n" + DeepLine(c.Root, c.Levels, std::string(c.NameLength, 'n'));
  TRegStore store;
  EXPECT_EQ(ParseRegFile(text, store).Clean, c.Clean);
  if (!c.Clean) {
    EXPECT_TRUE(store == TRegStore());
    return;
  }
  const std::string saved = FormatRegFile(store);
  TRegStore again;
  ASSERT_TRUE(ParseRegFile(saved, again).Clean);
  EXPECT_TRUE(again == store);
  // One key line in, one out: the levels above the value's key are not written one line each (that
  // turned a 20 KB store of 10 000 levels into 100 MB).
  EXPECT_LT(saved.size(), text.size() + 64);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegLimitTest,
                         testing::Values(TLimitCase{"Levels512", "HKEY_LOCAL_MACHINE", 512, 1, true},
                                         TLimitCase{"Levels513", "HKEY_LOCAL_MACHINE", 513, 1, false},
                                         TLimitCase{"Levels100000", "HKEY_CURRENT_USER", 100000, 1, false},
                                         TLimitCase{"ClassesLevels510", "HKEY_CLASSES_ROOT", 510, 1, true},
                                         TLimitCase{"ClassesLevels511", "HKEY_CLASSES_ROOT", 511, 1, false},
                                         TLimitCase{"Name255At512Levels", "HKEY_LOCAL_MACHINE", 512, 255, true},
                                         TLimitCase{"Name256", "HKEY_LOCAL_MACHINE", 3, 256, false}),
                         [](const auto& info) { return std::string(info.param.Label); });

// However deep a store in memory is, it formats, compares and goes without deep recursion, and its text
// grows with the store.
TEST(RegFileTest, AStoreOfAnyDepthFormatsAndGoes) {
  constexpr std::size_t levels = 200000;
  auto deep = std::make_unique<TRegStore>();
  TRegKey* key = deep->Top.FindSubkey(RegRootCurrentUser);
  bool created = false;
  for (std::size_t i = 0; i < levels; ++i) key = &key->ProvideSubkey("a", created);
  key->SetValue("V", RegSz, std::string("x\0", 2));
  const std::string saved = FormatRegFile(*deep);
  EXPECT_LT(saved.size(), 2 * levels + 64);
  EXPECT_TRUE(*deep == *deep);
  deep.reset();
}

// Damaged input of every shape is reported, never a crash; a clean parse is kept whole by a save.
TEST(RegFileTest, MangledFilesNeverCrash) {
  std::string good = FormatRegFile(OddStore());
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::string text = good;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = static_cast<char>(random()); break;
        case 1: text.erase(at, random() % 16); break;
        default: text.insert(at, std::string(1, "[]\"\\=,@:\r\n\0x"[random() % 13])); break;
      }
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
