/*
 * Turns registry stores into their text form and back, and requires that nothing is lost on the
 * way. Most tests follow one path: a store is built in memory or parsed from literal text,
 * FormatRegFile writes it, ParseRegFile reads that text into a new TRegStore, and the two stores
 * or the two texts are compared. ParseRegFile's result has to be Clean before a test looks at what
 * was read. Other tests feed in older, oversized or randomly damaged text, or a store far deeper
 * than the parser accepts. The tests share no state, so they run in any order.
 */
#include "platform/posix/RegFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

using namespace platform;
using namespace platform::posix;

namespace {

// Gives the byte form in which string data is held in a value: two bytes a unit, low byte first.
// U+00E7 becomes E7 00 and U+20AC becomes AC 20, whatever the byte order of the host.
std::string Wide(std::u16string_view units) {
  std::string data;
  for (char16_t c : units) data += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return data;
}

// A literal's units, zeros inside it included (not its own terminator).
template <std::size_t N>
std::string Units(const char16_t (&text)[N]) {
  // N counts the terminator the compiler adds, so N - 1 drops only that one. A string value's own
  // closing zero must therefore be spelled out: u"def\0" has N = 5 and gives four units, eight
  // bytes, ending in 00 00.
  return Wide(std::u16string_view(text, N - 1));
}

// Names and data that lean on every escape and on the odd corners of the file form.
TRegStore OddStore() {
  // Each name or piece of data here aims at one way the text form could be misread. A new corner
  // of the format is best added here, since the round trip, the empty-key test and the mangling
  // test all start from this store.
  TRegStore store = FreshRegStore();
  // ProvideSubkey needs somewhere to report whether it made the key; the answer is not looked at
  // here.
  bool created = false;
  TRegKey& key = store.Machine()
                     .ProvideSubkey(std::string_view("Software"), created)
                     .ProvideSubkey(std::string_view("Odd [name]]"), created)
                     .ProvideSubkey(std::string_view(" Fran\xE7"
                                                     "ais ;x=\"y\" "),
                                    created);
  // The empty name is the key's default value, which the file writes as a bare @ and not as a
  // quoted name.
  key.SetValue(std::string_view(""), RegSz, Units(u"default\0"));
  key.SetValue(std::string_view("quote\"back\\slash"), RegSz, Units(u"\\\"\0"));
  // A value really named "@" must stay apart from the default value above; in the file only the
  // quotes tell them apart.
  key.SetValue(std::string_view("@"), RegSz, Units(u"at\0"));
  // The name ends in a backslash, so a writer that left it unescaped would make the closing quote
  // look like an escaped one. The data is the single byte 5C.
  key.SetValue(std::string_view("trailing backslash\\"), RegBinary, std::string("\\", 1));
  key.SetValue(std::string_view("tab\tin name"), RegExpandSz, Units(u"\t\0"));
  key.SetValue(std::string_view("nothing"), RegNone, "");
  std::u16string all;
  // Units 0 to 0x2FF cover the zero, all the control characters, the quote, the backslash and the
  // first units beyond one byte.
  for (int i = 0; i < 0x300; ++i) all += static_cast<char16_t>(i);
  all += u"\xD83D\xDE00\xFFFF7";
  key.SetValue(std::string_view("every unit"), RegSz, Wide(all + u'\0'));
  // The same units with no closing zero: reading the file back must not add one.
  key.SetValue(std::string_view("every unit, no end"), RegMultiSz, Wide(all));
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // 256 bytes and one more make 257, which cannot be whole UTF-16 units although the type says
  // string, so the data has to survive as bytes.
  key.SetValue(std::string_view("odd length"), RegSz, bytes + "x");
  key.SetValue(std::string_view("dword"), RegDword, std::string("\xFF\xFE\xFD\xFC", 4));
  // Type 11 is written by its number in hexadecimal, as hex(b).
  key.SetValue(std::string_view("qword"), 11, std::string("\1\2\3\4\5\6\7\x08", 8));
  // A key with neither values nor subkeys: no line of a child implies it, so it exists after
  // loading only if it gets a key line of its own.
  key.ProvideSubkey(std::string_view("Empty"), created);
  return store;
}

TEST(RegFileTest, LoadSaveLoadGivesTheSameStore) {
  TRegStore original = OddStore();
  std::string file = FormatRegFile(original);
  EXPECT_TRUE(file.starts_with("WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win32\n"))
      << file.substr(0, 120);
  TRegStore loaded;
  TRegParseResult result = ParseRegFile(file, loaded);
  ASSERT_TRUE(result.Clean) << (result.Problems.empty() ? "" : result.Problems.front());
  EXPECT_FALSE(result.OldForm);
  EXPECT_TRUE(loaded == original) << file;
  // Formatting the loaded store must give the same bytes again, so repeated loads and saves do not
  // make the file drift.
  EXPECT_EQ(FormatRegFile(loaded), file);
}

TEST(RegFileTest, EmptyKeysSurvive) {
  TRegStore loaded;
  ASSERT_TRUE(ParseRegFile(FormatRegFile(OddStore()), loaded).Clean);
  // The lookups in this test use another case than the stored names, so they also rely on key
  // names being matched without regard to case.
  const TRegKey* software = loaded.Machine().FindSubkey(std::string_view("software"));
  ASSERT_NE(software, nullptr);
  // OddStore does not make this key itself; it comes with FreshRegStore and must survive as well.
  EXPECT_NE(software->FindSubkey(std::string_view("CLASSES")), nullptr);
  const TRegKey* odd = software->FindSubkey(std::string_view("odd [NAME]]"));
  ASSERT_NE(odd, nullptr);
  ASSERT_EQ(odd->Subkeys().size(), 1u);
  EXPECT_NE(odd->Subkeys().begin()->second->FindSubkey(std::string_view("EMPTY")), nullptr);
}

// How Wine itself writes each kind of value (seen in the system.reg of a prefix after `reg add` and
// `regedit /S`): text with its escapes, str(N): for the other string types, dword:, hex: and hex(N):.
struct TWineLineCase {
  // Becomes part of the test's name, so it must be unique in the list and hold only letters,
  // digits and underscores.
  const char* Label;
  std::u16string Name;
  DWORD Type;
  std::string Data;
  // The expected text without the newlines around it; a long value holds its line break inside.
  const char* Line;
};

// GoogleTest finds this by its name and argument type and prints the label for a failing case, not
// the raw bytes of the struct.
void PrintTo(const TWineLineCase& c, std::ostream* os) { *os << c.Label; }

class WineValueLineTest : public testing::TestWithParam<TWineLineCase> {};

TEST_P(WineValueLineTest, WrittenAsWineWritesItAndReadBack) {
  const TWineLineCase& c = GetParam();
  TRegStore store;
  bool created = false;
  store.Machine().ProvideSubkey(std::string_view("K"), created).SetValue(std::u16string_view(c.Name), c.Type, c.Data);
  const std::string file = FormatRegFile(store);
  // The newlines on both sides demand a whole line. Without the last one, the expected "bin0"=hex:
  // would also match a line with bytes after the colon.
  EXPECT_NE(file.find("\n" + std::string(c.Line) + "\n"), std::string::npos) << file;
  TRegStore again;
  ASSERT_TRUE(ParseRegFile(file, again).Clean);
  const TRegValue* value = again.Machine().FindSubkey(std::string_view("k"))->FindValue(std::u16string_view(c.Name));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Type, c.Type);
  EXPECT_EQ(value->Data, c.Data);
}

// Escapes take their full width only where the next character would be read as another digit. Unit
// 1 before '7' is \001, as \17 would be unit 15, but 1f before '9' stays \37, since 9 is not
// octal. Likewise U+0100 is \x0100 before 'f' and \x100 before 'g'. Quoted text implies one
// closing zero, so strings with no data or an odd length fall back to hex(1), and a three-byte
// dword to hex(4). The long value breaks after 22 bytes, with a backslash and two spaces of
// indent.
INSTANTIATE_TEST_SUITE_P(
    Cases, WineValueLineTest,
    testing::Values(
        TWineLineCase{"Latin", u"Language", RegSz, Units(u"Fran\u00e7ais\0"), "\"Language\"=\"Fran\\x00e7ais\""},
        TWineLineCase{"Escapes", u"Esc", RegSz, Units(u"a\"b\\c\tt\u20ac\u03a9\0"),
                      "\"Esc\"=\"a\\\"b\\\\c\\tt\\x20ac\\x3a9\""},
        TWineLineCase{"Controls", u"ctl", RegSz,
                      Units(u"a\nb\rc\x01"
                            u"d\ae\bf\vg\fh\x1bi\x7fj\x80k\xa0l;m[n]o=p@q\0"),
                      "\"ctl\"=\"a\\nb\\rc\\1d\\ae\\bf\\vg\\fh\\ei\x7fj\\x80k\\xa0l;m[n]o=p@q\""},
        TWineLineCase{"OctalBeforeDigits", u"oct", RegSz,
                      Units(u"\x01"
                            u"7\x1f\x1f"
                            u"9\0"
                            u"1\b7\x7f\0"),
                      "\"oct\"=\"\\0017\\37\\379\\0001\\b7\x7f\""},
        TWineLineCase{"HexBeforeHexDigits", u"hi", RegSz, Units(u"\u0100f\u0100g\xd83d\xde00\xfffe\0"),
                      "\"hi\"=\"\\x0100f\\x100g\\xd83d\\xde00\\xfffe\""},
        TWineLineCase{"NameEscapes", u"n\"a=m]e\u00df", RegSz, Units(u"v\0"), "\"n\\\"a=m]e\\xdf\"=\"v\""},
        TWineLineCase{"Default", u"", RegSz, Units(u"def\0"), "@=\"def\""},
        TWineLineCase{"Empty", u"Empty", RegSz, Units(u"\0"), "\"Empty\"=\"\""},
        TWineLineCase{"NoData", u"sz0", RegSz, "", "\"sz0\"=hex(1):"},
        TWineLineCase{"OddLength", u"odd", RegSz, std::string("a\0b\0c\0\0\0d", 9),
                      "\"odd\"=hex(1):61,00,62,00,63,00,00,00,64"},
        TWineLineCase{"EmbeddedZero", u"emb", RegSz, Units(u"ab\0cd\0"), "\"emb\"=\"ab\\0cd\""},
        TWineLineCase{"Expand", u"exp", RegExpandSz, Units(u"%x%\0"), "\"exp\"=str(2):\"%x%\""},
        TWineLineCase{"Multi", u"Multi", RegMultiSz, Units(u"a\0b\0\0"), "\"Multi\"=str(7):\"a\\0b\\0\""},
        TWineLineCase{"Dword", u"n", RegDword, std::string("\x2a\0\0\0", 4), "\"n\"=dword:0000002a"},
        TWineLineCase{"ShortDword", u"dw3", RegDword, "\1\2\3", "\"dw3\"=hex(4):01,02,03"},
        TWineLineCase{"BigEndian", u"dwbe", 5, "\1\2\3\4", "\"dwbe\"=hex(5):01,02,03,04"},
        TWineLineCase{"Qword", u"qw", 11, std::string("\0\1\2\3\4\5\6\7", 8), "\"qw\"=hex(b):00,01,02,03,04,05,06,07"},
        TWineLineCase{"TypeZero", u"t0e", RegNone, "", "\"t0e\"=hex(0):"},
        TWineLineCase{"TypeBig", u"tbig", 0x100, "\1", "\"tbig\"=hex(100):01"},
        TWineLineCase{"BinaryEmpty", u"bin0", RegBinary, "", "\"bin0\"=hex:"},
        TWineLineCase{"LongLines", u"long", RegBinary,
                      std::string("\0\1\2\3\4\5\6\7\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17",
                                  24),
                      "\"long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n  16,17"}),
    [](const auto& info) { return std::string(info.param.Label); });

// Lines this layer does not write itself (attributes such as #class and #link, comments) and every key
// and value it did not change go back to the file as they were; a changed key gets a new key line and
// time, and keeps its attributes.
TEST(RegFileTest, WhatWasNotChangedIsKeptByteForByte) {
  const std::string text =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"
      "[Software\\\\Classes\\\\Wow6432Node\\\\x] 1797649793\n#time=1dd8f666ae1b6d2\n#class=\"c\"\n#link\n"
      "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,00,61,00,\\\n"
      "  63,00\n\n"
      "[Software\\\\Keep] 1797649000\n#time=1dd8f666ae1b6d3\n; a comment\n\"A\"=\"  spaced  \"\n\"B\"=dword:00000001\n";
  TRegStore store;
  TRegParseResult result = ParseRegFile(text, store);
  ASSERT_TRUE(result.Clean) << result.Problems.front();
  EXPECT_EQ(store.Arch(), "win64");
  // Parsed and formatted with no change between, so the comment, the attributes and the place
  // where the hex line breaks must all come back.
  EXPECT_EQ(FormatRegFile(store), text);

  TRegKey* keep = store.Machine().FindSubkey(std::string_view("SOFTWARE"))->FindSubkey(std::string_view("keep"));
  ASSERT_NE(keep, nullptr);
  // Set as "b" where the file has "B": the value is replaced, not added, and the check below
  // expects the old spelling of its name to stay.
  keep->SetValue(std::string_view("b"), RegDword, std::string("\2\0\0\0", 4));
  const std::string changed = FormatRegFile(store);
  // A change in one key must not touch the text before it, here the header and the whole of the
  // other key.
  EXPECT_EQ(changed.substr(0, text.find("[Software\\\\Keep]")), text.substr(0, text.find("[Software\\\\Keep]")));
  EXPECT_NE(changed.find("\n; a comment\n\"A\"=\"  spaced  \"\n\"B\"=dword:00000002\n"), std::string::npos) << changed;
  EXPECT_EQ(changed.find("1797649000"), std::string::npos) << "the changed key keeps its old time";
}

// A store of an earlier version, in REGEDIT4 text with 1252 strings, is read whole; saved, it is in
// Wine's form with the strings in UTF-16, and HKEY_CURRENT_USER, where nothing of the program's was, goes.
TEST(RegFileTest, TheOldFormIsReadAndSavedInWinesForm) {
  // The literal is split after \xE7 because the 'a' that follows is a hexadecimal digit and would
  // become part of the escape.
  const char* text = "REGEDIT4\r\n\r\n"
                     "[HKEY_CURRENT_USER]\r\n\r\n"
                     "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.amk]\r\n@=\"AMVOMap\"\r\n\r\n"
                     "[HKEY_LOCAL_MACHINE\\Software\\Amvo\\Amvo]\r\n\"Language\"=\"Fran\xE7"
                     "ais\"\r\n"
                     "\"Raw\"=hex(1):61,62\r\n\"Bin\"=hex:01,\\\r\n  02\r\n\r\n";
  TRegStore store;
  TRegParseResult result = ParseRegFile(text, store);
  ASSERT_TRUE(result.Clean) << result.Problems.front();
  EXPECT_TRUE(result.OldForm);
  const TRegKey* amvo = store.Machine()
                            .FindSubkey(std::string_view("Software"))
                            ->FindSubkey(std::string_view("Amvo"))
                            ->FindSubkey(std::string_view("Amvo"));
  ASSERT_NE(amvo, nullptr);
  EXPECT_EQ(amvo->FindValue(std::string_view("Language"))->Data, Units(u"Fran\u00e7ais\0"));
  // hex(1) holds 1252 bytes in the old form, so 61 62 is widened to 61 00 62 00. The data had no
  // closing zero and gets none.
  EXPECT_EQ(amvo->FindValue(std::string_view("Raw"))->Data, Wide(u"ab"));
  // Binary data is not widened, and its two bytes are joined across the continued line.
  EXPECT_EQ(amvo->FindValue(std::string_view("Bin"))->Data, "\1\2");
  const std::string saved = FormatRegFile(store);
  EXPECT_TRUE(saved.starts_with("WINE REGISTRY Version 2\n")) << saved;
  EXPECT_NE(saved.find("\n[Software\\\\Amvo\\\\Amvo] "), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n\"Language\"=\"Fran\\x00e7ais\"\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n[Software\\\\Classes\\\\.amk] "), std::string::npos) << saved;
  EXPECT_EQ(saved.find("CURRENT_USER"), std::string::npos) << saved;
  TRegStore again;
  ASSERT_TRUE(ParseRegFile(saved, again).Clean);
  EXPECT_TRUE(again == store);
}

// A key line of `levels` levels named `name` below `root`, with one value.
std::string DeepLine(const std::string& root, std::size_t levels, const std::string& name) {
  // With two levels named n below HKEY_LOCAL_MACHINE the key line is [HKEY_LOCAL_MACHINE\n\n]:
  // single backslashes, and a root that is not counted in the levels.
  std::string line = "[" + root;
  for (std::size_t i = 0; i < levels; ++i) line += "\\" + name;
  return line + "]\r\n\"V\"=\"deep\"\r\n\r\n";
}

// The same in Wine's form, where the levels are below HKEY_LOCAL_MACHINE.
std::string WineDeepLine(std::size_t levels, const std::string& name) {
  std::string line = "WINE REGISTRY Version 2\n\n[";
  // Wine's form doubles the separator and names no root, so the first level has none before it:
  // two levels give [n\\n].
  for (std::size_t i = 0; i < levels; ++i) line += (i ? "\\\\" : "") + name;
  return line + "] 1\n\"V\"=\"deep\"\n";
}

struct TLimitCase {
  const char* Label;
  // The root key of an old-form line, or the word Wine, which is no key but selects Wine's form.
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
  // The std::string makes this a comparison of text; two char pointers would be compared by
  // address.
  const std::string text = c.Root == std::string("Wine")
                               ? WineDeepLine(c.Levels, std::string(c.NameLength, 'n'))
                               : "REGEDIT4\r\n\r\n" + DeepLine(c.Root, c.Levels, std::string(c.NameLength, 'n'));
  TRegStore store;
  EXPECT_EQ(ParseRegFile(text, store).Clean, c.Clean);
  if (!c.Clean) {
    // Equal to a store never parsed into: the levels within the limit must not be left behind when
    // a later one goes beyond it.
    EXPECT_TRUE(store == TRegStore());
    return;
  }
  const std::string saved = FormatRegFile(store);
  TRegStore again;
  ASSERT_TRUE(ParseRegFile(saved, again).Clean);
  EXPECT_TRUE(again == store);
  // One key line in, one out: the levels above the value's key are not written one line each (that
  // turned a 20 KB store of 10 000 levels into 100 MB).
  EXPECT_LT(saved.size(), text.size() + c.Levels + 128);
}

// The cases sit on both sides of each limit. HKEY_CLASSES_ROOT uses up two levels, so 510 below it
// make 512 and pass, while 511 make 513 and fail. One case takes both limits at once, and the one
// of 100000 levels goes far beyond.
INSTANTIATE_TEST_SUITE_P(Cases, RegLimitTest,
                         testing::Values(TLimitCase{"Levels512", "HKEY_LOCAL_MACHINE", 512, 1, true},
                                         TLimitCase{"Levels513", "HKEY_LOCAL_MACHINE", 513, 1, false},
                                         TLimitCase{"Levels100000", "HKEY_LOCAL_MACHINE", 100000, 1, false},
                                         TLimitCase{"WineLevels512", "Wine", 512, 1, true},
                                         TLimitCase{"WineLevels513", "Wine", 513, 1, false},
                                         TLimitCase{"WineName256", "Wine", 3, 256, false},
                                         TLimitCase{"ClassesLevels510", "HKEY_CLASSES_ROOT", 510, 1, true},
                                         TLimitCase{"ClassesLevels511", "HKEY_CLASSES_ROOT", 511, 1, false},
                                         TLimitCase{"Name255At512Levels", "HKEY_LOCAL_MACHINE", 512, 255, true},
                                         TLimitCase{"Name256", "HKEY_LOCAL_MACHINE", 3, 256, false}),
                         [](const auto& info) { return std::string(info.param.Label); });

// However deep a store in memory is, it formats, compares and goes without deep recursion, and its text
// grows with the store.
TEST(RegFileTest, AStoreOfAnyDepthFormatsAndGoes) {
  constexpr std::size_t levels = 200000;
  // Held by pointer so that the test itself decides when the store is destroyed.
  auto deep = std::make_unique<TRegStore>();
  TRegKey* key = &deep->Machine();
  bool created = false;
  // Each step goes into the key just made, giving one chain and not 200000 siblings.
  for (std::size_t i = 0; i < levels; ++i) key = &key->ProvideSubkey(std::string_view("a"), created);
  key->SetValue(std::string_view("V"), RegSz, std::string("x\0", 2));
  const std::string saved = FormatRegFile(*deep);
  // A level costs three characters, the name and a doubled backslash, so the chain needs about
  // 600000; the 256 leave room for the header, the time and the value. One line for each level
  // would go far beyond this.
  EXPECT_LT(saved.size(), 3 * levels + 256);
  EXPECT_TRUE(*deep == *deep);
  // The destructor runs here; one that called itself for each level would need 200000 nested
  // calls.
  deep.reset();
}

// Damaged input of every shape is reported, never a crash; a clean parse is kept whole by a save.
TEST(RegFileTest, MangledFilesNeverCrash) {
  std::string good = FormatRegFile(OddStore());
  // The fixed seed makes every run produce the same edits, so a failure can be repeated.
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::string text = good;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = static_cast<char>(random()); break;
        // Removes up to 15 bytes; erase stops at the end of the text, so a position near the end
        // is fine.
        case 1: text.erase(at, random() % 16); break;
        // The literal has twelve characters and its terminator, so an index from 0 to 12 stays
        // inside it, and two of the thirteen insert a zero byte.
        default: text.insert(at, std::string(1, "[]\"\\=,@:\r\n\0x"[random() % 13])); break;
      }
      // The next edit takes a position modulo the size, which must not be zero.
      if (text.empty()) text = "R";
    }
    TRegStore store;
    // An edit may leave the text valid, with other content than before. Such a store must then
    // survive a save; for a parse that is not clean, returning at all is what is tested.
    if (ParseRegFile(text, store).Clean) {
      TRegStore again;
      ASSERT_TRUE(ParseRegFile(FormatRegFile(store), again).Clean);
      ASSERT_TRUE(again == store);
    }
  }
}

}  // namespace
