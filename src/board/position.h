// The board: piece placement (square array, bitboards, piece lists), side to
// move, castling geometry and the chain of per-ply state records. Offers
// set-up from FEN or a material code, FEN output, the colour-mirrored twin,
// check information, move making with incremental keys and piece-square sum,
// repetition detection, and the move queries (pseudo-legality, legality,
// gives-check, static exchange).
#pragma once

#include <cstddef>
#include <string>

#include "board/bitboard.h"
#include "board/feature_accumulator.h"
#include "board/position_owner.h"
#include "board/types.h"

namespace marvolt {

// Pieces moved by the last move, for the network's incremental update.
// Slot 0 is the side to move's moving piece (the king when castling).
struct ChangedPieces {
  int count;
  Piece piece[3];
  Square from[3];  // NoSquare when the piece enters the board
  Square to[3];    // NoSquare when the piece leaves it
};

// One record per ply, linked backwards. The fields up to ep_square are
// copied forward by a move; key onwards are recomputed.
struct alignas(64) PositionState {
  HashKey pawn_key;
  HashKey material_key;
  Value non_pawn_material[2];
  CastlingRight castling_rights;
  int halfmove_clock;
  int plies_since_null;
  Square ep_square;

  HashKey key;
  Bitboard checkers;
  Piece captured_piece;
  PositionState* previous;
  Bitboard king_blockers[2];
  Bitboard pinners[2];
  Bitboard check_squares[PieceTypeCount];
  int repetition;
  FeatureAccumulator accumulator;
  ChangedPieces changed;
  // Piece-list slots emptied by the last move (the captured piece; the
  // promoting pawn or the castling rook), so that taking it back restores
  // every list in its exact order.
  int vacated_slot[2];
};

// Zobrist keys, drawn once at start-up.
namespace zobrist {
extern HashKey psq[PieceCodeCount][64];
extern HashKey ep_file[8];
extern HashKey castling[CastlingRightCount];
extern HashKey side;
extern HashKey no_pawns;
}  // namespace zobrist

// The fifty-move rule's window: at a half-move clock of this many plies the
// game is drawn unless the side to move is mated, so no repetition scan
// looks further back.
constexpr int FiftyMoveRulePlies = 100;

// Draws the hashing keys and builds the repetition table.
void init_hash_keys();

class Position {
 public:
  static constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

  Position() = default;
  Position(const Position&) = delete;
  Position& operator=(const Position&) = delete;

  // Set-up and output
  Position& set_from_fen(const std::string& fen, bool chess960, PositionState* st, PositionOwner* owner);
  Position& set_from_endgame_code(const std::string& code, Color strong, PositionState* st);
  std::string to_fen() const;
  void flip();

  // Placement
  Bitboard pieces() const { return by_type_[AllPieces]; }
  Bitboard pieces(PieceType pt) const { return by_type_[pt]; }
  Bitboard pieces(PieceType a, PieceType b) const { return by_type_[a] | by_type_[b]; }
  Bitboard pieces(Color c) const { return by_color_[c]; }
  Bitboard pieces(Color c, PieceType pt) const { return by_color_[c] & by_type_[pt]; }
  Bitboard pieces(Color c, PieceType a, PieceType b) const { return by_color_[c] & (by_type_[a] | by_type_[b]); }
  Piece piece_on(Square s) const { return board_[s]; }
  bool empty(Square s) const { return board_[s] == NoPiece; }
  Piece moved_piece(Move m) const { return board_[move_from(m)]; }
  int count(Piece pc) const { return piece_count_[pc]; }
  int count(Color c, PieceType pt) const { return piece_count_[make_piece(c, pt)]; }
  int count_all(Color c) const { return piece_count_[make_piece(c, AllPieces)]; }
  const Square* squares(Piece pc) const { return piece_list_[pc]; }
  Square king_square(Color c) const { return piece_list_[make_piece(c, King)][0]; }

  // Castling
  bool can_castle(CastlingRight cr) const { return st_->castling_rights & cr; }
  CastlingRight castling_rights(Color c) const {
    return st_->castling_rights & (c == White ? WhiteCastling : BlackCastling);
  }
  bool castling_impeded(CastlingRight cr) const { return by_type_[AllPieces] & castling_path_[cr]; }
  Square castling_rook_square(CastlingRight cr) const { return castling_rook_square_[cr]; }

  // State
  const PositionState* state() const { return st_; }
  PositionState* state() { return st_; }
  Color side_to_move() const { return side_to_move_; }
  int game_ply() const { return game_ply_; }
  bool chess960() const { return chess960_; }
  PositionOwner* owner() const { return owner_; }
  void set_owner(PositionOwner* o) { owner_ = o; }
  HashKey key() const { return st_->key; }
  HashKey pawn_key() const { return st_->pawn_key; }
  HashKey material_key() const { return st_->material_key; }
  Value non_pawn_material(Color c) const { return st_->non_pawn_material[c]; }
  Value non_pawn_material() const { return st_->non_pawn_material[White] + st_->non_pawn_material[Black]; }
  PhaseScore psq_score() const { return psq_score_; }
  int halfmove_clock() const { return st_->halfmove_clock; }
  Square ep_square() const { return st_->ep_square; }
  Piece captured_piece() const { return st_->captured_piece; }
  Bitboard checkers() const { return st_->checkers; }
  Bitboard king_blockers(Color c) const { return st_->king_blockers[c]; }
  Bitboard pinners(Color c) const { return st_->pinners[c]; }
  Bitboard check_squares(PieceType pt) const { return st_->check_squares[pt]; }

  // Attacks and pins
  Bitboard attackers_of(Square s) const { return attackers_of(s, by_type_[AllPieces]); }
  Bitboard attackers_of(Square s, Bitboard occupied) const;
  // Pieces that alone block a slider of `sliders` aimed at s, and the
  // sliders pinning a piece of the colour on s.
  Bitboard blockers_and_pinners(Bitboard sliders, Square s, Bitboard& pinners) const;

  // Move queries
  bool is_pseudo_legal(Move m) const;
  bool is_legal(Move m) const;
  bool move_gives_check(Move m) const;
  bool see_at_least(Move m, Value threshold) const;
  bool is_capture(Move m) const {
    return (!empty(move_to(m)) && move_kind(m) != Castling) || move_kind(m) == EnPassant;
  }
  bool is_capture_or_promotion(Move m) const {
    return move_kind(m) != NormalMove ? move_kind(m) != Castling : !empty(move_to(m));
  }

  // Move making
  void play_move(Move m, PositionState& st, bool gives_check);
  void play_move(Move m, PositionState& st) { play_move(m, st, move_gives_check(m)); }
  void take_back(Move m);
  void play_null_move(PositionState& st);
  void take_back_null();
  HashKey predicted_key(Move m) const;

  // Draws and repetitions
  bool drawn_at_ply(int ply) const;
  bool upcoming_repetition(int ply) const;

 private:
  void put_piece(Piece pc, Square s);
  int remove_piece(Square s);
  void restore_piece(Piece pc, Square s, int slot);
  void move_piece(Square from, Square to);
  void add_castling_right(Color c, Square rook_from);
  void compute_state();
  void compute_check_info();

  Piece board_[64];
  Bitboard by_type_[PieceTypeCount];
  Bitboard by_color_[2];
  int piece_count_[PieceCodeCount];
  Square piece_list_[PieceCodeCount][16];
  int list_index_[64];
  CastlingRight castling_rights_mask_[64];
  Square castling_rook_square_[CastlingRightCount];
  Bitboard castling_path_[CastlingRightCount];
  int game_ply_;
  Color side_to_move_;
  PhaseScore psq_score_;
  PositionOwner* owner_;
  PositionState* st_;
  bool chess960_;
};

// The board, FEN, key and checkers as printed by the "d" command.
std::string position_display(const Position& pos);

// Why a FEN cannot be searched safely, or an empty text if it can.
std::string fen_problem(const std::string& fen, bool chess960);

}  // namespace marvolt
