// Making and taking back moves with incremental keys, material, piece-square
// sum, check information and repetition distance; null moves; draw tests.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "board/movegen.h"
#include "board/position.h"
#include "board/repetition.h"

namespace marvolt {

namespace {
// The fields a move carries forward: everything before the key.
constexpr std::size_t CopiedBytes = offsetof(PositionState, key);
// A null move also keeps the check information and repetition distance.
constexpr std::size_t NullCopiedBytes = offsetof(PositionState, accumulator);
}  // namespace

// Links new_st into the chain of states and updates everything by differences. The caller owns
// new_st and must keep it alive until take_back. The gives_check flag must be right, because
// checkers is computed only when it is set.
void Position::play_move(Move m, PositionState& new_st, bool gives_check) {
  bool records_changes = false;
  if (owner_) {
    owner_->node_count.fetch_add(1, std::memory_order_relaxed);
    records_changes = owner_->records_changed_pieces();
  }

  HashKey k = st_->key ^ zobrist::side;
  std::memcpy(static_cast<void*>(&new_st), st_, CopiedBytes);
  new_st.previous = st_;
  st_ = &new_st;

  ++game_ply_;
  ++st_->halfmove_clock;
  ++st_->plies_since_null;

  FeatureAccumulator& acc = st_->accumulator;
  acc.status[White] = acc.status[Black] = Pending;
  ChangedPieces& changed = st_->changed;
  changed.count = 1;

  Color us = side_to_move_, them = opposite(us);
  Square from = move_from(m), to = move_to(m);
  Piece pc = piece_on(from);
  // Castling is coded as the king taking its own rook, so this yields that rook until the castling
  // branch resets it. En passant has an empty target square, so the pawn is named directly.
  Piece captured = move_kind(m) == EnPassant ? make_piece(them, Pawn) : piece_on(to);

  if (move_kind(m) == Castling) {
    bool king_side = to > from;
    Square king_to = relative_square(us, king_side ? SqG1 : SqC1);
    Square rook_to = relative_square(us, king_side ? SqF1 : SqD1);
    Piece rook = make_piece(us, Rook);
    if (records_changes) {
      changed.count = 2;
      changed.piece[0] = pc;
      changed.from[0] = from;
      changed.to[0] = king_to;
      changed.piece[1] = rook;
      changed.from[1] = to;
      changed.to[1] = rook_to;
    }
    // Both pieces leave the board before either lands, since in Chess960 a target square may be
    // the other piece's starting square.
    remove_piece(from);
    st_->vacated_slot[1] = remove_piece(to);
    put_piece(pc, king_to);
    put_piece(rook, rook_to);
    k ^= zobrist::psq[rook][to] ^ zobrist::psq[rook][rook_to];
    captured = NoPiece;
    to = king_to;
  }

  if (captured != NoPiece) {
    Square capsq = move_kind(m) == EnPassant ? to - pawn_push(us) : to;
    if (type_of(captured) == Pawn) st_->pawn_key ^= zobrist::psq[captured][capsq];
    else st_->non_pawn_material[them] -= PieceValue[MgPhase][captured];
    if (records_changes) {
      changed.count = 2;
      changed.piece[1] = captured;
      changed.from[1] = capsq;
      changed.to[1] = NoSquare;
    }
    // Slot 0 serves the captured piece and slot 1 a castling rook or promoting pawn, so a
    // capturing promotion can undo both.
    st_->vacated_slot[0] = remove_piece(capsq);
    k ^= zobrist::psq[captured][capsq];
    // The count has already dropped, so it is the index of the removed copy: with two rooks before
    // the capture it is 1, and entry 0 stays in the key.
    st_->material_key ^= zobrist::psq[captured][piece_count_[captured]];
    st_->halfmove_clock = 0;
  }

  k ^= zobrist::psq[pc][from] ^ zobrist::psq[pc][to];

  if (st_->ep_square != NoSquare) {
    k ^= zobrist::ep_file[file_of(st_->ep_square)];
    st_->ep_square = NoSquare;
  }

  if (st_->castling_rights) {
    // Testing both squares also covers the capture of a castling rook. Keys exist per set of
    // rights, hence the old set is hashed out and the new one in.
    if (CastlingRight lost = castling_rights_mask_[from] | castling_rights_mask_[to]) {
      k ^= zobrist::castling[st_->castling_rights];
      st_->castling_rights &= ~lost;
      k ^= zobrist::castling[st_->castling_rights];
    }
  }

  if (move_kind(m) != Castling) {
    move_piece(from, to);
    if (records_changes) {
      changed.piece[0] = pc;
      changed.from[0] = from;
      changed.to[0] = to;
    }
  }

  if (type_of(pc) == Pawn) {
    // Only a double step gives 16, as with e2 = 12 and e4 = 28. Our pawn attacks from the skipped
    // square reach just the squares an enemy pawn could capture from.
    if ((to ^ from) == 16 && (pawn_attacks(us, to - pawn_push(us)) & pieces(them, Pawn))) {
      // Recorded and hashed only when a capture there is possible.
      st_->ep_square = to - pawn_push(us);
      k ^= zobrist::ep_file[file_of(st_->ep_square)];
    } else if (move_kind(m) == Promotion) {
      Piece promoted = make_piece(us, promotion_type(m));
      st_->vacated_slot[1] = remove_piece(to);
      put_piece(promoted, to);
      if (records_changes) {
        changed.to[0] = NoSquare;
        changed.piece[changed.count] = promoted;
        changed.from[changed.count] = NoSquare;
        changed.to[changed.count] = to;
        ++changed.count;
      }
      k ^= zobrist::psq[pc][to] ^ zobrist::psq[promoted][to];
      // The common pawn update below hashes this square in again, so the two cancel and only the
      // pawn's departure remains.
      st_->pawn_key ^= zobrist::psq[pc][to];
      st_->material_key ^= zobrist::psq[promoted][piece_count_[promoted] - 1] ^ zobrist::psq[pc][piece_count_[pc]];
      st_->non_pawn_material[us] += PieceValue[MgPhase][promoted];
    }
    st_->pawn_key ^= zobrist::psq[pc][from] ^ zobrist::psq[pc][to];
    st_->halfmove_clock = 0;
  }

  st_->captured_piece = captured;
  st_->key = k;
  st_->checkers = gives_check ? attackers_of(king_square(them)) & pieces(us) : 0;
  side_to_move_ = them;
  compute_check_info();

  // Distance to the last identical position, negative when that one had
  // itself occurred before.
  st_->repetition = 0;
  // plies_since_null is 0 after set_from_fen and after a null move, so the walk stops at either,
  // even when the FEN gave a large halfmove clock.
  int reversible = std::min({st_->halfmove_clock, st_->plies_since_null, FiftyMoveRulePlies});
  if (reversible >= 4) {
    const PositionState* earlier = st_->previous->previous;
    for (int i = 4; i <= reversible; i += 2) {
      // The first step lands four plies back, and steps of two keep the same side to move. A
      // position seen at plies 0, 4 and 8 gets repetition 0, then 4, then -4.
      earlier = earlier->previous->previous;
      if (earlier->key == st_->key) {
        st_->repetition = earlier->repetition ? -i : i;
        break;
      }
    }
  }
}

// Needs the same move that was played last. The slots and the captured piece are read from the
// current state, so st_ steps back at the end; the previous state still holds the old keys and
// clocks.
void Position::take_back(Move m) {
  side_to_move_ = opposite(side_to_move_);
  Color us = side_to_move_;
  Square from = move_from(m), to = move_to(m);

  if (move_kind(m) == Promotion) {
    remove_piece(to);
    restore_piece(make_piece(us, Pawn), to, st_->vacated_slot[1]);
  }

  if (move_kind(m) == Castling) {
    bool king_side = to > from;
    Square king_to = relative_square(us, king_side ? SqG1 : SqC1);
    Square rook_to = relative_square(us, king_side ? SqF1 : SqD1);
    remove_piece(king_to);
    remove_piece(rook_to);
    put_piece(make_piece(us, King), from);
    restore_piece(make_piece(us, Rook), to, st_->vacated_slot[1]);
  } else {
    move_piece(to, from);
    if (Piece captured = st_->captured_piece) {
      Square capsq = move_kind(m) == EnPassant ? to - pawn_push(us) : to;
      restore_piece(captured, capsq, st_->vacated_slot[0]);
    }
  }

  st_ = st_->previous;
  --game_ply_;
}

void Position::play_null_move(PositionState& new_st) {
  // The key is part of this copy and is then updated in place. checkers is not recomputed, so a
  // null move must not be played while in check.
  std::memcpy(static_cast<void*>(&new_st), st_, NullCopiedBytes);
  new_st.previous = st_;
  st_ = &new_st;

  st_->changed.count = 0;
  st_->changed.piece[0] = NoPiece;
  st_->accumulator.status[White] = st_->accumulator.status[Black] = Pending;

  if (st_->ep_square != NoSquare) {
    st_->key ^= zobrist::ep_file[file_of(st_->ep_square)];
    st_->ep_square = NoSquare;
  }
  st_->key ^= zobrist::side;

  ++st_->halfmove_clock;
  st_->plies_since_null = 0;
  side_to_move_ = opposite(side_to_move_);
  compute_check_info();
  st_->repetition = 0;
}

void Position::take_back_null() {
  st_ = st_->previous;
  side_to_move_ = opposite(side_to_move_);
}

HashKey Position::predicted_key(Move m) const {
  // Exact only for plain moves and captures that leave castling rights and en passant state
  // unchanged; for others it is an estimate. The board is not touched.
  Square from = move_from(m), to = move_to(m);
  Piece pc = piece_on(from), captured = piece_on(to);
  HashKey k = st_->key ^ zobrist::side ^ zobrist::psq[pc][from] ^ zobrist::psq[pc][to];
  if (captured != NoPiece) k ^= zobrist::psq[captured][to];
  return k;
}

bool Position::drawn_at_ply(int ply) const {
  // Checkmate on the hundredth reversible ply still wins.
  if (st_->halfmove_clock > 99 && (!checkers() || LegalMoveList(*this).size())) return true;
  // A distance of 4 at ply 6 points to ply 2, inside the search, and counts; at ply 4 it points to
  // the root and does not. A negative distance is below every ply from 0 up.
  return st_->repetition && st_->repetition < ply;
}

bool Position::upcoming_repetition(int ply) const {
  int reversible = std::min({st_->halfmove_clock, st_->plies_since_null, FiftyMoveRulePlies});
  if (reversible < 3) return false;

  HashKey original = st_->key;
  const PositionState* earlier = st_->previous;
  for (int i = 3; i <= reversible; i += 2) {
    // Odd distances have the other side to move, so a single move could lead back there. A key
    // difference found in the cuckoo table is explained by one piece moving between two squares.
    earlier = earlier->previous->previous;
    HashKey diff = original ^ earlier->key;
    int slot;
    if (CuckooKeys[cuckoo_h1(diff)] == diff) slot = cuckoo_h1(diff);
    else if (CuckooKeys[cuckoo_h2(diff)] == diff) slot = cuckoo_h2(diff);
    else continue;

    Move move = CuckooMoves[slot];
    Square s1 = move_from(move), s2 = move_to(move);
    if (between(s1, s2) & pieces()) continue;
    if (ply > i) return true;
    // At or before the root the move must be ours, and the position it
    // returns to must itself be a repetition.
    Square on = empty(s1) ? s2 : s1;
    if (color_of(piece_on(on)) != side_to_move_) continue;
    if (earlier->repetition) return true;
  }
  return false;
}

}  // namespace marvolt
