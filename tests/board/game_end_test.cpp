// The rules that end a game on the board, with their reasons and results:
// the one definition the referee, the data generator and the PGN checker
// share.
#include <gtest/gtest.h>

#include "board/game_end.h"
#include "game_support.h"

namespace marvolt {
namespace {

TEST(GameEnd, TerminationOfEachRule) {
  struct Case {
    const char* fen;
    const char* moves;
    Termination expected;
  } cases[] = {
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 60", "", Termination::Checkmate},
      {"6rk/8/8/8/8/8/5PPP/4r1K1 w - - 0 40", "", Termination::Checkmate},  // back rank
      {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 60", "", Termination::Stalemate},
      {"8/8/4k3/8/8/3K4/8/R7 w - - 100 90", "", Termination::FiftyMoveRule},
      {"8/8/4k3/8/8/3K4/8/R7 w - - 99 90", "", Termination::None},
      // A mate given on the hundredth ply stands.
      {"7k/6Q1/6K1/8/8/8/8/8 b - - 100 90", "", Termination::Checkmate},
      {"7k/8/5QK1/8/8/8/8/8 w - - 99 90", "f6g7", Termination::Checkmate},
      {Position::StartFen, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1", Termination::None},  // twice only
      {Position::StartFen, "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", Termination::ThreefoldRepetition},
      // The same squares with the castling rights lost are another position.
      {Position::StartFen, "e2e4 e7e5 e1e2 e8e7 e2e1 e7e8 e1e2 e8e7 e2e1 e7e8", Termination::None},
      {"8/8/4k3/8/8/3K4/8/8 w - - 0 70", "", Termination::InsufficientMaterial},
      {Position::StartFen, "", Termination::None},
  };
  for (const Case& c : cases) {
    test::Game g(c.fen);
    g.play(c.moves);
    EXPECT_EQ(game_end(g.pos), c.expected) << c.fen << " " << c.moves;
  }
}

// The dead positions a program decides from the material alone.
TEST(GameEnd, InsufficientMaterial) {
  struct Case {
    const char* fen;
    bool dead;
  } cases[] = {
      {"8/8/4k3/8/8/3K4/8/8 w - - 0 1", true},       // K v K
      {"8/8/4k3/8/8/3K1N2/8/8 w - - 0 1", true},     // K+N v K
      {"8/8/4k3/8/8/3K1B2/8/8 b - - 0 1", true},     // K+B v K
      {"8/8/2n1k3/8/8/3K4/8/8 w - - 0 1", true},     // K v K+N
      {"8/3b4/4k3/8/8/3K1B2/8/8 w - - 0 1", true},   // K+B v K+B, both on light squares
      {"8/8/4k3/8/8/3K4/8/2B1B3 w - - 0 1", true},   // two bishops of one colour
      {"1b6/b7/4k3/8/8/3K4/3B4/8 w - - 0 1", true},  // three bishops, all on dark squares
      {"8/2b5/4k3/8/8/3K1B2/8/8 w - - 0 1", false},  // bishops on both colours: a mate exists
      {"8/8/4k3/8/8/3K4/8/2BB4 w - - 0 1", false},   // the bishop pair mates
      {"8/8/4k3/8/8/3KNN2/8/8 w - - 0 1", false},    // two knights mate with help
      {"8/8/2n1k3/8/8/3K1N2/8/8 w - - 0 1", false},  // K+N v K+N
      {"8/3b4/4k3/8/8/3K1N2/8/8 w - - 0 1", false},  // K+N v K+B
      {"8/8/4k3/8/8/3K4/4P3/8 w - - 0 1", false},   {"8/8/4k3/8/8/3K4/8/R7 w - - 0 1", false},
      {"8/8/4k3/8/8/3K4/8/4q3 w - - 0 1", false},
  };
  for (const Case& c : cases) {
    test::Game g(c.fen);
    EXPECT_EQ(insufficient_material(g.pos), c.dead) << c.fen;
    EXPECT_EQ(game_end(g.pos) == Termination::InsufficientMaterial, c.dead) << c.fen;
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
