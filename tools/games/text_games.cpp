#include "games/text_games.h"

#include <algorithm>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/notation.h"

namespace marvolt::games {

namespace {

// An integer written exactly as std::to_string writes it.
bool parse_integer(const std::string& text, int& value) {
  if (text.empty() || text.size() > 7) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (std::size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  value = std::stoi(text);
  return std::to_string(value) == text;
}

// Moves each side must still make to bring its pieces onto the squares the
// target has them on (one arrival a move, two when castling is still open),
// or to leave the squares it no longer holds, and the captures its pieces
// must still suffer (one an opposing move).
bool within_reach(const Position& pos, const Position& target, int plies) {
  for (Color c : {White, Black}) {
    const int captured = pos.count_all(c) - target.count_all(c);
    const int available = c == pos.side_to_move() ? (plies + 1) / 2 : plies / 2;
    const int opposing = plies - available;
    if (captured < 0 || captured > opposing) return false;
    int promoted = 0, arrivals = 0, departures = 0;
    for (PieceType pt = Pawn; pt <= King; pt = PieceType(pt + 1)) {
      arrivals += popcount(target.pieces(c, pt) & ~pos.pieces(c, pt));
      departures += popcount(pos.pieces(c, pt) & ~target.pieces(c, pt));
      if (pt != Pawn) promoted += std::max(0, target.count(c, pt) - pos.count(c, pt));
    }
    if (promoted > pos.count(c, Pawn) - target.count(c, Pawn)) return false;
    // A piece leaves its square by moving or by being captured.
    const int moves = std::max(arrivals, departures - captured);
    const int needed = pos.castling_rights(c) ? (moves + 1) / 2 : moves;
    if (needed > available) return false;
  }
  return true;
}

}  // namespace

bool GameRebuilder::add(const std::string& line) {
  const std::size_t a = line.find(';');
  const std::size_t b = a == std::string::npos ? a : line.find(';', a + 1);
  const std::size_t c = b == std::string::npos ? b : line.find(';', b + 1);
  if (c == std::string::npos || line.find(';', c + 1) != std::string::npos)
    return error_ = "not a line FEN;score;result;bestmove", false;
  const std::string fen = line.substr(0, a), best_text = line.substr(c + 1);
  int score = 0, result = 0;
  if (!parse_integer(line.substr(a + 1, b - a - 1), score)) return error_ = "bad score", false;
  if (!parse_integer(line.substr(b + 1, c - b - 1), result) || result < -1 || result > 1)
    return error_ = "bad result", false;
  const bool chess960 = shredder_castling(fen);
  if (!fen_problem(fen, chess960).empty()) return error_ = "bad FEN", false;
  PositionState target_state;
  Position target;
  target.set_from_fen(fen, chess960, &target_state, nullptr);
  if (target.to_fen() != fen) return error_ = "FEN not as the engine writes it", false;
  const Move best = move_from_text(target, best_text);
  if (best == NoMove || move_text(best, chess960) != best_text) return error_ = "bad best move", false;

  if (open_ && extend(target, result, best, score)) return true;
  finish();
  game_ = Game{};
  game_.start_fen = fen;
  game_.chess960 = chess960;
  game_.outcome = outcome_from_share(result, target.side_to_move());
  game_.moves.push_back({best, true, true, score});
  pos_.set_from_fen(fen, chess960, states_.first(), nullptr);
  open_ = true;
  return true;
}

void GameRebuilder::finish() {
  if (open_) finished_.push_back(std::move(game_));
  open_ = false;
}

bool GameRebuilder::extend(const Position& target, int result, Move best, int score) {
  const int gap = target.game_ply() - pos_.game_ply() - 1;
  if (result_for(game_.outcome, target.side_to_move()) != result || gap < 0 || gap > MaxGap ||
      game_.moves.size() + std::size_t(gap) + 1 > MaxPlies)
    return false;
  pos_.play_move(game_.moves.back().move, states_.push());
  std::vector<Move> path;
  nodes_ = 0;
  if (!search_path(target, gap, path)) {
    ++failed_gaps_;
    return false;
  }
  for (Move m : path) {
    game_.moves.push_back({m, false, false, 0});
    pos_.play_move(m, states_.push());
  }
  rebuilt_plies_ += path.size();
  game_.moves.push_back({best, true, true, score});
  return true;
}

bool GameRebuilder::search_path(const Position& target, int plies, std::vector<Move>& path) {
  if (plies == 0) return pos_.key() == target.key() && pos_.to_fen() == target.to_fen();
  if (++nodes_ > MaxGapNodes || !within_reach(pos_, target, plies)) return false;
  // The target's fifty-move counter says where the last capture or pawn
  // move stands: none within its last `clock` plies, one just before them.
  const int clock = target.halfmove_clock();
  if (clock >= plies && pos_.halfmove_clock() + plies != clock) return false;
  // Moves that put a piece where the target has it go first.
  Move moves[MoveListCapacity];
  int count = 0, first = 0;
  for (const ScoredMove& m : LegalMoveList(pos_)) {
    const bool irreversible = pos_.is_capture(m.move) || type_of(pos_.moved_piece(m.move)) == Pawn;
    if (clock >= plies ? irreversible : clock == plies - 1 && !irreversible) continue;
    moves[count++] = m.move;
    if (target.piece_on(move_to(m.move)) == pos_.moved_piece(m.move)) std::swap(moves[first++], moves[count - 1]);
  }
  for (int i = 0; i < count; ++i) {
    pos_.play_move(moves[i], states_.push());
    path.push_back(moves[i]);
    const bool found = search_path(target, plies - 1, path);
    pos_.take_back(moves[i]);
    states_.pop();
    if (found) return true;
    path.pop_back();
  }
  return false;
}

}  // namespace marvolt::games
