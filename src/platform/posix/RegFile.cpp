#include "platform/posix/RegFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/Cp1252.h"

namespace platform::posix {

namespace {

// Windows compares key and value names without regard to case; for the characters of 1252 this is the
// code page's own case map, and the others are compared as they are. Wine keeps a key's subkeys and values
// in the order of their lower-cased names, and so does the map, so a store is written in Wine's order.
char16_t FoldUnit(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c < 0x80) return c;
  const int b = cp1252::FromUnicode(c);
  if (b < 0) return c;
  return static_cast<char16_t>(cp1252::ToUnicode(cp1252::ToLower(static_cast<unsigned char>(b))));
}

std::u16string Fold(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldUnit(c);
  return folded;
}

constexpr std::uint64_t UnixEpochAsFiletime = 116444736000000000ull;

}  // namespace

// ------------------------------------------------------------------------------------------ conversions

std::u16string Wide1252(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (char c : text) wide += static_cast<char16_t>(cp1252::ToUnicode(static_cast<unsigned char>(c)));
  return wide;
}

std::string Narrow1252(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    const int b = cp1252::FromUnicode(c);
    narrow += b < 0 ? '?' : static_cast<char>(b);  // as Windows' conversion marks a character 1252 lacks
  }
  return narrow;
}

bool RegStringType(DWORD type) { return type == RegSz || type == RegExpandSz || type == RegMultiSz; }

std::string WideData(std::string_view ansi) {
  std::string wide;
  wide.reserve(ansi.size() * 2);
  for (char16_t c : Wide1252(ansi)) {
    wide += static_cast<char>(c & 0xFF);
    wide += static_cast<char>(c >> 8);
  }
  return wide;
}

std::string AnsiData(std::string_view wide) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < wide.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(wide[i]) | static_cast<unsigned char>(wide[i + 1]) << 8);
  return Narrow1252(units);
}

std::uint64_t RegNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return UnixEpochAsFiletime +
         static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
}

bool RegNameStorable(std::string_view name) { return name.find_first_of("\r\n") == std::string_view::npos; }

// ---------------------------------------------------------------------------------------------- TRegKey

TRegKey* TRegKey::FindSubkey(std::u16string_view name) {
  auto found = FSubkeys.find(Fold(name));
  return found == FSubkeys.end() ? nullptr : found->second.get();
}

const TRegKey* TRegKey::FindSubkey(std::u16string_view name) const {
  auto found = FSubkeys.find(Fold(name));
  return found == FSubkeys.end() ? nullptr : found->second.get();
}

TRegKey* TRegKey::FindSubkey(std::string_view name) { return FindSubkey(std::u16string_view(Wide1252(name))); }
const TRegKey* TRegKey::FindSubkey(std::string_view name) const {
  return FindSubkey(std::u16string_view(Wide1252(name)));
}

TRegKey& TRegKey::ProvideSubkey(std::u16string_view name, bool& created) {
  std::u16string folded = Fold(name);
  auto found = FSubkeys.find(folded);
  created = found == FSubkeys.end();
  if (!created) return *found->second;
  // The key exists before its slot does: a failed allocation leaves no empty slot in the map.
  auto key = std::make_unique<TRegKey>(std::u16string(name));
  key->Modified = RegNow();
  return *FSubkeys.emplace(std::move(folded), std::move(key)).first->second;
}

TRegKey& TRegKey::ProvideSubkey(std::string_view name, bool& created) {
  return ProvideSubkey(std::u16string_view(Wide1252(name)), created);
}

const TRegValue* TRegKey::FindValue(std::u16string_view name) const {
  auto found = FValues.find(Fold(name));
  return found == FValues.end() ? nullptr : &found->second;
}

const TRegValue* TRegKey::FindValue(std::string_view name) const {
  return FindValue(std::u16string_view(Wide1252(name)));
}

void TRegKey::SetValue(std::u16string_view name, DWORD type, std::string data) {
  std::u16string folded = Fold(name);
  auto found = FValues.find(folded);
  if (found == FValues.end()) {
    TRegValue value;
    value.Name = std::u16string(name);
    found = FValues.emplace(std::move(folded), std::move(value)).first;
  }  // an overwrite keeps the case of the first writer
  found->second.Type = type;
  found->second.Data = std::move(data);
  found->second.Raw.clear();
  Touch();
}

void TRegKey::SetValue(std::string_view name, DWORD type, std::string data) {
  SetValue(std::u16string_view(Wide1252(name)), type, std::move(data));
}

void TRegKey::Touch() {
  RawHead.clear();
  Modified = RegNow();
}

void TRegKey::AddRead(TRegValue value) {
  std::u16string folded = Fold(value.Name);
  auto found = FValues.find(folded);
  if (found != FValues.end()) found->second = std::move(value);
  else FValues.emplace(std::move(folded), std::move(value));
}

TRegKey::~TRegKey() {
  std::vector<std::unique_ptr<TRegKey>> pending;
  auto release = [&pending](TRegKey& key) {
    for (auto& [folded, sub] : key.FSubkeys)
      if (sub) pending.push_back(std::move(sub));
    key.FSubkeys.clear();
  };
  try {
    release(*this);
    while (!pending.empty()) {
      std::unique_ptr<TRegKey> key = std::move(pending.back());
      pending.pop_back();
      release(*key);
    }  // each key goes with no subkeys left
  } catch (...) {
    // No room for the list of keys still to free: the rest goes by plain recursion, as deep as it is.
  }
}

bool TRegKey::operator==(const TRegKey& other) const {
  std::vector<std::pair<const TRegKey*, const TRegKey*>> pending{{this, &other}};
  while (!pending.empty()) {
    auto [a, b] = pending.back();
    pending.pop_back();
    if (a->Name != b->Name || a->FValues != b->FValues || a->FSubkeys.size() != b->FSubkeys.size()) return false;
    for (auto x = a->FSubkeys.begin(), y = b->FSubkeys.begin(); x != a->FSubkeys.end(); ++x, ++y) {
      if (x->first != y->first) return false;
      pending.emplace_back(x->second.get(), y->second.get());
    }
  }
  return true;
}

namespace {

const char* const WinePrelude = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win32\n";

}  // namespace

TRegStore::TRegStore() : Prelude(WinePrelude) {
  bool created = false;
  Top.ProvideSubkey(std::string_view(RegRootLocalMachine), created);
}

std::string TRegStore::Arch() const {
  for (std::size_t pos = 0; pos < Prelude.size();) {
    std::size_t end = std::min(Prelude.find('\n', pos), Prelude.size());
    std::string_view line = std::string_view(Prelude).substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("#arch=")) return std::string(line.substr(6));
    pos = end + 1;
  }
  return {};
}

TRegStore FreshRegStore() {
  TRegStore store;
  bool created = false;
  TRegKey& software = store.Machine().ProvideSubkey(std::string_view("Software"), created);
  software.ProvideSubkey(std::string_view("Classes"), created);
  TRegKey& current = software.ProvideSubkey(std::string_view("Microsoft"), created)
                         .ProvideSubkey(std::string_view("Windows"), created)
                         .ProvideSubkey(std::string_view("CurrentVersion"), created);
  current.SetValue(std::string_view("ProgramFilesDir"), RegSz, WideData(std::string("C:\\Program Files", 17)));
  return store;
}

// ------------------------------------------------------------------------------------------- formatting

namespace {

bool HexDigitUnit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool OctalDigitUnit(char16_t c) { return c >= u'0' && c <= u'7'; }

enum class TEscape { Key, Text };

// Wine's escapes: the backslash, the quote in texts and the brackets in key names; C's letters for
// the usual control characters, octal for the others; "\x" and the code for anything past ASCII. A code
// is written short unless a digit that would continue it follows.
void AppendEscaped(std::string& out, std::u16string_view text, TEscape mode) {
  char buffer[16];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
    if (c == u'\\') {
      out += "\\\\";
    } else if (c == u'"' && mode == TEscape::Text) {
      out += "\\\"";
    } else if ((c == u'[' || c == u']') && mode == TEscape::Key) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0x80) {
      std::snprintf(buffer, sizeof buffer, HexDigitUnit(next) ? "\\x%04x" : "\\x%x", static_cast<unsigned>(c));
      out += buffer;
    } else {
      static constexpr const char* letters[32] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  "a",     "b",     "t",     "n",     "v",     "f",     "r",
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "e",
                                                  nullptr, nullptr, nullptr, nullptr};
      if (letters[c]) {
        out += '\\';
        out += letters[c];
      } else {
        std::snprintf(buffer, sizeof buffer, OctalDigitUnit(next) ? "\\%03o" : "\\%o", static_cast<unsigned>(c));
        out += buffer;
      }
    }
  }
}

std::u16string Units(std::string_view data) {
  std::u16string units;
  units.reserve(data.size() / 2);
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    units += static_cast<char16_t>(static_cast<unsigned char>(data[i]) | static_cast<unsigned char>(data[i + 1]) << 8);
  return units;
}

// Lines of about 80 columns, continued with a backslash, as Wine lays out long data.
void AppendHexList(std::string& out, std::size_t column, std::string_view data) {
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    out += digits[c >> 4];
    out += digits[c & 15];
    column += 2;
    if (i + 1 == data.size()) break;
    out += ',';
    ++column;
    if (column > 76) {
      out += "\\\n  ";
      column = 2;
    }
  }
}

void AppendValue(std::string& out, const TRegValue& value) {
  if (!value.Raw.empty()) {
    out += value.Raw;
    return;
  }
  const std::size_t start = out.size();
  if (value.Name.empty()) {
    out += '@';
  } else {
    out += '"';
    AppendEscaped(out, value.Name, TEscape::Text);
    out += '"';
  }
  out += '=';
  const std::string& d = value.Data;
  char buffer[32];
  // A string whose data end in one zero character is written as text; any other data go as bytes, so that
  // what is read back is exactly what was written.
  if (RegStringType(value.Type) && d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == 0 && d[d.size() - 2] == 0) {
    if (value.Type != RegSz) {
      std::snprintf(buffer, sizeof buffer, "str(%x):", static_cast<unsigned>(value.Type));
      out += buffer;
    }
    out += '"';
    std::u16string units = Units(d);
    units.pop_back();
    AppendEscaped(out, units, TEscape::Text);
    out += "\"\n";
    return;
  }
  if (value.Type == RegDword && d.size() == 4) {
    DWORD n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(d[i]);
    std::snprintf(buffer, sizeof buffer, "dword:%08x\n", static_cast<unsigned>(n));
    out += buffer;
    return;
  }
  if (value.Type == RegBinary) {
    out += "hex:";
  } else {
    std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(value.Type));
    out += buffer;
  }
  AppendHexList(out, out.size() - start, d);
  out += '\n';
}

void AppendKeyLines(std::string& out, const TRegKey& key, const std::string& path) {
  out += '\n';
  if (!key.RawHead.empty()) {
    out += key.RawHead;
  } else {
    char buffer[64];
    const std::uint64_t modified = key.Modified ? key.Modified : RegNow();
    const std::uint64_t seconds = modified > UnixEpochAsFiletime ? (modified - UnixEpochAsFiletime) / 10000000 : 0;
    out += '[';
    out += path;
    std::snprintf(buffer, sizeof buffer, "] %llu\n#time=%llx\n", static_cast<unsigned long long>(seconds),
                  static_cast<unsigned long long>(modified));
    out += buffer;
    for (const std::string& line : key.Attributes) out += line;
  }
  for (const auto& [folded, value] : key.Values()) AppendValue(out, value);
}

// Wine lists a key that holds values or attributes, or that has no subkeys to make it again.
bool KeyGetsLines(const TRegKey& key) {
  return key.Listed || !key.Values().empty() || key.Subkeys().empty() || !key.Attributes.empty();
}

// Depth first in name order, with a stack of the subkeys still to visit instead of recursion; `path` grows
// and shrinks by one level as the walk goes down and up.
void FormatTree(const TRegKey& root, std::string& out) {
  using TSubkeys = std::map<std::u16string, std::unique_ptr<TRegKey>>;
  struct TLevel {
    TSubkeys::const_iterator Next, End;
    std::size_t PathLength;  // of the key whose subkeys these are
  };
  std::string path;
  std::vector<TLevel> stack{{root.Subkeys().begin(), root.Subkeys().end(), 0}};
  while (!stack.empty()) {
    TLevel& level = stack.back();
    if (level.Next == level.End) {
      stack.pop_back();
      continue;
    }
    const TRegKey& key = *(level.Next++)->second;
    path.resize(level.PathLength);
    if (!path.empty()) path += "\\\\";
    AppendEscaped(path, key.Name, TEscape::Key);
    if (KeyGetsLines(key)) AppendKeyLines(out, key, path);
    stack.push_back({key.Subkeys().begin(), key.Subkeys().end(), path.size()});
  }
}

}  // namespace

std::string FormatRegFile(const TRegStore& store) {
  std::string out = store.Prelude;
  FormatTree(store.Machine(), out);
  return out;
}

// ---------------------------------------------------------------------------------------------- parsing

namespace {

struct TLine {
  std::size_t Number;
  std::string_view Raw;   // with its line end
  std::string_view Text;  // without it
};

// The physical lines of the text, each with and without its line end.
std::vector<TLine> PhysicalLines(std::string_view text) {
  std::vector<TLine> lines;
  std::size_t number = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({++number, text.substr(pos, next - pos), line});
    pos = next;
  }
  return lines;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Wine's escaped text up to `stop` (the closing quote, or the closing bracket of a key line), at the front
// of `s`; `s` is left after `stop`. ASCII passes as itself; a byte past ASCII is UTF-8 from another writer.
std::optional<std::u16string> TakeEscaped(std::string_view& s, char stop) {
  std::u16string result;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == stop) {
      s.remove_prefix(i + 1);
      return result;
    }
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x80) {
        result += static_cast<char16_t>(c);
        ++i;
        continue;
      }
      std::string_view rest = s.substr(i);
      std::size_t at = 0;
      char32_t code = 0;
      if (!cp1252::DecodeUtf8(rest, at, code)) return std::nullopt;
      if (code >= 0x10000) {
        code -= 0x10000;
        result += static_cast<char16_t>(0xD800 + (code >> 10));
        result += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
      } else {
        result += static_cast<char16_t>(code);
      }
      i += at;
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    const char e = s[i++];
    switch (e) {
      case 'a': result += u'\a'; continue;
      case 'b': result += u'\b'; continue;
      case 'e': result += u'\x1b'; continue;
      case 'f': result += u'\f'; continue;
      case 'n': result += u'\n'; continue;
      case 'r': result += u'\r'; continue;
      case 't': result += u'\t'; continue;
      case 'v': result += u'\v'; continue;
      case 'x': {
        unsigned code = 0;
        int digits = 0;
        while (digits < 4 && i < s.size() && HexDigit(s[i]) >= 0) code = code * 16 + HexDigit(s[i++]), ++digits;
        if (digits == 0) return std::nullopt;
        result += static_cast<char16_t>(code);
        continue;
      }
      default: break;
    }
    if (e >= '0' && e <= '7') {
      unsigned code = static_cast<unsigned>(e - '0');
      for (int digits = 1; digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++digits)
        code = code * 8 + static_cast<unsigned>(s[i++] - '0');
      result += static_cast<char16_t>(code);
      continue;
    }
    if (static_cast<unsigned char>(e) >= 0x80) return std::nullopt;
    result += static_cast<char16_t>(e);  // "\\", "\"", "\[", "\]"
  }
  return std::nullopt;
}

std::optional<std::string> HexBytes(std::string_view s) {
  std::string data;
  s = TrimRight(s);
  while (!s.empty()) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) return std::nullopt;
    data += static_cast<char>(HexDigit(s[0]) * 16 + HexDigit(s[1]));
    s.remove_prefix(2);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty()) break;
    if (s.front() != ',') return std::nullopt;
    s.remove_prefix(1);
    if (TrimRight(s).empty()) return std::nullopt;  // a list never ends in a comma
  }
  return data;
}

std::optional<DWORD> HexNumber(std::string_view s, std::size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  DWORD n = 0;
  for (char c : s) {
    if (HexDigit(c) < 0) return std::nullopt;
    n = n * 16 + static_cast<DWORD>(HexDigit(c));
  }
  return n;
}

std::string UnitBytes(std::u16string_view units) {
  std::string data;
  data.reserve(units.size() * 2 + 2);
  for (char16_t c : units) {
    data += static_cast<char>(c & 0xFF);
    data += static_cast<char>(c >> 8);
  }
  return data;
}

// The data forms both file forms share: `dword:` and its eight hex digits, `hex:` and `hex(N):` with their
// comma-separated bytes, taken as they are.
std::optional<TRegValue> ParseNumberOrHex(std::string_view s) {
  TRegValue value;
  if (s.starts_with("dword:")) {
    auto n = HexNumber(s.substr(6), 8);
    if (!n) return std::nullopt;
    value.Type = RegDword;
    for (int i = 0; i < 4; ++i) value.Data += static_cast<char>((*n >> (8 * i)) & 0xFF);
    return value;
  }
  if (s.starts_with("hex:")) {
    value.Type = RegBinary;
    s.remove_prefix(4);
  } else if (s.starts_with("hex(")) {
    std::size_t close = s.find("):");
    auto type = close == std::string_view::npos ? std::nullopt : HexNumber(s.substr(4, close - 4), 8);
    if (!type) return std::nullopt;
    value.Type = *type;
    s.remove_prefix(close + 2);
  } else {
    return std::nullopt;
  }
  auto data = HexBytes(s);
  if (!data) return std::nullopt;
  value.Data = std::move(*data);
  return value;
}

// The data after "=" in Wine's form: "text", str(N):"text", dword:, hex: or hex(N):.
std::optional<TRegValue> ParseWineData(std::string_view s) {
  s = TrimRight(s);
  TRegValue value;
  value.Type = RegSz;
  if (s.starts_with("str(")) {
    std::size_t close = s.find("):");
    auto type = close == std::string_view::npos ? std::nullopt : HexNumber(s.substr(4, close - 4), 8);
    if (!type) return std::nullopt;
    value.Type = *type;
    s.remove_prefix(close + 2);
    if (s.empty() || s.front() != '"') return std::nullopt;
  }
  if (!s.empty() && s.front() == '"') {
    s.remove_prefix(1);
    auto text = TakeEscaped(s, '"');
    if (!text || !TrimRight(s).empty()) return std::nullopt;
    value.Data = UnitBytes(*text) + std::string(2, '\0');
    return value;
  }
  return ParseNumberOrHex(s);
}

// A value line in Wine's form: its name (`@` for the default value) and its data.
std::optional<TRegValue> ParseWineValue(std::string_view line) {
  std::u16string name;
  if (line.starts_with("@")) {
    line.remove_prefix(1);
  } else if (line.starts_with("\"")) {
    line.remove_prefix(1);
    auto quoted = TakeEscaped(line, '"');
    if (!quoted) return std::nullopt;
    name = std::move(*quoted);
  } else {
    return std::nullopt;
  }
  if (line.empty() || line.front() != '=') return std::nullopt;
  auto value = ParseWineData(line.substr(1));
  if (value) value->Name = std::move(name);
  return value;
}

// Splits a key path at its backslashes; false for an empty level or one beyond the limits, which are
// checked before any level is made.
bool KeyLevels(std::u16string_view path, std::size_t depthAbove, std::vector<std::u16string_view>& levels) {
  while (!path.empty()) {
    std::u16string_view name = path.substr(0, path.find(u'\\'));
    path.remove_prefix(std::min(name.size() + 1, path.size()));
    if (name.empty()) return false;  // the writer never leaves an empty level
    if (name.size() > RegMaxKeyName || levels.size() + depthAbove >= RegMaxKeyDepth) return false;
    levels.push_back(name);
  }
  return !levels.empty();
}

TRegKey* MakeLevels(TRegKey& from, const std::vector<std::u16string_view>& levels) {
  bool created = false;
  TRegKey* key = &from;
  for (std::u16string_view name : levels) key = &key->ProvideSubkey(name, created);
  return key;
}

// "[a\\b\\c] 1234": the key, made with its levels, and its modification time.
TRegKey* ParseWineKeyLine(std::string_view line, TRegStore& store, bool& asNamed) {
  line.remove_prefix(1);
  auto path = TakeEscaped(line, ']');
  if (!path) return nullptr;
  line = TrimRight(line);
  if (!line.empty()) {
    if (line.front() != ' ') return nullptr;
    line.remove_prefix(1);
    if (line.empty() || line.find_first_not_of("0123456789") != std::string_view::npos) return nullptr;
  }
  std::vector<std::u16string_view> levels;
  if (!KeyLevels(*path, 0, levels)) return nullptr;
  // The line can be written back as it is only where it spells every level as the keys are named (a key
  // met before under another case keeps its first name).
  bool created = false;
  TRegKey* key = &store.Machine();
  asNamed = true;
  for (std::u16string_view name : levels) {
    key = &key->ProvideSubkey(name, created);
    asNamed = asNamed && key->Name == name;
  }
  return key;
}

// A line as read, with a line end even where it was the file's last: whatever is written after it starts
// a line of its own.
std::string Ended(std::string_view raw) {
  std::string line(raw);
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

// The lines of a value that continue with a backslash at their ends (long hex data).
std::size_t ValueExtent(const std::vector<TLine>& lines, std::size_t first, std::string& joined) {
  std::size_t i = first;
  joined.assign(lines[i].Text);
  while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size()) {
    joined.pop_back();
    std::string_view next = lines[++i].Text;
    next.remove_prefix(std::min(next.find_first_not_of(" \t"), next.size()));
    joined += next;
  }
  return i;
}

void ParseWineForm(const std::vector<TLine>& lines, TRegStore& store, TRegParseResult& result) {
  auto problem = [&result](std::size_t line, const char* what) {
    result.Clean = false;
    result.Problems.push_back("line " + std::to_string(line) + ": " + what);
  };
  std::size_t i = 0;
  std::string prelude;
  for (; i < lines.size() && !lines[i].Text.starts_with("["); ++i) prelude += lines[i].Raw;
  // The blank line before the first key belongs to that key, as it does before every other.
  if (i < lines.size()) {
    if (prelude.ends_with("\r\n\r\n")) prelude.resize(prelude.size() - 2);
    else if (prelude.ends_with("\n\n")) prelude.pop_back();
  }
  store.Prelude = std::move(prelude);
  TRegKey* key = nullptr;
  bool keyUnreadable = false;
  bool inHead = false;
  std::string joined;
  for (; i < lines.size(); ++i) {
    std::string_view line = lines[i].Text;
    if (TrimRight(line).empty()) continue;
    if (line.front() == '[') {
      bool asNamed = false;
      key = ParseWineKeyLine(line, store, asNamed);
      keyUnreadable = key == nullptr;
      if (keyUnreadable) {
        problem(lines[i].Number, "unreadable key line");
        continue;
      }
      // A second line for a key, or one that spells it otherwise: its head is written anew.
      inHead = asNamed && !key->Listed;
      key->Listed = true;
      key->RawHead = inHead ? Ended(lines[i].Raw) : std::string();
      key->Attributes.clear();
      key->Modified = 0;
      continue;
    }
    if (keyUnreadable) {
      problem(lines[i].Number, "value of an unreadable key");
      continue;
    }
    if (line.front() == '#' || line.front() == ';') {
      if (!key) continue;  // a comment of the header
      if (line.starts_with("#time=")) {
        std::uint64_t t = 0;
        for (char c : TrimRight(line.substr(6))) t = HexDigit(c) >= 0 ? t * 16 + static_cast<unsigned>(HexDigit(c)) : t;
        key->Modified = t;
      } else {
        key->Attributes.emplace_back(Ended(lines[i].Raw));
      }
      if (inHead) key->RawHead += Ended(lines[i].Raw);
      else key->RawHead.clear();  // an attribute after the values: the head is written anew
      continue;
    }
    if (!key) {
      problem(lines[i].Number, "value before the first key");
      continue;
    }
    inHead = false;
    const std::size_t first = i;
    i = ValueExtent(lines, first, joined);
    auto value = ParseWineValue(joined);
    if (!value) {
      problem(lines[first].Number, "unreadable value line");
      continue;
    }
    const char* begin = lines[first].Raw.data();
    value->Raw.assign(begin, lines[i].Raw.data() + lines[i].Raw.size() - begin);
    if (value->Raw.back() != '\n') value->Raw += '\n';  // the file's last line, without its line end
    key->AddRead(std::move(*value));
  }
}

// ------------------------------------------------------------------------------ the old REGEDIT4 form

// Physical lines joined where a line ends in a backslash (regedit's continuation of long hex data); a key
// line never continues, since it ends in "]".
struct TOldLine {
  std::size_t Number;
  std::string Text;
};

std::vector<TOldLine> OldLogicalLines(const std::vector<TLine>& physical) {
  std::vector<TOldLine> lines;
  bool continuing = false;
  for (const TLine& p : physical) {
    std::string_view line = p.Text;
    if (continuing) {
      line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
      lines.back().Text += line;
    } else {
      lines.push_back({p.Number, std::string(line)});
    }
    std::string& last = lines.back().Text;
    continuing = !last.empty() && last.back() == '\\' && last.front() != '[' && last.front() != ';';
    if (continuing) last.pop_back();
  }
  return lines;
}

// A quoted text with the escapes \\ and \" at the front of `s`; `s` is left after the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string result;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return result;
    }
    if (c == '\\') {
      if (++i == s.size() || (s[i] != '\\' && s[i] != '"')) return std::nullopt;
      c = s[i];
    }
    result += c;
  }
  return std::nullopt;
}

// The data after "=": a quoted string, dword:, hex: or hex(N):, in 1252 as the A calls wrote them; string
// data become UTF-16 as Wine holds them.
std::optional<TRegValue> ParseOldData(std::string_view s) {
  s = TrimRight(s);
  TRegValue value;
  if (!s.empty() && s.front() == '"') {
    auto text = TakeQuoted(s);
    if (!text || !TrimRight(s).empty()) return std::nullopt;
    value.Type = RegSz;
    value.Data = WideData(*text + '\0');
    return value;
  }
  auto parsed = ParseNumberOrHex(s);
  if (parsed && RegStringType(parsed->Type)) parsed->Data = WideData(parsed->Data);
  return parsed;
}

bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return cp1252::ToUpper(static_cast<unsigned char>(x)) == cp1252::ToUpper(static_cast<unsigned char>(y));
         });
}

// "[ROOT\a\b]" -> the key, made with its levels. HKEY_CLASSES_ROOT lines land in Software\Classes; the
// earlier versions kept nothing of their own under HKEY_CURRENT_USER, whose lines are passed over.
enum class TOldKey { Made, Skipped, Unreadable };
TOldKey ParseOldKeyLine(std::string_view line, TRegStore& store, TRegKey*& key) {
  key = nullptr;
  line = TrimRight(line);
  if (line.size() < 3 || line.back() != ']' || line[1] == '-') return TOldKey::Unreadable;
  std::string_view path = line.substr(1, line.size() - 2);
  std::string_view root = path.substr(0, path.find('\\'));
  path.remove_prefix(root.size());
  if (!path.empty()) path.remove_prefix(1);
  const bool classes = SameAscii(root, "HKEY_CLASSES_ROOT");
  if (SameAscii(root, "HKEY_CURRENT_USER")) return TOldKey::Skipped;
  if (!classes && !SameAscii(root, RegRootLocalMachine)) return TOldKey::Unreadable;
  std::u16string wide = Wide1252(path);
  std::vector<std::u16string_view> levels;
  if (!path.empty() && !KeyLevels(wide, classes ? 2 : 0, levels)) return TOldKey::Unreadable;
  bool created = false;
  TRegKey* at = &store.Machine();
  if (classes)
    at = &at->ProvideSubkey(std::string_view("Software"), created).ProvideSubkey(std::string_view("Classes"), created);
  key = MakeLevels(*at, levels);
  if (key != &store.Machine()) key->Touch();
  return TOldKey::Made;
}

void ParseOldForm(const std::vector<TLine>& physical, TRegStore& store, TRegParseResult& result) {
  auto problem = [&result](std::size_t line, const char* what) {
    result.Clean = false;
    result.Problems.push_back("line " + std::to_string(line) + ": " + what);
  };
  result.OldForm = true;
  std::vector<TOldLine> lines = OldLogicalLines(physical);
  TRegKey* key = nullptr;
  bool keyUnreadable = false, keySkipped = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i].Text;
    if (TrimRight(line).empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      TOldKey kind = ParseOldKeyLine(line, store, key);
      keyUnreadable = kind == TOldKey::Unreadable;
      keySkipped = kind == TOldKey::Skipped;
      if (keyUnreadable) problem(lines[i].Number, "unreadable key line");
      continue;
    }
    if (keySkipped) continue;
    if (keyUnreadable) {
      problem(lines[i].Number, "value of an unreadable key");
      continue;
    }
    if (key == nullptr) {
      problem(lines[i].Number, "value before the first key");
      continue;
    }
    if (key == &store.Machine()) {
      problem(lines[i].Number, "value of HKEY_LOCAL_MACHINE itself");  // Wine's form has no line for it
      continue;
    }
    std::string name;
    if (line.starts_with("@")) {
      line.remove_prefix(1);
    } else {
      auto quoted = TakeQuoted(line);
      if (!quoted) {
        problem(lines[i].Number, "unreadable value line");
        continue;
      }
      name = std::move(*quoted);
    }
    auto value = line.empty() || line.front() != '=' ? std::nullopt : ParseOldData(line.substr(1));
    if (!value) {
      problem(lines[i].Number, "unreadable value line");
      continue;
    }
    key->SetValue(std::string_view(name), value->Type, std::move(value->Data));
  }
}

}  // namespace

TRegParseResult ParseRegFile(std::string_view text, TRegStore& store) {
  TRegParseResult result;
  std::vector<TLine> lines = PhysicalLines(text);
  std::string_view first = lines.empty() ? std::string_view() : TrimRight(lines.front().Text);
  if (first == "WINE REGISTRY Version 2") {
    ParseWineForm(lines, store, result);
  } else if (first == "REGEDIT4") {
    ParseOldForm(lines, store, result);
  } else {
    result.Clean = false;
    result.Problems.push_back("line 1: neither Wine's registry header nor REGEDIT4");
  }
  return result;
}

}  // namespace platform::posix
