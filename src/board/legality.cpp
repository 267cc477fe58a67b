// Move queries: pseudo-legality of arbitrary 16-bit moves, legality of
// pseudo-legal moves, gives-check and the static exchange threshold test.
#include "board/movegen.h"
#include "board/position.h"

namespace marvolt {

bool Position::is_pseudo_legal(Move m) const {
  Color us = side_to_move_;
  Square from = move_from(m), to = move_to(m);
  Piece pc = moved_piece(m);

  // Rare kinds are checked against the full list.
  if (move_kind(m) != NormalMove) return LegalMoveList(*this).contains(m);

  if (((m >> 12) & 3) != 0) return false;
  if (pc == NoPiece || color_of(pc) != us) return false;
  if (pieces(us) & square_bb(to)) return false;

  if (type_of(pc) == Pawn) {
    if ((Rank8BB | Rank1BB) & square_bb(to)) return false;
    bool capture = (pawn_attacks(us, from) & pieces(opposite(us))) & square_bb(to);
    bool single = from + pawn_push(us) == to && empty(to);
    bool double_push =
        from + 2 * pawn_push(us) == to && relative_rank_of(us, from) == 1 && empty(to) && empty(to - pawn_push(us));
    if (!capture && !single && !double_push) return false;
  } else if (!(attacks(type_of(pc), from, pieces()) & square_bb(to))) {
    return false;
  }

  if (checkers()) {
    if (type_of(pc) != King) {
      if (more_than_one(checkers())) return false;
      if (!((between(lsb(checkers()), king_square(us)) | checkers()) & square_bb(to))) return false;
    } else if (attackers_of(to, pieces() ^ square_bb(from)) & pieces(opposite(us))) {
      return false;
    }
  }
  return true;
}

bool Position::is_legal(Move m) const {
  Color us = side_to_move_, them = opposite(us);
  Square from = move_from(m), to = move_to(m);
  Square ksq = king_square(us);

  if (move_kind(m) == EnPassant) {
    Square captured = to - pawn_push(us);
    Bitboard occupied = (pieces() ^ square_bb(from) ^ square_bb(captured)) | square_bb(to);
    return !(rook_attacks(ksq, occupied) & pieces(them, Queen, Rook)) &&
           !(bishop_attacks(ksq, occupied) & pieces(them, Queen, Bishop));
  }

  if (move_kind(m) == Castling) {
    Square king_to = relative_square(us, to > from ? SqG1 : SqC1);
    int step = king_to > from ? West : East;
    for (Square s = king_to; s != from; s += step)
      if (attackers_of(s) & pieces(them)) return false;
    // The castling rook may hide an enemy slider on the back rank. This only
    // happens with non-standard set-ups; a king castling into check is illegal
    // in either mode, so the test is made in both.
    return !(rook_attacks(king_to, pieces() ^ square_bb(to)) & pieces(them, Rook, Queen));
  }

  // The king is taken off the board: a slider checking along a line still
  // attacks the square behind the king, even when that square holds a second
  // checker that the king would capture.
  if (type_of(piece_on(from)) == King) return !(attackers_of(to, pieces() ^ square_bb(from)) & pieces(them));

  return !(king_blockers(us) & square_bb(from)) || aligned(from, to, ksq);
}

bool Position::move_gives_check(Move m) const {
  Square from = move_from(m), to = move_to(m);
  Color us = side_to_move_, them = opposite(us);
  Square enemy_king = king_square(them);

  if (check_squares(type_of(piece_on(from))) & square_bb(to)) return true;
  if ((king_blockers(them) & square_bb(from)) && !aligned(from, to, enemy_king)) return true;

  switch (move_kind(m)) {
    case NormalMove: return false;
    case Promotion: return attacks(promotion_type(m), to, pieces() ^ square_bb(from)) & square_bb(enemy_king);
    case EnPassant: {
      Square captured = make_square(file_of(to), rank_of(from));
      Bitboard occupied = (pieces() ^ square_bb(from) ^ square_bb(captured)) | square_bb(to);
      return (rook_attacks(enemy_king, occupied) & pieces(us, Queen, Rook)) |
             (bishop_attacks(enemy_king, occupied) & pieces(us, Queen, Bishop));
    }
    default: {  // castling: does the rook on its destination check?
      Square rook_to = relative_square(us, to > from ? SqF1 : SqD1);
      Square king_to = relative_square(us, to > from ? SqG1 : SqC1);
      Bitboard occupied = (pieces() ^ square_bb(from) ^ square_bb(to)) | square_bb(rook_to) | square_bb(king_to);
      return (pseudo_attacks(Rook, rook_to) & square_bb(enemy_king)) &&
             (rook_attacks(rook_to, occupied) & square_bb(enemy_king));
    }
  }
}

bool Position::see_at_least(Move m, Value threshold) const {
  if (move_kind(m) != NormalMove) return 0 >= threshold;

  Square from = move_from(m), to = move_to(m);
  int swap = PieceValue[MgPhase][piece_on(to)] - threshold;
  if (swap < 0) return false;
  swap = PieceValue[MgPhase][piece_on(from)] - swap;
  if (swap <= 0) return true;

  Bitboard occupied = pieces() ^ square_bb(from) ^ square_bb(to);
  Color stm = color_of(piece_on(from));
  Bitboard attackers = attackers_of(to, occupied);
  Bitboard stm_attackers, b;
  int res = 1;

  while (true) {
    stm = opposite(stm);
    attackers &= occupied;
    if (!(stm_attackers = attackers & pieces(stm))) break;
    // Pinned pieces may not recapture while their pinner is still on the board.
    if (pinners(opposite(stm)) & occupied) {
      stm_attackers &= ~king_blockers(stm);
      if (!stm_attackers) break;
    }
    res ^= 1;

    if ((b = stm_attackers & pieces(Pawn))) {
      if ((swap = PawnValueMg - swap) < res) break;
      occupied ^= square_bb(lsb(b));
      attackers |= bishop_attacks(to, occupied) & pieces(Bishop, Queen);
    } else if ((b = stm_attackers & pieces(Knight))) {
      if ((swap = KnightValueMg - swap) < res) break;
      occupied ^= square_bb(lsb(b));
    } else if ((b = stm_attackers & pieces(Bishop))) {
      if ((swap = BishopValueMg - swap) < res) break;
      occupied ^= square_bb(lsb(b));
      attackers |= bishop_attacks(to, occupied) & pieces(Bishop, Queen);
    } else if ((b = stm_attackers & pieces(Rook))) {
      if ((swap = RookValueMg - swap) < res) break;
      occupied ^= square_bb(lsb(b));
      attackers |= rook_attacks(to, occupied) & pieces(Rook, Queen);
    } else if ((b = stm_attackers & pieces(Queen))) {
      if ((swap = QueenValueMg - swap) < res) break;
      occupied ^= square_bb(lsb(b));
      attackers |=
          (bishop_attacks(to, occupied) & pieces(Bishop, Queen)) | (rook_attacks(to, occupied) & pieces(Rook, Queen));
    } else {
      // The king may only capture last: if the other side still attacks,
      // the capture is illegal and the exchange goes the other way.
      return (attackers & ~pieces(stm)) ? res ^ 1 : res;
    }
  }
  return bool(res);
}

}  // namespace marvolt
