// Whole self-play games in a compact binary form (files ".mvg"): the start
// position, then each move as its index in the engine's legal move list
// (whose order is fixed) with the search's score, the game's result and
// which positions are training positions. Replaying a game gives back every
// kept position exactly as the text form "FEN;score;result;bestmove" writes
// it, at 2 to 3 bytes a position.
//
// A file is a sequence of game records, nothing before, between or after
// them, so files concatenate and a run appends whole games. A record:
//
//   byte     the record tag, which is its version: 0xC8 a checked record,
//            0xC7 the first form, without the check sum (still read; a
//            single flipped bit cannot turn one tag into the other)
//   byte     flags: bits 0-1 the result (0 drawn, 1 White won, 2 Black won),
//            bits 2-3 the start (0 the standard start position, 1 a numbered
//            Chess960 start position, 2 a FEN under standard rules, 3 a FEN
//            under Chess960 rules), bits 4-7 zero
//   varint   start 1: the Chess960 number (0..959, Scharnagl's numbering)
//   bytes    start 2 and 3: the FEN text, ended by a zero byte
//   varint   u, the leading plies without a search score (the opening)
//   varint   n, all plies (n >= u)
//   u times  byte: the move's index among the legal moves
//   n - u    byte: the move's index, then varint code:
//            0: no score, not kept (a move rebuilt between two kept positions)
//            c > 0: c - 1 = zigzag(d) << 1 | kept, where d is the score seen
//            from White minus the previous scored ply's, also from White
//            (0 before the first), the score itself in UCI centipawns from
//            the side to move's view.
//   4 bytes  tag 0xC8 only: the CRC-32 (the polynomial of zip) of all the
//            record's bytes before it, little-endian. Readers refuse a
//            record whose sum does not match.
//
// Varints are little-endian base-128 (7 bits a byte, high bit: more
// follows); zigzag maps 0, -1, 1, -2 ... to 0, 1, 2, 3 ... The last move
// need not have been played: a game adjudicated on the scores ends with the
// best move of its last searched position. Writers write checked records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/game_end.h"
#include "board/position.h"
#include "board/types.h"
#include "games/stream_end.h"

namespace marvolt::games {

constexpr unsigned char RecordTag = 0xC7;         // the first form, unchecked
constexpr unsigned char CheckedRecordTag = 0xC8;  // the form written now
constexpr int NoChess960Number = -1;
constexpr std::size_t MaxPlies = 4096;  // moves of one game

// State records for replaying games: blocks that stay put, so that the
// position's links into them stay valid, reused from game to game, so that
// a ply costs no allocation.
class StateStack {
 public:
  PositionState* first() {
    used_ = 0;
    return &push();
  }
  PositionState& push() {
    if (used_ / BlockSize == blocks_.size()) blocks_.push_back(std::make_unique<PositionState[]>(BlockSize));
    PositionState& st = blocks_[used_ / BlockSize][used_ % BlockSize];
    ++used_;
    return st;
  }
  void pop() { --used_; }

 private:
  static constexpr std::size_t BlockSize = 128;
  std::vector<std::unique_ptr<PositionState[]>> blocks_;
  std::size_t used_ = 0;
};

struct GameMove {
  Move move = NoMove;
  bool scored = false;  // false: an opening ply, or a move rebuilt between kept positions
  bool kept = false;    // a training position (only a scored ply can be one)
  int score = 0;        // UCI centipawns, side to move's view
};

struct Game {
  // The start: a numbered Chess960 position, else `start_fen`, empty for
  // the standard start position.
  int chess960_number = NoChess960Number;
  std::string start_fen;
  bool chess960 = false;            // castling rules and notation of a FEN start
  Outcome outcome = Outcome::Draw;  // never None: a record holds a finished game
  std::vector<GameMove> moves;
};

// Called at each kept position before its move is played.
// `result` is the side to move's share of the game: 1 won, 0 drawn, -1 lost.
using KeptVisitor = std::function<void(const Position& pos, const GameMove& move, int result)>;

// Appends the game's record to `out`. False (and `out` unchanged) when a
// move is not legal where it stands or the game is not well formed.
bool append_game(const Game& game, std::string& out);

// Plays the game from its start, visiting its kept positions; false when a
// move is not legal or the start position cannot be set up.
bool replay_game(const Game& game, const KeptVisitor& visit);

// A kept position as its text line "FEN;score;result;bestmove\n".
std::string kept_line(const Position& pos, const GameMove& move, int result);
// The kept positions of a game as text lines.
bool game_text(const Game& game, std::string& out);

// Reads the records of a buffer one by one.
class GameReader {
 public:
  GameReader(const char* data, std::size_t size) : p_(data), end_(data + size) {}
  bool at_end() const { return p_ == end_; }
  // Decodes the next game by replaying it (visiting its kept positions when
  // `visit` is given). False at the end or on a damaged record, with
  // error() saying which; the reader does not move past a damaged record.
  bool next(Game& game, const KeptVisitor* visit = nullptr);
  // Skips the next record without replaying it, counting its kept
  // positions and checking its sum: enough to find where whole games end.
  bool skip(std::size_t& kept);
  const char* position() const { return p_; }
  const std::string& error() const { return error_; }
  // The last failure was the data ending inside a record whose bytes so
  // far read as one (for next(), whose moves so far replay as legal): the
  // start of a record, cut off.
  bool cut_off() const { return cut_; }
  struct Header;

 private:
  bool replay(const Header& h, const char* end, bool partial, Game& game, const KeptVisitor* visit);

  const char* p_;
  const char* end_;
  std::string error_;
  bool cut_ = false;
  StateStack states_;
};

// How a stream of records ends, read to its end. A cut-off game followed
// by another file's games is damage.
StreamEnd check_stream_end(std::FILE* in);
// No record is longer.
constexpr std::size_t MaxRecordBytes = 2 + 10 + 130 + 10 + 10 + MaxPlies * 6 + 4;

// The CRC-32 of the records' check sums, for other files too: of `size`
// bytes, continuing `crc`, the sum of the bytes before them (0 for none).
std::uint32_t crc32(const char* data, std::size_t size, std::uint32_t crc = 0);

// The FEN's castling field names rooks by file ("HAha"): Chess960 rules.
bool shredder_castling(const std::string& fen);

}  // namespace marvolt::games
