#include "ProgmanCommands.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace progman {

namespace {

class TCommandReader {
 public:
  explicit TCommandReader(const std::string& text) : Text_(text) {}

  bool AtEnd() const { return Pos_ >= Text_.size(); }
  // Past the separators between commands: blanks, tabs, line breaks, zero bytes.
  void SkipSeparators() {
    while (!AtEnd() && (Text_[Pos_] == ' ' || Text_[Pos_] == '\t' || Text_[Pos_] == '\r' ||
                        Text_[Pos_] == '\n' || Text_[Pos_] == '\0'))
      ++Pos_;
  }
  std::size_t Pos() const { return Pos_; }
  // On to the next "[" after a malformed command that began at `start` (or to the end); the "[" where
  // reading stopped may open the next command.
  void Resync(std::size_t start) {
    std::size_t next = Text_.find('[', std::max(Pos_, start + 1));
    Pos_ = next == std::string::npos ? Text_.size() : next;
  }
  std::optional<TProgmanCommand> Command();

 private:
  void SkipBlanks() {
    while (!AtEnd() && (Text_[Pos_] == ' ' || Text_[Pos_] == '\t')) ++Pos_;
  }
  bool Take(char c) {
    if (AtEnd() || Text_[Pos_] != c) return false;
    ++Pos_;
    return true;
  }
  std::optional<std::string> Name();
  std::optional<std::string> Argument();
  std::optional<std::string> Quoted();
  std::optional<std::string> Bare();
  bool Arguments(std::vector<std::string>& args);

  const std::string& Text_;
  std::size_t Pos_ = 0;
};

std::optional<std::string> TCommandReader::Name() {
  std::size_t start = Pos_;
  while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Text_[Pos_])) || Text_[Pos_] == '_')) ++Pos_;
  if (Pos_ == start) return std::nullopt;
  return Text_.substr(start, Pos_ - start);
}

std::optional<std::string> TCommandReader::Quoted() {
  std::string value;
  ++Pos_;  // the opening quote
  while (!AtEnd()) {
    char c = Text_[Pos_++];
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
  std::size_t start = Pos_;
  while (!AtEnd() && Text_[Pos_] != ',' && Text_[Pos_] != ')') {
    if (Text_[Pos_] == '[' || Text_[Pos_] == ']') return std::nullopt;
    ++Pos_;
  }
  std::size_t end = Pos_;
  while (end > start && (Text_[end - 1] == ' ' || Text_[end - 1] == '\t')) --end;
  return Text_.substr(start, end - start);
}

std::optional<std::string> TCommandReader::Argument() {
  SkipBlanks();
  if (AtEnd()) return std::nullopt;
  if (Text_[Pos_] != '"') return Bare();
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
    if (auto command = reader.Command())
      commands.push_back(std::move(*command));
    else
      reader.Resync(start);
  }
  return commands;
}

}  // namespace progman
