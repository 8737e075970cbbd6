#include "platform/posix/RegFile.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/posix/RegNameCase.h"

namespace platform::posix {

// ---------------------------------------------------------------------------------------------- TRegKey

TRegKey* TRegKey::FindSubkey(std::string_view name) {
  auto found = FSubkeys.find(Upcase1252(name));
  return found == FSubkeys.end() ? nullptr : found->second.get();
}

const TRegKey* TRegKey::FindSubkey(std::string_view name) const {
  auto found = FSubkeys.find(Upcase1252(name));
  return found == FSubkeys.end() ? nullptr : found->second.get();
}

TRegKey& TRegKey::ProvideSubkey(std::string_view name, bool& created) {
  auto& slot = FSubkeys[Upcase1252(name)];
  created = !slot;
  if (created) slot = std::make_unique<TRegKey>(std::string(name));
  return *slot;
}

const TRegValue* TRegKey::FindValue(std::string_view name) const {
  auto found = FValues.find(Upcase1252(name));
  return found == FValues.end() ? nullptr : &found->second;
}

void TRegKey::SetValue(std::string_view name, DWORD type, std::string data) {
  auto [slot, added] = FValues.try_emplace(Upcase1252(name));
  if (added) slot->second.Name = std::string(name);  // an overwrite keeps the case of the first writer
  slot->second.Type = type;
  slot->second.Data = std::move(data);
}

TRegKey::~TRegKey() {
  std::vector<std::unique_ptr<TRegKey>> pending;
  auto release = [&pending](TRegKey& key) {
    for (auto& [folded, sub] : key.FSubkeys) pending.push_back(std::move(sub));
    key.FSubkeys.clear();
  };
  release(*this);
  while (!pending.empty()) {
    std::unique_ptr<TRegKey> key = std::move(pending.back());
    pending.pop_back();
    release(*key);
  }  // each key goes with no subkeys left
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

TRegStore::TRegStore() {
  bool created = false;
  Top.ProvideSubkey(RegRootLocalMachine, created);
  Top.ProvideSubkey(RegRootCurrentUser, created);
}

TRegStore FreshRegStore() {
  TRegStore store;
  bool created = false;
  TRegKey& software = store.Top.FindSubkey(RegRootLocalMachine)->ProvideSubkey("Software", created);
  software.ProvideSubkey("Classes", created);
  TRegKey& current = software.ProvideSubkey("Microsoft", created)
                         .ProvideSubkey("Windows", created)
                         .ProvideSubkey("CurrentVersion", created);
  current.SetValue("ProgramFilesDir", RegSz, std::string("C:\\Program Files", 17));
  return store;
}

bool RegNameStorable(std::string_view name) { return name.find_first_of("\r\n") == std::string_view::npos; }

// ------------------------------------------------------------------------------------------- formatting

namespace {

// Bytes that a quoted REGEDIT4 string carries unchanged through regedit: printable 1252 characters and
// tab. The five bytes 1252 leaves undefined could be mapped otherwise by an importer, so they go as hex.
bool PlainByte(unsigned char c) {
  if (c == '\t') return true;
  if (c < 0x20 || c == 0x7F) return false;
  return c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D;
}

// A REG_SZ whose data are text and exactly one final zero: the only case the quoted form gives back exactly.
bool PlainString(const TRegValue& value) {
  const std::string& d = value.Data;
  if (value.Type != RegSz || d.empty() || d.back() != '\0') return false;
  for (std::size_t i = 0; i + 1 < d.size(); ++i)
    if (!PlainByte(static_cast<unsigned char>(d[i]))) return false;
  return true;
}

std::string Quoted(std::string_view text) {
  std::string result = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') result += '\\';
    result += c;
  }
  return result + '"';
}

std::string HexByte(unsigned char c) {
  static const char digits[] = "0123456789abcdef";
  return {digits[c >> 4], digits[c & 15]};
}

// regedit's layout for long data: lines of about 80 columns, continued with a backslash.
std::string HexList(std::size_t column, std::string_view data) {
  std::string result;
  for (std::size_t i = 0; i < data.size(); ++i) {
    result += HexByte(static_cast<unsigned char>(data[i]));
    column += 2;
    if (i + 1 == data.size()) break;
    result += ',';
    ++column;
    if (column > 76) {
      result += "\\\r\n  ";
      column = 2;
    }
  }
  return result;
}

std::string FormatValue(const TRegValue& value) {
  std::string line = value.Name.empty() ? "@=" : Quoted(value.Name) + "=";
  if (PlainString(value)) return line + Quoted(std::string_view(value.Data).substr(0, value.Data.size() - 1));
  if (value.Type == RegDword && value.Data.size() == 4) {
    DWORD n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(value.Data[i]);
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", n);
    return line + text;
  }
  if (value.Type == RegBinary) {
    line += "hex:";
  } else {
    char text[24];
    std::snprintf(text, sizeof text, "hex(%x):", value.Type);
    line += text;
  }
  return line + HexList(line.size(), value.Data);
}

void FormatKeyLines(const TRegKey& key, const std::string& path, std::string& out) {
  out += "[" + path + "]\r\n";
  for (const auto& [folded, value] : key.Values()) out += FormatValue(value) + "\r\n";
  out += "\r\n";
}

// Depth first in name order, with a stack of the subkeys still to visit instead of recursion; `path` grows
// and shrinks by one level as the walk goes down and up.
void FormatTree(const TRegKey& root, std::string& out) {
  using TSubkeys = std::map<std::string, std::unique_ptr<TRegKey>>;
  struct TLevel {
    TSubkeys::const_iterator Next, End;
    std::size_t PathLength;  // of the key whose subkeys these are
  };
  std::string path = root.Name;
  if (!root.Values().empty()) FormatKeyLines(root, path, out);
  std::vector<TLevel> stack{{root.Subkeys().begin(), root.Subkeys().end(), path.size()}};
  while (!stack.empty()) {
    TLevel& level = stack.back();
    if (level.Next == level.End) {
      stack.pop_back();
      continue;
    }
    const TRegKey& key = *(level.Next++)->second;
    path.resize(level.PathLength);
    path += '\\';
    path += key.Name;
    if (!key.Values().empty() || key.Subkeys().empty()) FormatKeyLines(key, path, out);
    stack.push_back({key.Subkeys().begin(), key.Subkeys().end(), path.size()});
  }
}

}  // namespace

std::string FormatRegFile(const TRegStore& store) {
  std::string out = "REGEDIT4\r\n\r\n";
  for (const auto& [folded, root] : store.Top.Subkeys()) FormatTree(*root, out);
  return out;
}

// ---------------------------------------------------------------------------------------------- parsing

namespace {

struct TLine {
  std::size_t Number;
  std::string Text;
};

// Physical lines joined where a line ends in a backslash (regedit's continuation of long hex data); a key
// line never continues, since it ends in "]".
std::vector<TLine> LogicalLines(std::string_view text) {
  std::vector<TLine> lines;
  std::size_t number = 0;
  bool continuing = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (continuing) {
      line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
      lines.back().Text += line;
    } else {
      lines.push_back({number, std::string(line)});
    }
    std::string& last = lines.back().Text;
    continuing = !last.empty() && last.back() == '\\' && last.front() != '[' && last.front() != ';';
    if (continuing) last.pop_back();
  }
  return lines;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

// The data after "=": a quoted string, dword:, hex: or hex(N):.
std::optional<TRegValue> ParseData(std::string_view s) {
  s = TrimRight(s);
  TRegValue value;
  if (!s.empty() && s.front() == '"') {
    auto text = TakeQuoted(s);
    if (!text || !TrimRight(s).empty()) return std::nullopt;
    value.Type = RegSz;
    value.Data = *text + '\0';
    return value;
  }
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

// "[ROOT\a\b]" -> the key, created with its levels. HKEY_CLASSES_ROOT lines land in HKLM\Software\Classes.
// The levels are checked against the limits before any is made.
TRegKey* ParseKeyLine(std::string_view line, TRegStore& store) {
  line = TrimRight(line);
  if (line.size() < 3 || line.back() != ']' || line[1] == '-') return nullptr;
  std::string_view path = line.substr(1, line.size() - 2);
  std::string_view root = path.substr(0, path.find('\\'));
  path.remove_prefix(root.size());
  bool classes = SameName1252(root, "HKEY_CLASSES_ROOT");
  if (!classes && !SameName1252(root, RegRootLocalMachine) && !SameName1252(root, RegRootCurrentUser)) return nullptr;
  std::vector<std::string_view> levels;
  while (!path.empty()) {
    path.remove_prefix(1);
    std::string_view name = path.substr(0, path.find('\\'));
    path.remove_prefix(name.size());
    if (name.empty()) return nullptr;  // the writer never leaves an empty level
    if (name.size() > RegMaxKeyName || levels.size() + (classes ? 2 : 0) >= RegMaxKeyDepth) return nullptr;
    levels.push_back(name);
  }
  bool created = false;
  TRegKey* key = store.Top.FindSubkey(classes ? std::string_view(RegRootLocalMachine) : root);
  if (classes) key = &key->ProvideSubkey("Software", created).ProvideSubkey("Classes", created);
  for (std::string_view name : levels) key = &key->ProvideSubkey(name, created);
  return key;
}

bool ParseValueLine(std::string_view line, TRegKey& key) {
  std::string name;
  if (line.starts_with("@")) {
    line.remove_prefix(1);
  } else {
    auto quoted = TakeQuoted(line);
    if (!quoted) return false;
    name = std::move(*quoted);
  }
  if (line.empty() || line.front() != '=') return false;
  auto value = ParseData(line.substr(1));
  if (!value) return false;
  key.SetValue(name, value->Type, std::move(value->Data));
  return true;
}

}  // namespace

TRegParseResult ParseRegFile(std::string_view text, TRegStore& store) {
  TRegParseResult result;
  auto problem = [&result](std::size_t line, const char* what) {
    result.Clean = false;
    result.Problems.push_back("line " + std::to_string(line) + ": " + what);
  };
  std::vector<TLine> lines = LogicalLines(text);
  if (lines.empty() || TrimRight(lines.front().Text) != "REGEDIT4") {
    problem(1, "no REGEDIT4 header");
    return result;
  }
  TRegKey* key = nullptr;
  bool keyUnreadable = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i].Text;
    if (TrimRight(line).empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      key = ParseKeyLine(line, store);
      keyUnreadable = key == nullptr;
      if (keyUnreadable) problem(lines[i].Number, "unreadable key line");
    } else if (keyUnreadable) {
      problem(lines[i].Number, "value of an unreadable key");
    } else if (key == nullptr) {
      problem(lines[i].Number, "value before the first key");
    } else if (!ParseValueLine(line, *key)) {
      problem(lines[i].Number, "unreadable value line");
    }
  }
  return result;
}

}  // namespace platform::posix
