/*
 * Generates moves into a caller-supplied array, each generator returning the new end.
 * generate_by_kind turns the requested kind into a target set, which the pawn, piece and king code
 * intersect with their attacks. Evasions and quiet checks first emit king moves or discovered
 * checks of their own, then hand the rest to generate_all. Kinds other than Legal yield
 * pseudo-legal moves; Legal generates evasions or non-evasions and filters them in place, so the
 * array needs room for the unfiltered list.
 */
#include "board/movegen.h"

#include "board/position.h"

namespace marvolt {

namespace {

// Shares the four promotion pieces between the kinds so that Captures and Quiets together give
// each one once: Captures takes the queen and a knight that checks, Quiets the rook, the bishop
// and a knight that does not. D is the pawn's step, so the origin is to - D.
template <GenerationKind Kind, int D>
ScoredMove* emit_promotions(ScoredMove* list, Square to, Square enemy_king) {
  constexpr bool CaptureSet = Kind == Captures, QuietSet = Kind == Quiets;
  constexpr bool FullSet = Kind == Evasions || Kind == NonEvasions;
  bool knight_checks = pseudo_attacks(Knight, to) & square_bb(enemy_king);
  Square from = to - D;
  if constexpr (CaptureSet) {
    (list++)->move = make_promotion(from, to, Queen);
    if (knight_checks) (list++)->move = make_promotion(from, to, Knight);
  } else if constexpr (QuietSet) {
    (list++)->move = make_promotion(from, to, Rook);
    (list++)->move = make_promotion(from, to, Bishop);
    if (!knight_checks) (list++)->move = make_promotion(from, to, Knight);
  } else if constexpr (FullSet) {
    (list++)->move = make_promotion(from, to, Queen);
    if (knight_checks) (list++)->move = make_promotion(from, to, Knight);
    (list++)->move = make_promotion(from, to, Rook);
    (list++)->move = make_promotion(from, to, Bishop);
    if (!knight_checks) (list++)->move = make_promotion(from, to, Knight);
  }
  return list;
}

template <Color Us, GenerationKind Kind>
ScoredMove* generate_pawn_moves(const Position& pos, ScoredMove* list, Bitboard target) {
  constexpr Color Them = Us == White ? Black : White;
  constexpr int Up = Us == White ? North : South;
  constexpr int UpRight = Us == White ? NorthEast : SouthWest;
  constexpr int UpLeft = Us == White ? NorthWest : SouthEast;
  constexpr Bitboard Rank7 = Us == White ? rank_bb(6) : rank_bb(1);
  constexpr Bitboard Rank3 = Us == White ? rank_bb(2) : rank_bb(5);

  const Square enemy_king = pos.king_square(Them);
  const Bitboard on7 = pos.pieces(Us, Pawn) & Rank7;
  const Bitboard not_on7 = pos.pieces(Us, Pawn) & ~Rank7;
  // Quiets gets the empty squares as its target but still needs the enemy pieces here, because
  // capturing promotions to rook, bishop or non-checking knight belong to it.
  const Bitboard enemies = Kind == Evasions ? pos.pieces(Them) & target : Kind == Captures ? target : pos.pieces(Them);
  Bitboard empty_squares = 0;

  // Single and double pushes, promotions excluded.
  if constexpr (Kind != Captures) {
    empty_squares = (Kind == Quiets || Kind == QuietChecks) ? target : ~pos.pieces();
    Bitboard b1 = shift<Up>(not_on7) & empty_squares;
    // A pawn whose single push reached Rank3 started on its home rank, and b1 has already proved
    // the square between empty.
    Bitboard b2 = shift<Up>(b1 & Rank3) & empty_squares;
    if constexpr (Kind == Evasions) {
      // Masking waits until b2 is derived: if only e4 blocks a check, e2-e3 must drop out while
      // e2-e4 stays.
      b1 &= target;
      b2 &= target;
    }
    if constexpr (Kind == QuietChecks) {
      b1 &= pos.check_squares(Pawn);
      b2 &= pos.check_squares(Pawn);
      // Pushes that uncover a check from a piece behind the pawn.
      if (Bitboard candidates = pos.king_blockers(Them) & not_on7) {
        // On the enemy king's own file a push leaves the pawn on the line it blocks, so nothing is
        // uncovered. Merging into b1 and b2 keeps a push that checks in both ways from being
        // listed twice.
        Bitboard dc1 = shift<Up>(candidates) & empty_squares & ~file_bb_of(enemy_king);
        Bitboard dc2 = shift<Up>(dc1 & Rank3) & empty_squares;
        b1 |= dc1;
        b2 |= dc2;
      }
    }
    while (b1) {
      Square to = pop_lsb(b1);
      (list++)->move = make_move(to - Up, to);
    }
    while (b2) {
      Square to = pop_lsb(b2);
      (list++)->move = make_move(to - Up - Up, to);
    }
  }

  // Promotions: captures to each side, then straight pushes.
  if constexpr (Kind != QuietChecks) {
    if (on7) {
      // The push section above is skipped for Captures, yet straight promotions to a queen belong
      // to this kind.
      if constexpr (Kind == Captures) empty_squares = ~pos.pieces();
      if constexpr (Kind == Evasions) empty_squares &= target;
      Bitboard b1 = shift<UpRight>(on7) & enemies;
      Bitboard b2 = shift<UpLeft>(on7) & enemies;
      Bitboard b3 = shift<Up>(on7) & empty_squares;
      while (b1) list = emit_promotions<Kind, UpRight>(list, pop_lsb(b1), enemy_king);
      while (b2) list = emit_promotions<Kind, UpLeft>(list, pop_lsb(b2), enemy_king);
      while (b3) list = emit_promotions<Kind, Up>(list, pop_lsb(b3), enemy_king);
    }
  }

  // Ordinary captures and en passant.
  if constexpr (Kind == Captures || Kind == Evasions || Kind == NonEvasions) {
    Bitboard b1 = shift<UpRight>(not_on7) & enemies;
    Bitboard b2 = shift<UpLeft>(not_on7) & enemies;
    while (b1) {
      Square to = pop_lsb(b1);
      (list++)->move = make_move(to - UpRight, to);
    }
    while (b2) {
      Square to = pop_lsb(b2);
      (list++)->move = make_move(to - UpLeft, to);
    }
    if (pos.ep_square() != NoSquare) {
      // In check, en passant helps when it captures the checker (the pawn
      // that just double-stepped) or lands on the line of a checking slider.
      if (Kind == Evasions && !(target & (square_bb(pos.ep_square() - Up) | square_bb(pos.ep_square())))) return list;
      // Attacks are looked up in reverse: a black pawn on e6 would attack d5 and f5, exactly the
      // squares from which white pawns can capture on e6.
      for (Bitboard b = not_on7 & pawn_attacks(Them, pos.ep_square()); b;)
        (list++)->move = make_en_passant(pop_lsb(b), pos.ep_square());
    }
  }
  return list;
}

template <Color Us, PieceType Pt, bool Checks>
ScoredMove* generate_piece_moves(const Position& pos, ScoredMove* list, Bitboard target) {
  const Piece pc = make_piece(Us, Pt);
  const Square* squares = pos.squares(pc);
  for (int i = 0, n = pos.count(pc); i < n; ++i) {
    Square from = squares[i];
    if constexpr (Checks) {
      // generate_quiet_checks has already listed the quiet moves of these pieces; emitting them
      // again would duplicate those that also check directly.
      if (pos.king_blockers(opposite(Us)) & square_bb(from)) continue;
      if ((Pt == Bishop || Pt == Rook || Pt == Queen) && !(pseudo_attacks(Pt, from) & target & pos.check_squares(Pt)))
        continue;
    }
    Bitboard b = attacks(Pt, from, pos.pieces()) & target;
    if constexpr (Checks) b &= pos.check_squares(Pt);
    while (b) (list++)->move = make_move(from, pop_lsb(b));
  }
  return list;
}

template <Color Us, GenerationKind Kind>
ScoredMove* generate_all(const Position& pos, ScoredMove* list, Bitboard target) {
  constexpr bool Checks = Kind == QuietChecks;
  list = generate_pawn_moves<Us, Kind>(pos, list, target);
  list = generate_piece_moves<Us, Knight, Checks>(pos, list, target);
  list = generate_piece_moves<Us, Bishop, Checks>(pos, list, target);
  list = generate_piece_moves<Us, Rook, Checks>(pos, list, target);
  list = generate_piece_moves<Us, Queen, Checks>(pos, list, target);

  // King moves of evasions come from generate_evasions, and a king's step can check only by
  // discovery, which generate_quiet_checks handles.
  if constexpr (Kind != QuietChecks && Kind != Evasions) {
    Square ksq = pos.king_square(Us);
    for (Bitboard b = pseudo_attacks(King, ksq) & target; b;) (list++)->move = make_move(ksq, pop_lsb(b));

    if constexpr (Kind == Quiets || Kind == NonEvasions) {
      // A castling move's target is the rook's square. Attacks on the king's path are not tested
      // here but in is_legal.
      if (pos.castling_rights(Us))
        for (CastlingRight cr : {Us == White ? WhiteShort : BlackShort, Us == White ? WhiteLong : BlackLong})
          if (pos.can_castle(cr) && !pos.castling_impeded(cr))
            (list++)->move = make_castling(ksq, pos.castling_rook_square(cr));
    }
  }
  return list;
}

template <Color Us>
ScoredMove* generate_evasions(const Position& pos, ScoredMove* list) {
  const Square ksq = pos.king_square(Us);
  Bitboard slider_lines = 0;
  for (Bitboard sliders = pos.checkers() & ~pos.pieces(Knight, Pawn); sliders;)
    slider_lines |= line(pop_lsb(sliders), ksq);
  // The king cannot escape along a slider's line: with a rook on e8 checking e1, e2 is dropped.
  // The checker's own square stays available, so that an adjacent one can be captured.
  slider_lines &= ~pos.checkers();

  // King moves first; squares still attacked are left to the legality test.
  for (Bitboard b = pseudo_attacks(King, ksq) & ~pos.pieces(Us) & ~slider_lines; b;)
    (list++)->move = make_move(ksq, pop_lsb(b));

  if (more_than_one(pos.checkers())) return list;  // only the king can move
  Square checker = lsb(pos.checkers());
  // For a knight or an adjacent checker the between part is empty, which leaves only its capture.
  return generate_all<Us, Evasions>(pos, list, between(checker, ksq) | square_bb(checker));
}

template <Color Us>
ScoredMove* generate_quiet_checks(const Position& pos, ScoredMove* list) {
  const Square enemy_king = pos.king_square(opposite(Us));
  // Discovered checks by pieces other than pawns come first.
  for (Bitboard dc = pos.king_blockers(opposite(Us)) & pos.pieces(Us); dc;) {
    Square from = pop_lsb(dc);
    PieceType pt = type_of(pos.piece_on(from));
    if (pt == Pawn) continue;
    Bitboard b = attacks(pt, from, pos.pieces()) & ~pos.pieces();
    // The king uncovers a check only by leaving the line it blocks, so squares on any rank, file
    // or diagonal through the enemy king are excluded.
    if (pt == King) b &= ~pseudo_attacks(Queen, enemy_king);
    while (b) (list++)->move = make_move(from, pop_lsb(b));
  }
  return generate_all<Us, QuietChecks>(pos, list, ~pos.pieces());
}

template <Color Us>
ScoredMove* generate_by_kind(const Position& pos, GenerationKind kind, ScoredMove* list) {
  switch (kind) {
    case Captures: return generate_all<Us, Captures>(pos, list, pos.pieces(opposite(Us)));
    case Quiets: return generate_all<Us, Quiets>(pos, list, ~pos.pieces());
    case QuietChecks: return generate_quiet_checks<Us>(pos, list);
    case Evasions: return generate_evasions<Us>(pos, list);
    case NonEvasions: return generate_all<Us, NonEvasions>(pos, list, ~pos.pieces(Us));
    default: return list;
  }
}

}  // namespace

ScoredMove* generate_moves(const Position& pos, GenerationKind kind, ScoredMove* list) {
  if (kind != Legal)
    return pos.side_to_move() == White ? generate_by_kind<White>(pos, kind, list)
                                       : generate_by_kind<Black>(pos, kind, list);

  Color us = pos.side_to_move();
  Bitboard pinned = pos.king_blockers(us) & pos.pieces(us);
  Square ksq = pos.king_square(us);
  ScoredMove* end = generate_moves(pos, pos.checkers() ? Evasions : NonEvasions, list);
  // Only pinned pieces, king moves and en passant can be illegal here.
  while (list != end) {
    Move m = list->move;
    // The last move fills the gap and list stays put, so the replacement is tested next; the order
    // of moves is not preserved. With nothing pinned, ordinary moves of other pieces skip the
    // is_legal call.
    if ((pinned || move_from(m) == ksq || move_kind(m) == EnPassant) && !pos.is_legal(m)) list->move = (--end)->move;
    else ++list;
  }
  return end;
}

}  // namespace marvolt
