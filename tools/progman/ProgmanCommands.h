// The command text Program Manager takes over DDE: bracketed commands, one after the other, e.g.
//   [CreateGroup(AMVO)][AddItem("C:\AMVO\amvo.exe","AMVO 6")]
// Arguments are separated by commas; a quoted argument may hold commas, blanks, brackets and parentheses,
// and "" inside quotes stands for one quote. Blanks, line breaks and zero bytes between commands are normal.
#pragma once

#include <string>
#include <vector>

namespace progman {

struct TProgmanCommand {
  std::string Name;  // as written; compared without regard to case
  std::vector<std::string> Args;
  bool operator==(const TProgmanCommand&) const = default;
};

// Every well-formed command of the text, in order. A malformed command is left out and reading goes on at
// the next "[", so one broken command never takes the others with it; nothing throws.
std::vector<TProgmanCommand> ParseProgmanCommands(const std::string& text);

}  // namespace progman
