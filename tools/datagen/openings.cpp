#include "datagen/openings.h"

#include <sstream>
#include <string>

#include "board/chess960.h"
#include "board/movegen.h"
#include "board/notation.h"

namespace marvolt::datagen {

// Main lines of common openings, eight plies each, none far from equal.
const char* const BalancedLines[] = {
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6",  // Ruy Lopez
    "e2e4 e7e5 g1f3 b8c6 f1b5 g8f6 e1g1 f6e4",  // Berlin
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6",  // Ruy Lopez, exchange
    "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 c2c3 g8f6",  // Italian
    "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 d2d3 g8f6",  // Giuoco Pianissimo
    "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 d2d3 f8e7",  // Two Knights
    "e2e4 e7e5 g1f3 b8c6 d2d4 e5d4 f3d4 g8f6",  // Scotch
    "e2e4 e7e5 g1f3 g8f6 f3e5 d7d6 e5f3 f6e4",  // Petroff
    "e2e4 e7e5 g1f3 b8c6 b1c3 g8f6 f1b5 f8b4",  // Four Knights
    "e2e4 e7e5 b1c3 g8f6 g1f3 b8c6 d2d4 e5d4",  // Four Knights, Scotch
    "e2e4 e7e5 g1f3 d7d6 d2d4 g8f6 b1c3 b8d7",  // Philidor
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6",  // Sicilian, open
    "e2e4 c7c5 g1f3 b8c6 d2d4 c5d4 f3d4 g8f6",  // Sicilian, classical
    "e2e4 c7c5 g1f3 e7e6 d2d4 c5d4 f3d4 b8c6",  // Sicilian, Taimanov
    "e2e4 c7c5 g1f3 e7e6 d2d4 c5d4 f3d4 a7a6",  // Sicilian, Kan
    "e2e4 c7c5 b1c3 b8c6 g2g3 g7g6 f1g2 f8g7",  // Sicilian, closed
    "e2e4 c7c5 c2c3 g8f6 e4e5 f6d5 d2d4 c5d4",  // Sicilian, Alapin
    "e2e4 c7c5 g1f3 b8c6 f1b5 g7g6 e1g1 f8g7",  // Sicilian, Rossolimo
    "e2e4 c7c5 g1f3 d7d6 f1b5 c8d7 b5d7 d8d7",  // Sicilian, Moscow
    "e2e4 e7e6 d2d4 d7d5 b1c3 f8b4 e4e5 c7c5",  // French, Winawer
    "e2e4 e7e6 d2d4 d7d5 e4e5 c7c5 c2c3 b8c6",  // French, advance
    "e2e4 e7e6 d2d4 d7d5 b1d2 g8f6 e4e5 f6d7",  // French, Tarrasch
    "e2e4 e7e6 d2d4 d7d5 b1c3 g8f6 c1g5 f8e7",  // French, classical
    "e2e4 c7c6 d2d4 d7d5 e4e5 c8f5 g1f3 e7e6",  // Caro-Kann, advance
    "e2e4 c7c6 d2d4 d7d5 b1c3 d5e4 c3e4 c8f5",  // Caro-Kann, classical
    "e2e4 c7c6 b1c3 d7d5 g1f3 c8g4 h2h3 g4f3",  // Caro-Kann, two knights
    "e2e4 d7d6 d2d4 g8f6 b1c3 g7g6 g1f3 f8g7",  // Pirc
    "e2e4 g7g6 d2d4 f8g7 c2c4 d7d6 b1c3 e7e5",  // Modern
    "e2e4 d7d5 e4d5 d8d5 b1c3 d5a5 d2d4 g8f6",  // Scandinavian
    "e2e4 g8f6 e4e5 f6d5 d2d4 d7d6 g1f3 c8g4",  // Alekhine
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c1g5 f8e7",  // Queen's Gambit Declined
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c4d5 e6d5",  // Queen's Gambit Declined, exchange
    "d2d4 d7d5 c2c4 c7c6 g1f3 g8f6 b1c3 d5c4",  // Slav
    "d2d4 d7d5 c2c4 c7c6 b1c3 g8f6 e2e3 e7e6",  // Semi-Slav
    "d2d4 d7d5 c2c4 d5c4 g1f3 g8f6 e2e3 e7e6",  // Queen's Gambit Accepted
    "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6",  // King's Indian
    "d2d4 g8f6 c2c4 g7g6 b1c3 d7d5 c4d5 f6d5",  // Grünfeld
    "d2d4 g8f6 c2c4 e7e6 b1c3 f8b4 d1c2 e8g8",  // Nimzo-Indian
    "d2d4 g8f6 c2c4 e7e6 g1f3 b7b6 g2g3 c8b7",  // Queen's Indian
    "d2d4 g8f6 c2c4 e7e6 g1f3 f8b4 c1d2 d8e7",  // Bogo-Indian
    "d2d4 g8f6 c2c4 e7e6 g2g3 d7d5 f1g2 f8e7",  // Catalan
    "d2d4 g8f6 c2c4 c7c5 d4d5 e7e6 b1c3 e6d5",  // Benoni
    "d2d4 g8f6 c2c4 c7c5 d4d5 b7b5 c4b5 a7a6",  // Benko
    "d2d4 f7f5 g2g3 g8f6 f1g2 g7g6 g1f3 f8g7",  // Dutch, Leningrad
    "d2d4 d7d5 c1f4 g8f6 e2e3 c7c5 c2c3 b8c6",  // London
    "d2d4 g8f6 c1g5 e7e6 e2e4 h7h6 g5f6 d8f6",  // Trompowsky
    "d2d4 g8f6 g1f3 e7e6 c1g5 c7c5 e2e3 h7h6",  // Torre
    "c2c4 c7c5 g1f3 g8f6 b1c3 b8c6 g2g3 g7g6",  // English, symmetrical
    "c2c4 e7e5 b1c3 g8f6 g1f3 b8c6 g2g3 d7d5",  // English, four knights
    "c2c4 g8f6 b1c3 e7e5 g1f3 b8c6 e2e3 f8b4",  // English, Nimzo-like
    "g1f3 d7d5 g2g3 g8f6 f1g2 c7c6 e1g1 c8g4",  // Réti
    "g1f3 g8f6 g2g3 g7g6 f1g2 f8g7 e1g1 e8g8",  // King's Indian Attack
    "b2b3 e7e5 c1b2 b8c6 e2e3 g8f6 f1b5 d7d6",  // Larsen
    "f2f4 d7d5 g1f3 g8f6 e2e3 g7g6 b2b3 f8g7",  // Bird
};
const std::size_t BalancedLineCount = sizeof(BalancedLines) / sizeof(BalancedLines[0]);

namespace {

void play(Position& pos, std::deque<PositionState>& history, Move m, OpeningLine& line) {
  pos.play_move(m, history.emplace_back());
  line.moves.push_back(m);
}

// False when the position has no legal move.
bool play_random_ply(Position& pos, std::deque<PositionState>& history, Xorshift64Star& rng, OpeningLine& line) {
  LegalMoveList legal(pos);
  if (!legal.size()) return false;
  play(pos, history, legal.begin()[rng.next() % unsigned(legal.size())].move, line);
  return true;
}

}  // namespace

void play_opening(Position& pos, std::deque<PositionState>& history, Xorshift64Star& rng, int chess960_percent,
                  OpeningLine* line) {
  OpeningLine unused;
  OpeningLine& out = line ? *line : unused;
  while (true) {
    history.clear();
    out = OpeningLine{};
    int random_plies;
    // Drawn only when asked, so that runs without Chess960 games keep the
    // openings they always had for a seed.
    if (chess960_percent > 0 && int(rng.next() % 100) < chess960_percent) {
      const int number = int(rng.next() % Chess960StartCount);
      out.chess960_number = number;
      pos.set_from_fen(chess960_fen(number), true, &history.emplace_back(), nullptr);
      random_plies = 4 + int(rng.next() % 5);
    } else {
      pos.set_from_fen(Position::StartFen, false, &history.emplace_back(), nullptr);
      if (rng.next() & 1) {
        std::istringstream moves(BalancedLines[rng.next() % BalancedLineCount]);
        for (std::string word; moves >> word;) play(pos, history, move_from_text(pos, word), out);
        random_plies = int(rng.next() % 5);
      } else {
        random_plies = 6 + int(rng.next() % 5);
      }
    }
    bool playable = true;
    for (int i = 0; i < random_plies && playable; ++i) playable = play_random_ply(pos, history, rng, out);
    if (playable && LegalMoveList(pos).size()) return;
  }
}

}  // namespace marvolt::datagen
