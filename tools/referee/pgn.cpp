/*
 * Turns a finished game into PGN text. pgn_text writes the tags, then replays the recorded UCI
 * moves on its own board and has san_text put each one into algebraic notation just before it is
 * played, because the notation depends on the position the move starts from. Tag values and
 * comments pass through printable_utf8 on the way.
 */
#include "pgn.h"

#include <deque>
#include <sstream>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "referee/record_text.h"

namespace marvolt::referee {

// Plays and takes back the move when it gives check, so the position is the same again when the
// text is returned.
std::string san_text(Position& pos, Move m) {
  const Square from = move_from(m), to = move_to(m);
  const PieceType pt = type_of(pos.moved_piece(m));
  std::string text;
  if (move_kind(m) == Castling) {
    text = file_of(to) > file_of(from) ? "O-O" : "O-O-O";
  } else {
    if (pt != Pawn) {
      text += PieceChars[pt];
      // Disambiguate by file if that suffices, else by rank, else by both.
      bool clash = false, same_file = false, same_rank = false;
      // Legal moves only, so a pinned twin causes no clash. Knights on b1 and f3 that both reach
      // d2 differ by file: Nbd2. Rooks on a1 and a5 going to a3 share the file: R1a3. With queens
      // on e4, h4 and h1 all reaching e1, the one on h4 shares a rank with one and a file with the
      // other: Qh4e1.
      for (const ScoredMove& sm : LegalMoveList(pos)) {
        Move other = sm.move;
        if (other == m || move_to(other) != to || move_kind(other) == Castling || type_of(pos.moved_piece(other)) != pt)
          continue;
        clash = true;
        same_file |= file_of(move_from(other)) == file_of(from);
        same_rank |= rank_of(move_from(other)) == rank_of(from);
      }
      if (clash) {
        if (!same_file) text += char('a' + file_of(from));
        else if (!same_rank) text += char('1' + rank_of(from));
        else text += square_text(from);
      }
    }
    if (pos.is_capture(m)) {
      // A pawn capture names its file even without a rival, as in exd5.
      if (pt == Pawn) text += char('a' + file_of(from));
      text += 'x';
    }
    text += square_text(to);
    if (move_kind(m) == Promotion) text += std::string("=") + PieceChars[promotion_type(m)];
  }
  if (pos.move_gives_check(m)) {
    // Mate shows only after the move: the opponent is in check and has no legal reply. The move
    // must be taken back before st goes out of scope.
    PositionState st;
    pos.play_move(m, st);
    text += LegalMoveList(pos).size() ? "+" : "#";
    pos.take_back(m);
  }
  return text;
}

namespace {

// A brace comment ends at the first closing brace, so engine text such as
// "9}1-0{" would put a result into the movetext: braces become parentheses.
std::string comment(const std::string& text) {
  std::string body = printable_utf8(text);
  for (char& c : body) {
    if (c == '{') c = '(';
    if (c == '}') c = ')';
  }
  return "{" + body + "}";
}

}  // namespace

std::string pgn_text(const PgnGame& g) {
  std::ostringstream out;
  auto tag = [&out](const std::string& name, const std::string& value) {
    std::string escaped;
    for (char c : printable_utf8(value)) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    out << "[" << name << " \"" << escaped << "\"]\n";
  };
  tag("Event", g.event);
  tag("Site", "?");
  tag("Date", g.date);
  tag("Round", g.round);
  tag("White", g.white);
  tag("Black", g.black);
  const std::string result(result_text(g.result.outcome));
  tag("Result", result);
  const bool set_up = g.chess960 || g.fen != Position::StartFen;
  if (g.chess960) tag("Variant", "Chess960");
  if (set_up) {
    tag("SetUp", "1");
    tag("FEN", g.fen);
  }
  tag("Termination", g.result.ending.name());
  for (const auto& [name, value] : g.tags) tag(name, value);
  out << "\n";

  // A deque keeps its elements in place as it grows, so states already handed to the position stay
  // valid.
  std::deque<PositionState> states(1);
  Position pos;
  pos.set_from_fen(g.fen, g.chess960, &states.back(), nullptr);
  std::string line, movetext;
  auto add = [&](const std::string& word) {
    // The 1 is the joining space: 76 characters and a word of 4 make 81, so the word starts a new
    // line. A comment counts as one word and is not split.
    if (!line.empty() && line.size() + 1 + word.size() > 80) {
      movetext += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  };
  bool first = true;  // the next Black move needs its number
  for (std::size_t i = 0; i < g.uci_moves.size(); ++i) {
    const std::string& uci = g.uci_moves[i];
    Move m = move_from_text(pos, uci);
    if (m == NoMove) break;  // the referee records only legal moves
    // Plies 4 and 5 both give move number 3.
    int number = pos.game_ply() / 2 + 1;
    if (pos.side_to_move() == White) add(std::to_string(number) + ".");
    else if (first) add(std::to_string(number) + "...");  // also after a comment, in export format
    first = false;
    add(san_text(pos, m));
    pos.play_move(m, states.emplace_back());
    if (i < g.move_comments.size() && !g.move_comments[i].empty()) {
      add(comment(g.move_comments[i]));
      first = true;
    }
  }
  if (!g.result.detail.empty()) add(comment(g.result.detail));
  add(result);
  movetext += line + "\n";
  out << movetext << "\n";
  return out.str();
}

}  // namespace marvolt::referee
