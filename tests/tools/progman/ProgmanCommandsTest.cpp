/*
 * Checks how a text of bracketed commands is split into names and arguments. A table of labelled
 * cases compares the complete parsed list with the expected one, covering quoting, blanks and
 * damaged commands. A second test feeds the parser generated texts, for which no exact result is
 * known, and checks only properties that must hold for whatever comes back.
 */
#include "ProgmanCommands.h"

#include <gtest/gtest.h>

#include <random>

using progman::ParseProgmanCommands;
using progman::TProgmanCommand;

namespace {

using TCommands = std::vector<TProgmanCommand>;

struct TParseCase {
  const char* Label;
  // A std::string rather than a plain pointer, since some cases contain zero characters and give
  // their length explicitly.
  std::string Text;
  TCommands Expected;
};

class ParseTest : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseTest, Commands) { EXPECT_EQ(ParseProgmanCommands(GetParam().Text), GetParam().Expected); }

const TCommands SetupCommands = {{"CreateGroup", {"AMVO"}},
                                 {"AddItem", {"C:\\AMVO\\amvo.exe", "AMVO 6"}},
                                 {"Reload", {"AMVO"}},
                                 {"ShowGroup", {"AMVO", "1"}}};

// Damage costs one command where the parser can find the next bracket: "[Cmd(a))][Reload(X)]"
// still yields Reload. An unclosed quote takes in the rest of the text, brackets included, so
// nothing follows it. The label becomes part of the test's name and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(
        TParseCase{"SetupText",
                   std::string("[CreateGroup(AMVO)][AddItem(\"C:\\AMVO\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)]"
                               "[ShowGroup(AMVO,1)]\r\n\0",
                               90),
                   SetupCommands},
        TParseCase{"QuotedPunctuation",
                   "[AddItem(\"a,b [c] (d)\",\"say \"\"hi\"\"\")]",
                   {{"AddItem", {"a,b [c] (d)", "say \"hi\""}}}},
        TParseCase{"BlanksAround",
                   " [ CreateGroup ( AMVO , C:\\x y ) ]\n\t[ Reload ]",
                   {{"CreateGroup", {"AMVO", "C:\\x y"}}, {"Reload", {}}}},
        TParseCase{"EmptyParentheses", "[ExitProgman()]", {{"ExitProgman", {}}}},
        TParseCase{"EmptyArguments", "[AddItem(a,,\"\")]", {{"AddItem", {"a", "", ""}}}},
        TParseCase{"ZeroInsideQuotes", std::string("[AddItem(\"a\0b\")]", 16), {{"AddItem", {std::string("a\0b", 3)}}}},
        TParseCase{"LostParenthesis", "[CreateGroup(AMVO][Reload(AMVO)]", {{"Reload", {"AMVO"}}}},
        TParseCase{"GarbageBetween", "junk[Reload(X)]more junk]][[Reload(Y)]", {{"Reload", {"X"}}, {"Reload", {"Y"}}}},
        TParseCase{"UnclosedQuote", "[AddItem(\"abc)][Reload(X)]", {}},
        TParseCase{"TextAfterQuote", "[AddItem(\"a\"b)][Reload(X)]", {{"Reload", {"X"}}}},
        TParseCase{"NoName", "[(x)][  ][]", {}},
        TParseCase{"ExtraParenthesis", "[Cmd(a))][Reload(X)]", {{"Reload", {"X"}}}},
        TParseCase{"NoClosingBracket", "[Reload(X)", {}}, TParseCase{"Empty", "", {}},
        TParseCase{"OnlySeparators", std::string("\r\n\0 \t", 5), {}}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST(ParseProgmanCommandsTest, AnyTextIsSafe) {
  // The fixed seed produces the same texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string alphabet = "[](),\" \r\n\0aZ\\";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = random() % 40; n > 0; --n)
      text += (random() % 4 == 0) ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    for (const TProgmanCommand& command : ParseProgmanCommands(text)) {
      ASSERT_FALSE(command.Name.empty()) << text;
      // Every argument must be paid for by some text: "[AddItem(a,,\"\")]" has 16 characters for a
      // 7-letter name and 3 arguments. A parser inventing arguments would break this bound.
      ASSERT_LE(command.Name.size() + command.Args.size(), text.size());
    }
  }
}

}  // namespace
