/*
 * Turns a DDE command string into a list of names and arguments by recursive descent over a single
 * read position. ParseProgmanCommands drives the loop: it skips separators, lets the reader try
 * one command, and on failure moves the reader to a later bracket. Each parsing step advances the
 * shared position and reports failure with an empty optional or false, without stepping back, so
 * recovery starts from where the reading broke off.
 */
#include "ProgmanCommands.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace progman {

namespace {

class TCommandReader {
 public:
  explicit TCommandReader(const std::string& text) : FText(text) {}

  bool AtEnd() const { return FPos >= FText.size(); }
  // Past the separators between commands: blanks, tabs, line breaks, zero bytes.
  void SkipSeparators() {
    while (!AtEnd() && (FText[FPos] == ' ' || FText[FPos] == '\t' || FText[FPos] == '\r' || FText[FPos] == '\n' ||
                        FText[FPos] == '\0'))
      ++FPos;
  }
  std::size_t Pos() const { return FPos; }
  // On to the next "[" after a malformed command that began at `start` (or to the end); the "[" where
  // reading stopped may open the next command.
  void Resync(std::size_t start) {
    // Starting at FPos keeps a "[" that stopped an argument: in "[A([B(x)]" reading fails at the
    // second "[", and B is still read. The result always lies past `start`, so the caller's loop
    // ends.
    std::size_t next = FText.find('[', std::max(FPos, start + 1));
    FPos = next == std::string::npos ? FText.size() : next;
  }
  std::optional<TProgmanCommand> Command();

 private:
  void SkipBlanks() {
    while (!AtEnd() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
  }
  bool Take(char c) {
    if (AtEnd() || FText[FPos] != c) return false;
    ++FPos;
    return true;
  }
  std::optional<std::string> Name();
  std::optional<std::string> Argument();
  std::optional<std::string> Quoted();
  std::optional<std::string> Bare();
  bool Arguments(std::vector<std::string>& args);

  // Only a reference: the text must outlive the reader, so never construct one from a temporary.
  const std::string& FText;
  std::size_t FPos = 0;
};

std::optional<std::string> TCommandReader::Name() {
  std::size_t start = FPos;
  while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_')) ++FPos;
  if (FPos == start) return std::nullopt;
  return FText.substr(start, FPos - start);
}

// The caller has checked that FPos is on the opening quote. A quote directly followed by another
// adds one quote and reading goes on, so "a""b" gives a"b.
std::optional<std::string> TCommandReader::Quoted() {
  std::string value;
  ++FPos;  // the opening quote
  while (!AtEnd()) {
    char c = FText[FPos++];
    if (c != '"') {
      value += c;
    } else if (Take('"')) {
      value += '"';
    } else {
      return value;
    }
  }
  return std::nullopt;  // unclosed
}

// An unquoted argument ends at "," or ")"; a bracket inside means the command lost its ")".
std::optional<std::string> TCommandReader::Bare() {
  std::size_t start = FPos;
  while (!AtEnd() && FText[FPos] != ',' && FText[FPos] != ')') {
    if (FText[FPos] == '[' || FText[FPos] == ']') return std::nullopt;
    ++FPos;
  }
  // FPos stays on the delimiter for Arguments to take; only the copy loses its trailing blanks, so
  // "( a b ,c)" gives "a b" and "c".
  std::size_t end = FPos;
  while (end > start && (FText[end - 1] == ' ' || FText[end - 1] == '\t')) --end;
  return FText.substr(start, end - start);
}

std::optional<std::string> TCommandReader::Argument() {
  SkipBlanks();
  if (AtEnd()) return std::nullopt;
  // An empty place counts as an empty argument: "(a,,b)" gives three, "(a,)" two.
  if (FText[FPos] != '"') return Bare();
  auto value = Quoted();
  SkipBlanks();
  return value;
}

// "(a, b, ...)" after the name; "()" is no argument at all.
bool TCommandReader::Arguments(std::vector<std::string>& args) {
  SkipBlanks();
  if (Take(')')) return true;
  for (;;) {
    auto arg = Argument();
    if (!arg) return false;
    args.push_back(std::move(*arg));
    if (Take(')')) return true;
    if (!Take(',')) return false;
  }
}

std::optional<TProgmanCommand> TCommandReader::Command() {
  if (!Take('[')) return std::nullopt;
  SkipBlanks();
  auto name = Name();
  if (!name) return std::nullopt;
  TProgmanCommand command{std::move(*name), {}};
  SkipBlanks();
  // The parentheses are optional, so "[A]" and "[A()]" give the same command. Arguments read
  // before a failure are dropped with the local command.
  if (Take('(') && !Arguments(command.Args)) return std::nullopt;
  SkipBlanks();
  if (!Take(']')) return std::nullopt;
  return command;
}

}  // namespace

std::vector<TProgmanCommand> ParseProgmanCommands(const std::string& text) {
  std::vector<TProgmanCommand> commands;
  TCommandReader reader(text);
  for (reader.SkipSeparators(); !reader.AtEnd(); reader.SkipSeparators()) {
    std::size_t start = reader.Pos();
    if (auto command = reader.Command()) commands.push_back(std::move(*command));
    else reader.Resync(start);
  }
  return commands;
}

}  // namespace progman
