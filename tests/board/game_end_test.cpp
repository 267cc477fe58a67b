// The rules that end a game on the board, with their reasons and results:
// the one definition the referee, the data generator and the PGN checker
// share, held against the table of cases the page's rules are held against.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/game_end.h"
#include "game_support.h"
#include "support.h"

namespace marvolt {
namespace {

// One line of tests/data/game_end_cases.txt, which the page's test reads
// too: "FEN; moves; result; reason".
struct GameEndCase {
  std::string fen, moves, result, reason, line;
};

std::vector<GameEndCase> game_end_cases() {
  std::vector<GameEndCase> cases;
  std::ifstream in(test::test_data_dir() + "/game_end_cases.txt");
  EXPECT_TRUE(in) << "cannot read game_end_cases.txt in " << test::test_data_dir();
  auto trimmed = [](std::string field) {
    field.erase(0, field.find_first_not_of(' '));
    field.erase(field.find_last_not_of(' ') + 1);
    return field;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream ss(line);
    for (std::string field; std::getline(ss, field, ';');) fields.push_back(trimmed(field));
    EXPECT_EQ(fields.size(), 4u) << line;
    if (fields.size() == 4) cases.push_back({fields[0], fields[1], fields[2], fields[3], line});
  }
  return cases;
}

// The rule that ends the game, its name and the result, where several
// rules hold in the order the table gives; the dead positions among them.
TEST(GameEnd, CasesOfTheSharedTable) {
  const std::vector<GameEndCase> cases = game_end_cases();
  ASSERT_FALSE(cases.empty());
  for (const GameEndCase& c : cases) {
    SCOPED_TRACE(c.line);
    test::Game g(c.fen);
    g.play(c.moves);
    const Termination end = game_end(g.pos);
    EXPECT_EQ(end == Termination::None ? "-" : std::string(termination_name(end)), c.reason);
    EXPECT_EQ(result_text(outcome_of(end, g.pos.side_to_move())), c.result);
    if (c.reason == "insufficient material" || c.result == "*")
      EXPECT_EQ(insufficient_material(g.pos), c.reason == "insufficient material");
  }
}

TEST(GameEnd, NamesAndDecisiveness) {
  EXPECT_EQ(termination_name(Termination::None), "");
  EXPECT_EQ(termination_name(Termination::FiftyMoveRule), "fifty-move rule");
  for (Termination t : {Termination::Checkmate, Termination::Stalemate, Termination::InsufficientMaterial,
                        Termination::FiftyMoveRule, Termination::ThreefoldRepetition}) {
    EXPECT_FALSE(termination_name(t).empty());
    EXPECT_EQ(decisive(t), t == Termination::Checkmate);
  }
}

TEST(GameEnd, ResultsAndTheirTexts) {
  EXPECT_EQ(outcome_of(Termination::Checkmate, White), Outcome::BlackWins);
  EXPECT_EQ(outcome_of(Termination::Checkmate, Black), Outcome::WhiteWins);
  EXPECT_EQ(outcome_of(Termination::Stalemate, White), Outcome::Draw);
  EXPECT_EQ(outcome_of(Termination::None, Black), Outcome::None);
  struct Case {
    Outcome outcome;
    const char* text;
    int white, black;
  } cases[] = {{Outcome::WhiteWins, "1-0", 1, -1},
               {Outcome::Draw, "1/2-1/2", 0, 0},
               {Outcome::BlackWins, "0-1", -1, 1},
               {Outcome::None, "*", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(result_text(c.outcome), c.text);
    EXPECT_EQ(result_for(c.outcome, White), c.white) << c.text;
    EXPECT_EQ(result_for(c.outcome, Black), c.black) << c.text;
    if (c.outcome != Outcome::None) {
      EXPECT_EQ(outcome_from_share(c.white, White), c.outcome) << c.text;
      EXPECT_EQ(outcome_from_share(c.black, Black), c.outcome) << c.text;
    }
    // "*" is no result of a finished game.
    EXPECT_EQ(outcome_from_text(c.text), c.outcome == Outcome::None ? std::nullopt : std::optional(c.outcome));
  }
  EXPECT_FALSE(outcome_from_text("1-1"));
  EXPECT_FALSE(outcome_from_text("1/2"));
}

}  // namespace
}  // namespace marvolt
