/*
 * Checks the engine's options from registration to the stored value. The fixture registers the
 * options in a registry, and its helper feeds command text to setoption_command while capturing
 * what is printed. The cases then compare the listing, the stored texts and numbers, and the calls
 * of change handlers. In a tuning build the registry also holds the tunable search numbers, so
 * counts are taken relative to them, and one more test drives a whole engine.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "capture.h"
#include "eval/network/parameters.h"
#include "frontend/options.h"
#include "frontend/uci.h"
#include "search/parameters.h"
#include "search/search.h"

namespace marvolt {
namespace {

// Order matters: the listing test joins these lines and compares them as one text. An option
// added, moved or given other bounds must change here too, along with the count of 23 in the tests
// below.
const std::string ExpectedListing[] = {
    "option name Debug Log File type string default ",
    "option name Contempt type spin default 24 min -100 max 100",
    "option name Analysis Contempt type combo default Both var Off var White var Black var Both",
    "option name Threads type spin default 1 min 1 max 512",
    "option name Hash type spin default 16 min 1 max 33554432",
    "option name Clear Hash type button",
    "option name Ponder type check default false",
    "option name MultiPV type spin default 1 min 1 max 500",
    "option name Skill Level type spin default 20 min 0 max 20",
    "option name Move Overhead type spin default 10 min 0 max 5000",
    "option name Slow Mover type spin default 100 min 10 max 1000",
    "option name nodestime type spin default 0 min 0 max 10000",
    "option name UCI_Chess960 type check default false",
    "option name UCI_AnalyseMode type check default false",
    "option name UCI_LimitStrength type check default false",
    "option name UCI_Elo type spin default 1350 min 1350 max 2850",
    "option name UCI_ShowWDL type check default false",
    "option name SyzygyPath type string default <empty>",
    "option name SyzygyProbeDepth type spin default 1 min 1 max 100",
    "option name Syzygy50MoveRule type check default true",
    "option name SyzygyProbeLimit type spin default 7 min 0 max 7",
    "option name Use NNUE type check default true",
    std::string("option name EvalFile type string default ") + DefaultNetworkName,
};

// The tuning build lists a spin option per tunable search number after the
// others; the release build none.
std::size_t tunable_options() {
#ifdef MARVOLT_TUNE
  return params::tunables().size();
#else
  return 0;
#endif
}

// GoogleTest builds a new fixture for each test, so a value set in one test is not seen by the
// next.
class Options : public testing::Test {
 protected:
  void SetUp() override { register_options(registry); }

  // Runs "setoption <rest>" and returns what it printed.
  std::string setoption(const std::string& rest) {
    // Capturing has to begin before the command runs, or its message would be missed.
    test::CapturedOutput out;
    std::istringstream is(rest);
    setoption_command(registry, is);
    return out.text();
  }

  OptionRegistry registry;
};

TEST_F(Options, ListingHasEveryOptionInRegistrationOrder) {
  std::string expected;
  // The listing puts a newline before each option and none after the last, so the expected text is
  // built the same way.
  for (const std::string& line : ExpectedListing) (expected += '\n') += line;
  EXPECT_EQ(registry.size(), 23u + tunable_options());
  // Only the leading part is compared here, because a tuning build appends its own options after
  // these.
  EXPECT_EQ(registry.listing().substr(0, expected.size()), expected);
  if (tunable_options() == 0) {
    EXPECT_EQ(registry.listing(), expected);
  }
}

#ifdef MARVOLT_TUNE
// The search numbers are globals of the process, so a changed value would outlast this engine.
// NullMoveTempo is therefore set back to its default of 56 at the end, and ReductionScale to 22.
TEST(TunableOptions, SetTheirSearchNumberAndTheEnginesReductions) {
  test::CapturedOutput out;
  UciEngine uci;
  uci.start_up(nullptr);
  EXPECT_NE(uci.options.listing().find("\noption name NullMoveTempo type spin default 56 min 0 max 150"),
            std::string::npos);
  uci.execute_command("setoption name NullMoveTempo value 60");
  EXPECT_EQ(params::NullMoveTempo, 60);
  uci.execute_command("setoption name NullMoveTempo value 151");  // out of bounds: ignored
  EXPECT_EQ(params::NullMoveTempo, 60);
  uci.execute_command("setoption name NullMoveTempo value 56");
  EXPECT_EQ(params::NullMoveTempo, 56);
  // The engine's reduction table follows its scale.
  uci.execute_command("setoption name ReductionScale value 22");
  // Kept as a plain number, so it can be compared after the table has been rebuilt for scale 30
  // and again for 22.
  const int reduction = uci.engine.reductions.entry(10);
  uci.execute_command("setoption name ReductionScale value 30");
  EXPECT_GT(uci.engine.reductions.entry(10), reduction);
  uci.execute_command("setoption name ReductionScale value 22");
  EXPECT_EQ(uci.engine.reductions.entry(10), reduction);
  uci.shut_down();
}
#endif

// A spin default is kept as text with six decimals, but number() still gives 24. A check option
// reads as 1 for true and 0 for false.
TEST_F(Options, SpinDefaultsAreStoredWithSixDecimals) {
  EXPECT_EQ(registry["Contempt"].default_value(), "24.000000");
  EXPECT_EQ(registry["Contempt"].text(), "24.000000");
  EXPECT_EQ(registry["Contempt"].number(), 24);
  EXPECT_EQ(registry["Analysis Contempt"].text(), "Both");
  EXPECT_EQ(registry["Syzygy50MoveRule"].number(), 1);
  EXPECT_EQ(registry["Ponder"].number(), 0);
}

// Names that differ only in case must be unordered both ways, which is what makes an ordered
// container treat them as one key. A mere beginning of a name, such as "UCI_Chess", finds nothing.
TEST_F(Options, NamesCompareWithoutCase) {
  EXPECT_TRUE(case_insensitive_less("Hash", "hashes"));
  EXPECT_FALSE(case_insensitive_less("HASH", "hash"));
  EXPECT_FALSE(case_insensitive_less("hash", "HASH"));
  EXPECT_TRUE(case_insensitive_less("a", "B"));
  EXPECT_TRUE(case_insensitive_less("", "a"));
  EXPECT_TRUE(registry.contains("uci_chess960"));
  EXPECT_FALSE(registry.contains("UCI_Chess"));
}

// A refused value leaves the default in place, and an accepted one is stored as typed: "64", not
// "64.000000". Bounds are inclusive, so Hash takes 33554432 and refuses 33554433. "nan" needs its
// own case because comparisons with it are false, so a test for below minimum or above maximum
// would let it through.
TEST_F(Options, ValuesAreValidatedByType) {
  // "var" separates the choices in a combo's definition, so it must not pass as a choice itself.
  // Check options take just the lower-case words, and runs of blanks inside a string value shrink
  // to one.
  struct Case {
    const char* command;
    const char* option;
    const char* value_after;  // the stored value after the command
  } cases[] = {
      {"name hash value 64", "Hash", "64"},
      {"name Hash value 0", "Hash", "16.000000"},
      {"name Hash value 33554433", "Hash", "16.000000"},
      {"name Hash value 33554432", "Hash", "33554432"},
      {"name Hash value 16.5", "Hash", "16.5"},
      {"name Hash value abc", "Hash", "16.000000"},
      {"name Hash value nan", "Hash", "16.000000"},
      {"name Hash value inf", "Hash", "16.000000"},
      {"name Hash value", "Hash", "16.000000"},
      {"name Contempt value -100", "Contempt", "-100"},
      {"name Contempt value -101", "Contempt", "24.000000"},
      {"name Analysis Contempt value white", "Analysis Contempt", "white"},
      {"name Analysis Contempt value var", "Analysis Contempt", "Both"},
      {"name Analysis Contempt value VAR", "Analysis Contempt", "Both"},
      {"name Analysis Contempt value Draw", "Analysis Contempt", "Both"},
      {"name Analysis Contempt value Off White", "Analysis Contempt", "Both"},
      {"name Ponder value TRUE", "Ponder", "false"},
      {"name Ponder value true", "Ponder", "true"},
      {"name Ponder value 1", "Ponder", "false"},
      {"name SyzygyPath value /a   b", "SyzygyPath", "/a b"},
      {"name SyzygyPath value", "SyzygyPath", "<empty>"},
      {"name EvalFile value My.nnue", "EvalFile", "My.nnue"},
      {"name  skill   level  value 3", "Skill Level", "3"},
      {"name Debug Log File value", "Debug Log File", ""},
  };
  for (const Case& c : cases) {
    // A new registry for each case: otherwise the 64 accepted by the first would still be there
    // when the second expects 16.000000.
    OptionRegistry fresh;
    register_options(fresh);
    std::istringstream is(c.command);
    setoption_command(fresh, is);
    EXPECT_EQ(fresh[c.option].text(), c.value_after) << c.command;
  }
}

// The name is rebuilt from its words with single blanks, so "Foo  Bar" is reported as "Foo Bar".
// An accepted command prints nothing.
TEST_F(Options, UnknownNameIsReportedAsTyped) {
  EXPECT_EQ(setoption("name Foo value 1"), "No such option: Foo\n");
  EXPECT_EQ(setoption("name Foo  Bar value 1"), "No such option: Foo Bar\n");
  EXPECT_EQ(setoption(""), "No such option: \n");
  EXPECT_EQ(setoption("name Hash value 32"), "");
}

// Lives outside the fixture because the handler is a free function, so a test must reset it before
// counting.
int handler_calls = 0;
void count_call(const UciOption&) { ++handler_calls; }

// A button has no value to check, so naming it is enough to run its handler. Threads accepts 1 to
// 512: 0 and 513 leave the count at 1, and 4 raises it to 2.
TEST_F(Options, HandlerRunsOnlyForAcceptedValues) {
  registry["Clear Hash"].set_on_change(count_call);
  registry["Threads"].set_on_change(count_call);
  handler_calls = 0;
  setoption("name Clear Hash");
  EXPECT_EQ(handler_calls, 1);
  setoption("name Threads value 0");
  setoption("name Threads value 513");
  EXPECT_EQ(handler_calls, 1);
  setoption("name threads value 4");
  EXPECT_EQ(handler_calls, 2);
  EXPECT_EQ(registry["Threads"].number(), 4);
  EXPECT_EQ(registry["Clear Hash"].text(), "");
}

// Unlike std::map, indexing with an unknown name must not insert an entry. It yields an option of
// type "button", so contains() is needed to tell whether a name exists.
TEST_F(Options, ReadingAnAbsentNameChangesNothing) {
  EXPECT_EQ(registry["No Such"].type(), "button");
  EXPECT_FALSE(registry.contains("No Such"));
  EXPECT_EQ(registry.size(), 23u + tunable_options());
}

// The stored text keeps the spelling the user typed, so code that asks for a choice should use
// matches() and not compare text().
TEST_F(Options, ComboComparisonIgnoresCase) {
  setoption("name Analysis Contempt value oFF");
  EXPECT_TRUE(registry["Analysis Contempt"].matches("Off"));
  EXPECT_FALSE(registry["Analysis Contempt"].matches("Both"));
}

}  // namespace
}  // namespace marvolt
