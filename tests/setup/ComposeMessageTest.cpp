/*
 * Checks how ComposeMessage weaves a message template and an argument together. Both are cut at
 * semicolons, and the pieces are taken in turns, the template's first, with a space between them.
 * When one side runs out, the rest of the other follows. The table holds the real templates from
 * Texts.h and then small cases that pin down empty pieces.
 */
#include <gtest/gtest.h>

#include "SetupMn.h"
#include "Texts.h"

namespace {

struct TCase {
  std::string Template, Argument, Result;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of TCase; a failure
// then shows the two inputs.
void PrintTo(const TCase& c, std::ostream* os) { *os << '"' << c.Template << "\" + \"" << c.Argument << '"'; }

class ComposeMessageTest : public testing::TestWithParam<TCase> {};

TEST_P(ComposeMessageTest, ComposesFragmentsInTurns) {
  const TCase& c = GetParam();
  EXPECT_EQ(ComposeMessage(c.Template, c.Argument), c.Result);
  // A semicolon always separates and is never text, so a path such as "C:\A;B" comes out as "C:\A
  // B".
  EXPECT_EQ(ComposeMessage(c.Template, c.Argument).find(';'), std::string::npos);
}

const std::string NotFound = texts::NotFound;
const std::string CannotCreate = texts::CannotCreate;
const std::string CannotCreateDir = texts::CannotCreateDir;

// For "A;B" with "x;y;z" the turns give A, x, B, y and then the leftover z. An empty piece adds no
// space while the result is still empty, so ";A;B" with "x;y" starts at "x"; later it does, hence
// the two spaces of "A;;B" with "x". Literals are split after \xE9 where an "e" follows, as that
// is a hex digit.
INSTANTIATE_TEST_SUITE_P(Templates, ComposeMessageTest,
                         testing::Values(
                             // The program's own templates.
                             TCase{NotFound, "amvo.ex_", "amvo.ex_ Fichier non trouv\xE9."},
                             TCase{NotFound, "startup.da_", "startup.da_ Fichier non trouv\xE9."},
                             TCase{CannotCreate, "temp.$$$",
                                   "Impossible de cr\xE9"
                                   "er temp.$$$"},
                             TCase{CannotCreate, "symbol\\Plan de ville.amk",
                                   "Impossible de cr\xE9"
                                   "er symbol\\Plan de ville.amk"},
                             TCase{CannotCreateDir, "C:\\AMVO",
                                   "Impossible de cr\xE9"
                                   "er le r\xE9pertoire. C:\\AMVO"},
                             TCase{CannotCreateDir, "C:\\AMVO\\symbol",
                                   "Impossible de cr\xE9"
                                   "er le r\xE9pertoire. C:\\AMVO\\symbol"},
                             // Edge cases of the fragment rule.
                             TCase{CannotCreateDir, "",
                                   "Impossible de cr\xE9"
                                   "er le r\xE9pertoire."},
                             TCase{NotFound, "", "Fichier non trouv\xE9."}, TCase{"", "abc", "abc"}, TCase{"", "", ""},
                             TCase{CannotCreate, "a;b",
                                   "Impossible de cr\xE9"
                                   "er a b"},
                             TCase{NotFound, "a;b", "a Fichier non trouv\xE9. b"},
                             TCase{CannotCreateDir, "C:\\A;B",
                                   "Impossible de cr\xE9"
                                   "er le r\xE9pertoire. C:\\A B"},
                             TCase{"A;B", "", "A B"}, TCase{"A;B", "x", "A x B"}, TCase{"A;B", "x;y;z", "A x B y z"},
                             TCase{";A;B", "x;y", "x A y B"}, TCase{"A;;B", "x", "A x  B"}, TCase{"A;", "x", "A x"},
                             TCase{"A;;", "", "A "}, TCase{"A", ";x", "A  x"}, TCase{";;", "", ""}));

}  // namespace
