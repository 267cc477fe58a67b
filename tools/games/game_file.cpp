/*
 * Writes games as compact binary records and reads them back by replaying them. A record is a tag,
 * a flags byte, the start position, two ply counts, then for each move its index in the legal move
 * list and, after the unscored opening, a score code; a CRC closes it. append_game plays the game
 * through to find the indices, and GameReader::next first scans a record and checks its sum, then
 * replays it. Both sides must generate legal moves in the same order, so changing that order makes
 * existing files unreadable.
 */
#include "games/game_file.h"

#include <algorithm>
#include <cstring>

#include "board/chess960.h"
#include "board/movegen.h"
#include "board/notation.h"

namespace marvolt::games {

namespace {

// These values are stored in bits 2 and 3 of the flags byte, so they cannot be renumbered. The
// kinds from FenStandard on carry a FEN in the record, which the code tests with >=.
enum StartKind { StandardStart = 0, NumberedChess960 = 1, FenStandard = 2, FenChess960 = 3 };
// Holds for writer and reader alike: set_up refuses a longer FEN, and read_header looks no further
// for its end.
constexpr std::size_t MaxFenLength = 128;
constexpr std::size_t CheckBytes = 4;

// CRC-32 (the polynomial of zip and Ethernet): every burst of up to 32
// flipped bits in a record changes it. Eight bytes a step through eight
// tables ("slicing by 8"), so that checking costs the readers little.
struct CrcTables {
  // t[0] advances the sum by one byte; t[s][i] is the effect of byte i followed by s zero bytes,
  // which lets eight lookups be combined with XOR.
  std::uint32_t t[8][256];
  constexpr CrcTables() : t() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (int s = 1; s < 8; ++s)
      for (std::uint32_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
};
constexpr CrcTables Crc;

}  // namespace

// Pass 0 as crc for a fresh sum, or the sum of the preceding bytes to continue it: the inversion
// on entry undoes the one on exit, so pieces give the same sum as the whole.
std::uint32_t crc32(const char* data, std::size_t size, std::uint32_t crc) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::uint32_t c = crc ^ 0xFFFFFFFFu;
  for (; size >= 8; p += 8, size -= 8) {
    // The word is put together byte by byte, so the sum depends on neither the machine's byte
    // order nor the alignment of data. Its first byte has seven more after it in the step and
    // therefore uses table 7.
    const std::uint32_t low =
        c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
    c = Crc.t[7][low & 0xFF] ^ Crc.t[6][low >> 8 & 0xFF] ^ Crc.t[5][low >> 16 & 0xFF] ^ Crc.t[4][low >> 24] ^
        Crc.t[3][p[4]] ^ Crc.t[2][p[5]] ^ Crc.t[1][p[6]] ^ Crc.t[0][p[7]];
  }
  for (; size; ++p, --size) c = Crc.t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {

// Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes 0xAC
// 0x02.
void put_varint(std::uint64_t v, std::string& out) {
  while (v >= 0x80) {
    out += char((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += char(v);
}

// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so that small differences of either sign stay short as varints.
std::uint64_t zigzag(std::int64_t v) { return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return std::int64_t(v >> 1) ^ -std::int64_t(v & 1); }

// Its own inverse, so it serves writer and reader. From one side's view throughout, scores of +30
// and then -28 by alternating movers become 30 and 28, a small difference to store.
int white_view(int score, Color side) { return side == White ? score : -score; }

// The record's result bits.
int result_code(Outcome o) { return o == Outcome::WhiteWins ? 1 : o == Outcome::BlackWins ? 2 : 0; }

// The start position's FEN and rules, or false for a number out of range.
bool start_of(const Game& game, std::string& fen, bool& chess960) {
  // A Chess960 number takes precedence: start_fen and chess960 are then ignored.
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

// The FEN is checked before pos is touched; the position then rests on the first entry of states,
// and later moves push further ones.
bool set_up(Position& pos, StateStack& states, const std::string& fen, bool chess960) {
  if (fen.size() > MaxFenLength || !fen_problem(fen, chess960).empty()) return false;
  pos.set_from_fen(fen, chess960, states.first(), nullptr);
  return true;
}

// For the replays that are not a reader's.
StateStack& scratch_states() {
  // One stack for each thread, shared by append_game and replay_game. A visitor must therefore
  // call neither of them while a replay_game on its thread is running.
  thread_local StateStack states;
  return states;
}

int index_of(const LegalMoveList& legal, Move m) {
  for (const ScoredMove* p = legal.begin(); p != legal.end(); ++p)
    if (p->move == m) return int(p - legal.begin());
  return -1;
}

}  // namespace

// Looks in the third field, the castling rights, for rook files such as "HAha"; the usual "KQkq"
// has no letter from A to H. A text with fewer than three fields gives false.
bool shredder_castling(const std::string& fen) {
  std::size_t field = fen.find(' ');
  if (field == std::string::npos || (field = fen.find(' ', field + 1)) == std::string::npos) return false;
  for (std::size_t i = field + 1; i < fen.size() && fen[i] != ' '; ++i)
    if ((fen[i] >= 'A' && fen[i] <= 'H') || (fen[i] >= 'a' && fen[i] <= 'h')) return true;
  return false;
}

// The record is built apart and added to out only at the end, so a game that is refused leaves out
// unchanged.
bool append_game(const Game& game, std::string& out) {
  std::string fen;
  bool chess960 = false;
  if (!start_of(game, fen, chess960) || game.outcome == Outcome::None || game.outcome > Outcome::BlackWins ||
      game.moves.size() > MaxPlies)
    return false;
  std::string record(1, char(CheckedRecordTag));
  int kind = game.chess960_number != NoChess960Number ? NumberedChess960
             : !chess960 && fen == Position::StartFen ? StandardStart
             : chess960                               ? FenChess960
                                                      : FenStandard;
  // Result in the low two bits, kind above: a Black win from a numbered start is 2 | 1 << 2 = 6.
  record += char(result_code(game.outcome) | kind << 2);
  if (kind == NumberedChess960) put_varint(std::uint64_t(game.chess960_number), record);
  if (kind >= FenStandard) {
    // The zero byte ends the FEN in the record, so the text itself cannot hold one.
    if (fen.find('\0') != std::string::npos) return false;
    record += fen;
    record += '\0';
  }
  // Only the leading run of unscored moves goes without a score code; a later unscored move costs
  // a zero byte.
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
    // The kept bit is part of the score code, so a kept move without a score cannot be written.
    if (index < 0 || (m.kept && !m.scored)) return false;
    // A chess position has at most 218 legal moves, so the index fits a byte.
    record += char(index);
    if (i >= unscored) {
      if (!m.scored) {
        record += char(0);
      } else {
        const int white = white_view(m.score, pos.side_to_move());
        // The difference from the last score in White's view, with the kept bit lowest, plus 1 so
        // that 0 is left to mean no score. From 30 to 28, kept: -2 becomes 3, then 7, stored as 8.
        put_varint((zigzag(std::int64_t(white) - previous) << 1 | (m.kept ? 1 : 0)) + 1, record);
        previous = white;
      }
    }
    // The last move is checked but not played, as nothing needs the position after it.
    if (i + 1 < game.moves.size()) pos.play_move(m.move, states.push());
  }
  // The sum covers everything from the tag on and is stored lowest byte first.
  const std::uint32_t check = crc32(record.data(), record.size());
  for (std::size_t k = 0; k < CheckBytes; ++k) record += char(check >> (8 * k) & 0xFF);
  out += record;
  return true;
}

// Calls visit with the position before each kept move. It stops at the first illegal move, by
// which time visit may have seen earlier positions.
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
    if (m.kept) visit(pos, m, result_for(game.outcome, pos.side_to_move()));
    if (i + 1 < game.moves.size()) pos.play_move(m.move, states.push());
  }
  return true;
}

std::string kept_line(const Position& pos, const GameMove& m, int result) {
  return pos.to_fen() + ";" + std::to_string(m.score) + ";" + std::to_string(result) + ";" +
         move_text(m.move, pos.chess960()) + "\n";
}

// On false, out may already hold the lines before the illegal move.
bool game_text(const Game& game, std::string& out) {
  return replay_game(game,
                     [&](const Position& pos, const GameMove& m, int result) { out += kept_line(pos, m, result); });
}

// A record's fields before its moves.
struct GameReader::Header {
  bool checked = false;
  unsigned result = 0, kind = 0;
  std::uint64_t number = 0, unscored = 0, plies = 0;
  std::string fen;
  // Stays null until all the fields before it have been read, which tells next whether there is
  // any move to replay.
  const char* moves = nullptr;  // the first move byte
};

namespace {

// Bounds-checked reading of one record's fields; `cut` tells that a read
// failed because the data ended.
struct Cursor {
  const char* p;
  const char* end;
  bool cut = false;
  bool byte(unsigned& v) {
    if (p == end) return cut = true, false;
    v = static_cast<unsigned char>(*p++);
    return true;
  }
  // Fails in two ways: with cut set when the data ends, and without it when a tenth byte still
  // asks for another.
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

bool read_header(Cursor& c, GameReader::Header& h, std::string& error) {
  unsigned tag, flags;
  if (!c.byte(tag)) return error = "record cut short", false;
  if (tag != RecordTag && tag != CheckedRecordTag) return error = "no game record here", false;
  h.checked = tag == CheckedRecordTag;
  // The upper four bits must be zero, and 3 is no result code.
  if (!c.byte(flags) || (flags & 0xF0) || (flags & 3) == 3)
    return error = c.cut ? "record cut short" : "bad record flags", false;
  h.result = flags & 3;
  h.kind = flags >> 2 & 3;
  if (h.kind == NumberedChess960 && (!c.varint(h.number) || h.number >= 960))
    return error = c.cut ? "record cut short" : "bad Chess960 number", false;
  if (h.kind >= FenStandard) {
    const std::size_t left = std::size_t(c.end - c.p);
    // Searches the longest FEN plus its zero byte. Without a zero, 128 bytes or fewer left may be
    // the start of a FEN that goes on, so the record counts as cut; with more left, the FEN is too
    // long.
    const void* zero = std::memchr(c.p, 0, std::min(left, MaxFenLength + 1));
    if (!zero) {
      c.cut = left <= MaxFenLength;
      return error = c.cut ? "record cut short" : "bad start FEN", false;
    }
    h.fen.assign(c.p, static_cast<const char*>(zero));
    c.p = static_cast<const char*>(zero) + 1;
  }
  // Bounding plies here matters to replay, which sizes the move list from it before reading a
  // move.
  if (!c.varint(h.unscored) || !c.varint(h.plies) || h.unscored > h.plies || h.plies > MaxPlies)
    return error = c.cut ? "record cut short" : "bad ply counts", false;
  h.moves = c.p;
  return true;
}

// Reads a record's fields to its end, counting its kept positions, and
// checks its sum; `c` then stands after the record.
bool scan_record(Cursor& c, GameReader::Header& h, std::size_t& kept, std::string& error) {
  const char* start = c.p;
  if (!read_header(c, h, error)) return false;
  std::size_t count = 0;
  for (std::uint64_t i = 0; i < h.plies; ++i) {
    unsigned index;
    std::uint64_t code = 0;
    if (!c.byte(index) || (i >= h.unscored && !c.varint(code)))
      return error = c.cut ? "record cut short" : "bad score code", false;
    // The inverse of the writer's code: 8 - 1 = 7 is odd, so that position was kept.
    if (code) count += (code - 1) & 1;
  }
  // Records with the plain RecordTag have no sum and end after their moves.
  if (h.checked) {
    std::uint32_t stored = 0;
    for (std::size_t k = 0; k < CheckBytes; ++k) {
      unsigned b;
      if (!c.byte(b)) return error = "record cut short", false;
      stored |= std::uint32_t(b) << (8 * k);
    }
    if (stored != crc32(start, std::size_t(c.p - start) - CheckBytes))
      return error = "the record's check sum does not match: damaged", false;
  }
  kept = count;
  return true;
}

}  // namespace

// Checks form and sum but not whether the moves are legal. p_ advances only on success, so after a
// failure it still marks the start of the record.
bool GameReader::skip(std::size_t& kept) {
  Cursor c{p_, end_};
  Header h;
  cut_ = false;
  if (!scan_record(c, h, kept, error_)) return cut_ = c.cut, false;
  p_ = c.p;
  return true;
}

StreamEnd check_stream_end(std::FILE* in) {
  StreamEnd end;
  std::string buffer;
  char chunk[1 << 16];
  std::size_t n = 0, kept = 0;
  // The first pass has n = 0 and an empty buffer, so an empty stream ends without damage. Later
  // passes keep only the unfinished record in the buffer.
  do {
    buffer.append(chunk, n);
    end.size += n;
    GameReader reader(buffer.data(), buffer.size());
    while (reader.skip(kept)) {
    }
    const std::size_t whole = std::size_t(reader.position() - buffer.data());
    end.whole += whole;
    buffer.erase(0, whole);
    // A record cut off may be completed by the next chunk; any other failure is final.
    if (!reader.at_end() && !reader.cut_off()) {
      end.damage = reader.error();
      return end;
    }
  } while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0);
  if (std::ferror(in)) {
    end.damage = "cannot be read to its end";
    return end;
  }
  if (buffer.empty()) return end;
  // What the sums cannot check in a record cut short, the replay does.
  GameReader reader(buffer.data(), buffer.size());
  Game game;
  // skip has already failed on these bytes, so next fails too; what counts is whether it calls
  // them cut off.
  reader.next(game);
  if (reader.cut_off()) end.cut_off = true;
  else end.damage = reader.error();
  return end;
}

bool GameReader::next(Game& game, const KeptVisitor* visit) {
  // The whole record is read and its sum checked before anything of it is
  // replayed: a damaged record is named as such, not by the first field
  // that happens to look wrong.
  Cursor c{p_, end_};
  Header h;
  std::size_t kept = 0;
  cut_ = false;
  if (!scan_record(c, h, kept, error_)) {
    // Cut off only if the moves there replay as legal ones, which the start
    // of a record followed by other bytes rarely does.
    const std::string why = error_;
    // A record cut before its first move has nothing to replay and counts as cut off. No visitor
    // is passed, so positions of an unfinished record are not reported. The replay may overwrite
    // error_, hence the copy in why.
    cut_ = c.cut && (!h.moves || replay(h, end_, true, game, nullptr));
    error_ = cut_ || !c.cut ? why : "a record running past the end of the data whose moves do not replay";
    return false;
  }
  if (!replay(h, c.p, false, game, visit)) return false;
  p_ = c.p;
  return true;
}

// With partial set, running out of bytes counts as success, while an impossible index, score or
// start still fails. game is overwritten either way.
bool GameReader::replay(const Header& h, const char* end, bool partial, Game& game, const KeptVisitor* visit) {
  game = Game{};
  game.outcome = h.result == 1 ? Outcome::WhiteWins : h.result == 2 ? Outcome::BlackWins : Outcome::Draw;
  if (h.kind == NumberedChess960) game.chess960_number = int(h.number);
  if (h.kind >= FenStandard) game.start_fen = h.fen, game.chess960 = h.kind == FenChess960;
  std::string fen;
  bool chess960 = false;
  Position pos;
  if (!start_of(game, fen, chess960) || !set_up(pos, states_, fen, chess960))
    return error_ = "bad start position", false;
  game.moves.resize(std::size_t(h.plies));
  Cursor moves{h.moves, end};
  int previous = 0;
  for (std::size_t i = 0; i < h.plies; ++i) {
    GameMove& m = game.moves[i];
    unsigned index = 0;
    std::uint64_t code = 0;
    if (!moves.byte(index)) return partial;
    LegalMoveList legal(pos);
    if (int(index) >= legal.size()) return error_ = "move index beyond the legal moves", false;
    m.move = legal.begin()[index].move;
    // Even in a partial record, an overlong varint is an error: only the end of the data sets cut.
    if (i >= h.unscored && !moves.varint(code)) return partial && moves.cut;
    if (code) {
      m.scored = true;
      m.kept = (code - 1) & 1;
      // Code 8 gives 7: kept, and 3 decodes to -2, so 30 becomes 28. The decoded difference is at
      // most 2^62 in size, so the sum cannot overflow before the range check.
      const std::int64_t white = previous + unzigzag((code - 1) >> 1);
      if (white < -1000000 || white > 1000000) return error_ = "score out of range", false;
      previous = int(white);
      m.score = white_view(previous, pos.side_to_move());
      // The visitor gets the position before the move is played, with the result from the mover's
      // side.
      if (m.kept && visit) (*visit)(pos, m, result_for(game.outcome, pos.side_to_move()));
    }
    if (i + 1 < h.plies) pos.play_move(m.move, states_.push());
  }
  return true;
}

}  // namespace marvolt::games
