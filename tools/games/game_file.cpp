#include "games/game_file.h"

#include <cstring>

#include "board/chess960.h"
#include "board/movegen.h"
#include "board/notation.h"

namespace marvolt::games {

namespace {

enum StartKind { StandardStart = 0, NumberedChess960 = 1, FenStandard = 2, FenChess960 = 3 };
constexpr std::size_t MaxFenLength = 128;

void put_varint(std::uint64_t v, std::string& out) {
  while (v >= 0x80) {
    out += char((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += char(v);
}

std::uint64_t zigzag(std::int64_t v) { return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return std::int64_t(v >> 1) ^ -std::int64_t(v & 1); }

int white_view(int score, Color side) { return side == White ? score : -score; }

int result_code(int white_result) { return white_result > 0 ? 1 : white_result < 0 ? 2 : 0; }

// The start position's FEN and rules, or false for a number out of range.
bool start_of(const Game& game, std::string& fen, bool& chess960) {
  if (game.chess960_number != NoChess960Number) {
    if (game.chess960_number < 0 || game.chess960_number >= Chess960StartCount) return false;
    fen = chess960_fen(game.chess960_number);
    chess960 = true;
  } else {
    fen = game.start_fen.empty() ? Position::StartFen : game.start_fen;
    chess960 = game.chess960;
  }
  return true;
}

bool set_up(Position& pos, StateStack& states, const std::string& fen, bool chess960) {
  if (fen.size() > MaxFenLength || !fen_problem(fen, chess960).empty()) return false;
  pos.set_from_fen(fen, chess960, states.first(), nullptr);
  return true;
}

// For the replays that are not a reader's.
StateStack& scratch_states() {
  thread_local StateStack states;
  return states;
}

int index_of(const LegalMoveList& legal, Move m) {
  for (const ScoredMove* p = legal.begin(); p != legal.end(); ++p)
    if (p->move == m) return int(p - legal.begin());
  return -1;
}

}  // namespace

bool shredder_castling(const std::string& fen) {
  std::size_t field = fen.find(' ');
  if (field == std::string::npos || (field = fen.find(' ', field + 1)) == std::string::npos) return false;
  for (std::size_t i = field + 1; i < fen.size() && fen[i] != ' '; ++i)
    if ((fen[i] >= 'A' && fen[i] <= 'H') || (fen[i] >= 'a' && fen[i] <= 'h')) return true;
  return false;
}

bool append_game(const Game& game, std::string& out) {
  std::string fen;
  bool chess960 = false;
  if (!start_of(game, fen, chess960) || game.white_result < -1 || game.white_result > 1 ||
      game.moves.size() > MaxPlies)
    return false;
  std::string record(1, char(RecordTag));
  int kind = game.chess960_number != NoChess960Number          ? NumberedChess960
             : !chess960 && fen == Position::StartFen           ? StandardStart
             : chess960                                         ? FenChess960
                                                                : FenStandard;
  record += char(result_code(game.white_result) | kind << 2);
  if (kind == NumberedChess960) put_varint(std::uint64_t(game.chess960_number), record);
  if (kind >= FenStandard) {
    if (fen.find('\0') != std::string::npos) return false;
    record += fen;
    record += '\0';
  }
  std::size_t unscored = 0;
  while (unscored < game.moves.size() && !game.moves[unscored].scored) ++unscored;
  put_varint(unscored, record);
  put_varint(game.moves.size(), record);

  StateStack& states = scratch_states();
  Position pos;
  if (!set_up(pos, states, fen, chess960)) return false;
  int previous = 0;
  for (std::size_t i = 0; i < game.moves.size(); ++i) {
    const GameMove& m = game.moves[i];
    LegalMoveList legal(pos);
    const int index = index_of(legal, m.move);
    if (index < 0 || (m.kept && !m.scored)) return false;
    record += char(index);
    if (i >= unscored) {
      if (!m.scored) {
        record += char(0);
      } else {
        const int white = white_view(m.score, pos.side_to_move());
        put_varint((zigzag(std::int64_t(white) - previous) << 1 | (m.kept ? 1 : 0)) + 1, record);
        previous = white;
      }
    }
    if (i + 1 < game.moves.size()) pos.play_move(m.move, states.push());
  }
  out += record;
  return true;
}

bool replay_game(const Game& game, const KeptVisitor& visit) {
  std::string fen;
  bool chess960 = false;
  StateStack& states = scratch_states();
  Position pos;
  if (!start_of(game, fen, chess960) || game.moves.size() > MaxPlies || !set_up(pos, states, fen, chess960))
    return false;
  for (std::size_t i = 0; i < game.moves.size(); ++i) {
    const GameMove& m = game.moves[i];
    if (!LegalMoveList(pos).contains(m.move)) return false;
    if (m.kept) visit(pos, m, result_for(game.white_result, pos.side_to_move()));
    if (i + 1 < game.moves.size()) pos.play_move(m.move, states.push());
  }
  return true;
}

std::string kept_line(const Position& pos, const GameMove& m, int result) {
  return pos.to_fen() + ";" + std::to_string(m.score) + ";" + std::to_string(result) + ";" +
         move_text(m.move, pos.chess960()) + "\n";
}

bool game_text(const Game& game, std::string& out) {
  return replay_game(game, [&](const Position& pos, const GameMove& m, int result) { out += kept_line(pos, m, result); });
}

namespace {

// Bounds-checked reading of one record's fields.
struct Cursor {
  const char* p;
  const char* end;
  bool byte(unsigned& v) {
    if (p == end) return false;
    v = static_cast<unsigned char>(*p++);
    return true;
  }
  bool varint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      unsigned b;
      if (!byte(b)) return false;
      v |= std::uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
};

struct Header {
  unsigned result = 0, kind = 0;
  std::uint64_t number = 0, unscored = 0, plies = 0;
  std::string fen;
};

bool read_header(Cursor& c, Header& h, std::string& error) {
  unsigned tag, flags;
  if (!c.byte(tag) || tag != RecordTag) return error = "no game record here", false;
  if (!c.byte(flags) || (flags & 0xF0) || (flags & 3) == 3) return error = "bad record flags", false;
  h.result = flags & 3;
  h.kind = flags >> 2 & 3;
  if (h.kind == NumberedChess960 && (!c.varint(h.number) || h.number >= 960))
    return error = "bad Chess960 number", false;
  if (h.kind >= FenStandard) {
    const void* zero = std::memchr(c.p, 0, std::size_t(c.end - c.p));
    if (!zero || static_cast<const char*>(zero) - c.p > std::ptrdiff_t(MaxFenLength))
      return error = "bad start FEN", false;
    h.fen.assign(c.p, static_cast<const char*>(zero));
    c.p = static_cast<const char*>(zero) + 1;
  }
  if (!c.varint(h.unscored) || !c.varint(h.plies) || h.unscored > h.plies || h.plies > MaxPlies)
    return error = "bad ply counts", false;
  return true;
}

}  // namespace

bool GameReader::skip(std::size_t& kept) {
  Cursor c{p_, end_};
  Header h;
  if (!read_header(c, h, error_)) return false;
  std::size_t count = 0;
  for (std::uint64_t i = 0; i < h.plies; ++i) {
    unsigned index;
    std::uint64_t code = 0;
    if (!c.byte(index) || (i >= h.unscored && !c.varint(code))) return error_ = "record cut short", false;
    if (code) count += (code - 1) & 1;
  }
  kept = count;
  p_ = c.p;
  return true;
}

std::uint64_t whole_games_length(std::FILE* in) {
  std::string buffer;
  std::uint64_t length = 0;
  char chunk[1 << 16];
  std::size_t n = 0, kept = 0;
  do {
    buffer.append(chunk, n);
    GameReader reader(buffer.data(), buffer.size());
    while (reader.skip(kept)) {}
    const std::size_t whole = std::size_t(reader.position() - buffer.data());
    length += whole;
    buffer.erase(0, whole);
  } while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0);
  return length;
}

bool GameReader::next(Game& game, const KeptVisitor* visit) {
  Cursor c{p_, end_};
  Header h;
  if (!read_header(c, h, error_)) return false;
  game = Game{};
  game.white_result = h.result == 1 ? 1 : h.result == 2 ? -1 : 0;
  if (h.kind == NumberedChess960) game.chess960_number = int(h.number);
  if (h.kind >= FenStandard) game.start_fen = h.fen, game.chess960 = h.kind == FenChess960;
  std::string fen;
  bool chess960 = false;
  Position pos;
  if (!start_of(game, fen, chess960) || !set_up(pos, states_, fen, chess960))
    return error_ = "bad start position", false;
  game.moves.resize(std::size_t(h.plies));
  int previous = 0;
  for (std::size_t i = 0; i < h.plies; ++i) {
    GameMove& m = game.moves[i];
    unsigned index;
    std::uint64_t code = 0;
    if (!c.byte(index) || (i >= h.unscored && !c.varint(code))) return error_ = "record cut short", false;
    LegalMoveList legal(pos);
    if (int(index) >= legal.size()) return error_ = "move index beyond the legal moves", false;
    m.move = legal.begin()[index].move;
    if (code) {
      m.scored = true;
      m.kept = (code - 1) & 1;
      const std::int64_t white = previous + unzigzag((code - 1) >> 1);
      if (white < -1000000 || white > 1000000) return error_ = "score out of range", false;
      previous = int(white);
      m.score = white_view(previous, pos.side_to_move());
      if (m.kept && visit) (*visit)(pos, m, result_for(game.white_result, pos.side_to_move()));
    }
    if (i + 1 < h.plies) pos.play_move(m.move, states_.push());
  }
  p_ = c.p;
  return true;
}

}  // namespace marvolt::games
