/*
 * Scores a position from hand-set terms, as a middlegame/endgame pair from White's point of view
 * that is blended into one value for the side to move. Material comes first and may hand the
 * position to a special evaluator; otherwise material, piece-square and pawn scores are summed,
 * and a lopsided sum ends the work early. After that, both colours' attack maps are started, the
 * piece terms complete them, and the king, passed pawn, threat and space terms read them. That
 * order is essential, since the later terms need the finished maps of both sides. Material and
 * pawn results live in caches belonging to the position's owner, or to the thread when it has
 * none.
 */
#include "eval/classical.h"

#include <algorithm>
#include <cstdlib>

#include "board/position.h"
#include "eval/context.h"
#include "eval/geometry.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace marvolt {

namespace {

constexpr PhaseScore S(int mg, int eg) { return make_phase_score(mg, eg); }

// Added after the score has been turned to the side to move, so it favours whoever is to move.
// Results of a special evaluator do not receive it.
constexpr Value TempoBonus = 28;
constexpr Value LazyMargin1 = 1400;
constexpr Value LazyMargin2 = 1300;
// Compared with both sides' pieces together. At middlegame values the starting array is worth
// 16604; without the two queens it is 11528, and the space term is dropped.
constexpr Value SpaceMaterialThreshold = 12222;

// Indexed by piece type. Pawns have weight 0: they raise the count of king attackers but not the
// weight it is multiplied by.
constexpr int KingAttackWeight[PieceTypeCount] = {0, 0, 81, 52, 44, 10};
// Safe checks by checking piece type, [one square][several squares].
constexpr int SafeCheckWeight[PieceTypeCount][2] = {{}, {}, {803, 1292}, {639, 974}, {1087, 1878}, {759, 1132}};

// Rows are knight, bishop, rook and queen; columns are the number of reachable squares in the
// mobility area. The filled lengths of 9, 14, 15 and 28 match each piece's maximum on an open
// board, so an index cannot run past its row's data.
constexpr PhaseScore MobilityTable[4][28] = {
    {S(-62, -79), S(-53, -57), S(-12, -31), S(-3, -17), S(3, 7), S(12, 13), S(21, 16), S(28, 21), S(37, 26)},
    {S(-47, -59), S(-20, -25), S(14, -8), S(29, 12), S(39, 21), S(53, 40), S(53, 56), S(60, 58), S(62, 65), S(69, 72),
     S(78, 78), S(83, 87), S(91, 88), S(96, 98)},
    {S(-61, -82), S(-20, -17), S(2, 23), S(3, 40), S(4, 72), S(11, 100), S(22, 104), S(31, 120), S(39, 134), S(40, 138),
     S(41, 158), S(47, 163), S(59, 168), S(60, 169), S(64, 173)},
    {S(-29, -49), S(-16, -29), S(-8, -8),   S(-8, 17),   S(18, 39),   S(25, 54),   S(23, 59),
     S(37, 73),   S(41, 76),   S(54, 95),   S(65, 95),   S(68, 101),  S(69, 124),  S(70, 128),
     S(70, 132),  S(70, 133),  S(71, 136),  S(72, 140),  S(74, 147),  S(76, 149),  S(90, 153),
     S(104, 169), S(105, 171), S(106, 171), S(112, 178), S(114, 185), S(114, 187), S(119, 221)},
};

constexpr PhaseScore KnightOutpost = S(56, 34);
constexpr PhaseScore UncertainKnightOutpost = S(-7, 36);
constexpr PhaseScore BishopOutpost = S(31, 23);
constexpr PhaseScore ReachableOutpost = S(31, 22);
constexpr PhaseScore MinorBehindPawn = S(18, 3);
// A cost per king step between the minor piece and its own king, subtracted from the score.
constexpr PhaseScore KingProtector[PieceTypeCount] = {ZeroScore, ZeroScore, S(8, 9), S(6, 9)};
constexpr PhaseScore BishopPawns[4] = {S(3, 8), S(3, 9), S(1, 8), S(3, 7)};  // by file distance from the edge
constexpr PhaseScore BishopXRayPawns = S(4, 5);
constexpr PhaseScore LongDiagonalBishop = S(45, 0);
constexpr PhaseScore BishopOnKingRing = S(24, 0);
constexpr PhaseScore RookOnKingRing = S(16, 0);
constexpr PhaseScore RookOnSemiOpenFile = S(19, 7);
constexpr PhaseScore RookOnOpenFile = S(48, 27);
constexpr PhaseScore TrappedRook = S(55, 13);
constexpr PhaseScore WeakQueen = S(56, 15);
constexpr PhaseScore CorneredBishop = S(50, 50);

constexpr PhaseScore PawnlessFlank = S(17, 95);
constexpr PhaseScore FlankAttacks = S(8, 0);
// Indexed by the type of the attacked piece, as is the rook table below. The king's entry is left
// zero, so attacking the king earns nothing here.
constexpr PhaseScore MinorThreat[PieceTypeCount] = {ZeroScore, S(5, 32), S(55, 41), S(77, 56), S(89, 119), S(79, 162)};
constexpr PhaseScore RookThreat[PieceTypeCount] = {ZeroScore, S(3, 44), S(37, 68), S(42, 60), S(0, 39), S(58, 43)};
constexpr PhaseScore ThreatByKing = S(24, 89);
constexpr PhaseScore Hanging = S(69, 36);
constexpr PhaseScore WeakQueenProtection = S(14, 0);
constexpr PhaseScore RestrictedPiece = S(7, 7);
constexpr PhaseScore ThreatBySafePawn = S(173, 94);
constexpr PhaseScore ThreatByPawnPush = S(48, 39);
constexpr PhaseScore KnightOnQueen = S(16, 11);
constexpr PhaseScore SliderOnQueen = S(60, 18);
// Indexed by rank from the pawn's own side; the first and last entries are fillers, as no pawn
// stands there.
constexpr PhaseScore PassedRankBonus[8] = {S(0, 0),   S(9, 28),    S(15, 31),   S(17, 39),
                                           S(64, 70), S(171, 177), S(277, 260), S(0, 0)};
constexpr PhaseScore PassedFile = S(11, 8);

constexpr Bitboard files_bb(int from, int to) {
  Bitboard b = 0;
  for (int f = from; f <= to; ++f) b |= file_bb(f);
  return b;
}
// Four files around the king, or three when it stands on the a- or h-file.
constexpr Bitboard KingFlankMask[8] = {files_bb(0, 2), files_bb(0, 3), files_bb(0, 3), files_bb(2, 5),
                                       files_bb(2, 5), files_bb(4, 7), files_bb(4, 7), files_bb(5, 7)};

inline int edge_distance_of_file(Square s) { return std::min(file_of(s), 7 - file_of(s)); }

}  // namespace

// The middlegame cost grows with the square of the danger, the endgame cost linearly: 1000 gives
// (244, 62). The threshold also stops a negative danger from being squared into a cost.
PhaseScore king_danger_cost(int danger) {
  return danger > 100 ? make_phase_score(danger * danger / 4096, danger / 16) : ZeroScore;
}

// The middlegame half can only shrink, and only once complexity is below -50; the endgame half can
// also grow. With (40, -60) and complexity -80, the first loses 30 and the second is cut to
// nothing, giving (10, 0).
PhaseScore winnability_adjusted(PhaseScore score, int complexity) {
  // Either half may shrink to zero but never changes its sign.
  Value mg = mg_part(score), eg = eg_part(score);
  int u = ((mg > 0) - (mg < 0)) * std::clamp(complexity + 50, -std::abs(mg), 0);
  int v = ((eg > 0) - (eg < 0)) * std::max(complexity, -std::abs(eg));
  return make_phase_score(mg + u, eg + v);
}

// Tells how much of the endgame half survives, as a fraction of NormalScale, when `strong` is the
// side it favours. A special factor from the material entry takes precedence; the drawish patterns
// below are tried only when that entry answers NormalScale.
int final_scale_factor(const Position& pos, const MaterialInfo& material, const PawnInfo& pawns, Color strong) {
  int sf = material.scale_factor(pos, strong);
  if (sf != NormalScale) return sf;

  Color weak = opposite(strong);
  Bitboard strong_pawns = pos.pieces(strong, Pawn);
  // Pawns of both colours count together, and a board without pawns gives false.
  bool both_flanks = (pos.pieces(Pawn) & QueenSideFiles) && (pos.pieces(Pawn) & KingSideFiles);
  if (pos.count(White, Bishop) == 1 && pos.count(Black, Bishop) == 1 &&
      opposite_colours(pos.squares(WhiteBishop)[0], pos.squares(BlackBishop)[0])) {
    // With one bishop each, these equalities mean that no other pieces remain. The factor then
    // depends on the strong side's passed pawns: two of them give 18 + 8 = 26.
    if (pos.non_pawn_material(White) == BishopValueMg && pos.non_pawn_material(Black) == BishopValueMg)
      sf = 18 + 4 * popcount(pawns.passed[strong]);
    else sf = 22 + 3 * pos.count_all(strong);
  } else if (pos.non_pawn_material(White) == RookValueMg && pos.non_pawn_material(Black) == RookValueMg &&
             pos.count(strong, Pawn) - pos.count(weak, Pawn) <= 1 &&
             bool(strong_pawns & QueenSideFiles) != bool(strong_pawns & KingSideFiles) &&
             (pseudo_attacks(King, pos.king_square(weak)) & pos.pieces(weak, Pawn))) {
    // Reached with a single rook each, a pawn lead of at most one, the strong side's pawns all on
    // one flank, and the weak king next to a pawn of its own.
    sf = 36;
  } else if (pos.count(White, Queen) + pos.count(Black, Queen) == 1) {
    // Just one queen on the board: each minor piece of the side without it adds 3, so three of
    // them give 37 + 9 = 46.
    Color without = pos.count(White, Queen) ? Black : White;
    sf = 37 + 3 * (pos.count(without, Knight) + pos.count(without, Bishop));
  } else {
    // The general case grows with the strong side's pawns: two give at most 50, and from four on
    // the cap of 64 applies.
    sf = std::min(64, 36 + 7 * pos.count(strong, Pawn)) - 4 * !both_flanks;
  }
  return sf - 4 * !both_flanks;
}

// Phase 128 is pure middlegame and 0 pure endgame; only the endgame half is scaled. The result is
// cut towards zero to a multiple of 16: (100, 200) at phase 64 and normal scale gives x = 19200,
// hence 144 rather than 150.
Value interpolate(PhaseScore score, int phase, int scale_factor) {
  int x = mg_part(score) * phase + eg_part(score) * (128 - phase) * scale_factor / NormalScale;
  return 16 * (x / 2048);
}

namespace {

// One evaluation; lives on the stack. Every term is computed for a colour
// against the other and kept in White's point of view until the very end.
template <bool Trace>
class Evaluation {
 public:
  // The caches are held by reference and must outlive the object. The trace pointer may be null
  // only in the untraced instance, which never follows it.
  Evaluation(const Position& pos, MaterialCache& material, PawnCache& pawns, PhaseScore contempt, TraceScores* trace)
      : pos_(pos), material_cache_(material), pawn_cache_(pawns), contempt_(contempt), trace_(trace) {}
  Value value();

 private:
  template <Color Us>
  void initialize();
  template <Color Us, PieceType Pt>
  PhaseScore pieces();
  template <Color Us>
  PhaseScore king() const;
  template <Color Us>
  PhaseScore threats() const;
  template <Color Us>
  PhaseScore passed() const;
  template <Color Us>
  PhaseScore space() const;
  Value final_value(PhaseScore score) const;

  // Compiles to nothing in the untraced instance, so the terms can call it freely.
  void record(int term, Color c, PhaseScore s) const {
    if constexpr (Trace) trace_->scores[term][c] = s;
  }
  void record(int term, PhaseScore w, PhaseScore b) const {
    record(term, White, w);
    record(term, Black, b);
  }

  const Position& pos_;
  MaterialCache& material_cache_;
  PawnCache& pawn_cache_;
  PhaseScore contempt_;
  TraceScores* trace_;

  // Both point into the caches and are set by value(). The pawn entry is not looked up when a
  // special evaluator takes over, so no other term may run in that case.
  MaterialInfo* material_ = nullptr;
  PawnInfo* pawns_ = nullptr;
  Bitboard mobility_area_[2];
  // Must start at zero because pieces() only adds to it. The arrays without an initialiser are
  // filled by initialize(), so an early exit must not read them.
  PhaseScore mobility_[2] = {ZeroScore, ZeroScore};
  // Indexed by attacking colour and piece type; the AllPieces slot is the union of everything
  // recorded so far for that colour.
  Bitboard attacked_by_[2][PieceTypeCount];
  Bitboard attacked_twice_[2];
  Bitboard king_ring_[2];
  // These three are indexed by the attacking side: White's entries describe pressure on Black's
  // king.
  int king_attackers_count_[2];
  int king_attackers_weight_[2];
  int king_adjacent_attacks_[2];
};

// Starts the maps of Us from its king and pawns, but also resets the king-attack counters of Them.
// Both colours must therefore be initialised before any piece is scored, or the second call would
// wipe out counts already made.
template <bool Trace>
template <Color Us>
void Evaluation<Trace>::initialize() {
  constexpr Color Them = opposite(Us);
  constexpr int Down = -pawn_push(Us);
  constexpr Bitboard LowRanks = Us == White ? rank_bb(1) | rank_bb(2) : rank_bb(6) | rank_bb(5);

  const Square k = pos_.king_square(Us);
  Bitboard double_pawn_attacks = pawn_double_attacks<Us>(pos_.pieces(Us, Pawn));

  // Pawns that cannot move soon take no part in mobility.
  Bitboard idle_pawns = pos_.pieces(Us, Pawn) & (shift<Down>(pos_.pieces()) | LowRanks);
  // Squares that earn no mobility: idle pawns, our king and queen, blockers in front of our king,
  // and whatever enemy pawns attack.
  mobility_area_[Us] = ~(idle_pawns | pos_.pieces(Us, King, Queen) | pos_.king_blockers(Us) | pawns_->attacks[Them]);

  attacked_by_[Us][King] = pseudo_attacks(King, k);
  attacked_by_[Us][Pawn] = pawns_->attacks[Us];
  attacked_by_[Us][AllPieces] = attacked_by_[Us][King] | attacked_by_[Us][Pawn];
  attacked_twice_[Us] = (attacked_by_[Us][King] & attacked_by_[Us][Pawn]) | double_pawn_attacks;
  // The piece maps are built up by OR, so leftovers would show up as false attacks.
  for (PieceType pt : {Knight, Bishop, Rook, Queen}) attacked_by_[Us][pt] = 0;

  // Moving the centre off the edge keeps the ring at nine squares: a king on g1 or h1 gets the
  // block around g2.
  Square center = make_square(std::clamp(file_of(k), 1, 6), std::clamp(rank_of(k), 1, 6));
  king_ring_[Us] = pseudo_attacks(King, center) | square_bb(center);
  // Counts ring squares hit by enemy pawns. It must use the full ring, before the squares covered
  // by two of our own pawns are removed below.
  king_attackers_count_[Them] = popcount(king_ring_[Us] & pawns_->attacks[Them]);
  king_attackers_weight_[Them] = king_adjacent_attacks_[Them] = 0;
  king_ring_[Us] &= ~double_pawn_attacks;
}

// Scores all pieces of one type and colour while adding their attacks to the shared maps, mobility
// and king-attack counters. It relies on initialize() for both colours, since it reads the enemy
// king's ring and adjacent squares.
template <bool Trace>
template <Color Us, PieceType Pt>
PhaseScore Evaluation<Trace>::pieces() {
  constexpr Color Them = opposite(Us);
  constexpr int Up = pawn_push(Us), Down = -Up;
  constexpr Bitboard OutpostRanks =
      Us == White ? rank_bb(3) | rank_bb(4) | rank_bb(5) : rank_bb(4) | rank_bb(3) | rank_bb(2);

  const Square k = pos_.king_square(Us);
  const Square* list = pos_.squares(make_piece(Us, Pt));
  PhaseScore score = ZeroScore;

  for (int i = 0, n = pos_.count(Us, Pt); i < n; ++i) {
    Square s = list[i];
    // Bishops look through queens of both colours; rooks also look through their own side's rooks,
    // so doubled pieces support each other along the line. Knights and queens use the true
    // occupancy.
    Bitboard b = Pt == Bishop ? bishop_attacks(s, pos_.pieces() ^ pos_.pieces(Queen))
                 : Pt == Rook ? rook_attacks(s, pos_.pieces() ^ pos_.pieces(Queen) ^ pos_.pieces(Us, Rook))
                              : attacks(Pt, s, pos_.pieces());

    // A piece shielding its king keeps only the attacks along the line through both; a knight so
    // placed has none left.
    if (pos_.king_blockers(Us) & square_bb(s)) b &= line(k, s);

    // Must run before this piece joins the union, or its attacks would all overlap themselves and
    // count as double.
    attacked_twice_[Us] |= attacked_by_[Us][AllPieces] & b;
    attacked_by_[Us][Pt] |= b;
    attacked_by_[Us][AllPieces] |= b;

    // Only real attacks on the ring feed the danger count. A rook or bishop that merely aims at it
    // gets a small fixed bonus instead.
    if (b & king_ring_[Them]) {
      king_attackers_count_[Us]++;
      king_attackers_weight_[Us] += KingAttackWeight[Pt];
      king_adjacent_attacks_[Us] += popcount(b & attacked_by_[Them][King]);
    } else if (Pt == Rook && (file_bb_of(s) & king_ring_[Them])) {
      // Sharing a file with the ring is enough, whatever stands between.
      score += RookOnKingRing;
    } else if (Pt == Bishop && (bishop_attacks(s, pos_.pieces(Pawn)) & king_ring_[Them])) {
      // Only pawns block this view; other pieces on the diagonal are ignored.
      score += BishopOnKingRing;
    }

    int mob = popcount(b & mobility_area_[Us]);
    mobility_[Us] += MobilityTable[Pt - Knight][mob];

    if constexpr (Pt == Knight || Pt == Bishop) {
      // An outpost lies on the fourth to sixth rank from our side, is guarded by our pawn or sits
      // directly behind a pawn of either colour, and is outside the enemy pawns' attack span.
      Bitboard outposts =
          OutpostRanks & (attacked_by_[Us][Pawn] | shift<Down>(pos_.pieces(Pawn))) & ~pawns_->attack_span[Them];
      Bitboard targets = pos_.pieces(Them) & ~pos_.pieces(Pawn);

      // A knight outpost on the two outer files is worth little if it hits no enemy piece and at
      // most one stands on that half of the board.
      if (Pt == Knight && (outposts & square_bb(s)) && (file_of(s) <= 1 || file_of(s) >= 6) && !(b & targets) &&
          !more_than_one(targets & (file_of(s) < 4 ? QueenSideFiles : KingSideFiles)))
        score += UncertainKnightOutpost;
      else if (outposts & square_bb(s)) score += Pt == Knight ? KnightOutpost : BishopOutpost;
      else if (Pt == Knight && (b & outposts & ~pos_.pieces(Us))) score += ReachableOutpost;

      if (shift<Down>(pos_.pieces(Pawn)) & square_bb(s)) score += MinorBehindPawn;

      score -= KingProtector[Pt] * distance(s, k);

      if constexpr (Pt == Bishop) {
        Bitboard own_pawns = pos_.pieces(Us, Pawn);
        Bitboard blocked_center = own_pawns & shift<Down>(pos_.pieces()) & CenterFiles;
        Bitboard same_colour = (DarkSquares & square_bb(s)) ? DarkSquares : ~DarkSquares;
        // Own pawns on the bishop's colour cost more for each blocked centre pawn, plus one share
        // if no pawn guards the bishop. On the d-file, with four such pawns, one blocked centre
        // pawn and no guard, the cost is (3, 7) * 4 * 2 = (24, 56); a guarded bishop with an open
        // centre pays nothing.
        score -= BishopPawns[edge_distance_of_file(s)] * popcount(own_pawns & same_colour) *
                 (!(attacked_by_[Us][Pawn] & square_bb(s)) + popcount(blocked_center));

        // Uses the empty-board diagonals, so enemy pawns hidden behind other pieces count too.
        score -= BishopXRayPawns * popcount(pseudo_attacks(Bishop, s) & pos_.pieces(Them, Pawn));

        if (more_than_one(bishop_attacks(s, pos_.pieces(Pawn)) & CenterSquares)) score += LongDiagonalBishop;

        // In Chess960 a bishop in the corner behind its own pawn is shut in.
        if (pos_.chess960() && (s == relative_square(Us, SqA1) || s == relative_square(Us, SqH1))) {
          // The diagonal step out of the corner: from a1 it is 9, to b2. An own pawn there costs
          // four shares if b3 is occupied, two if another own pawn is on c3, otherwise one.
          int d = Up + (file_of(s) == 0 ? East : West);
          Piece own_pawn = make_piece(Us, Pawn);
          if (pos_.piece_on(s + d) == own_pawn)
            score -= !pos_.empty(s + d + Up)                ? CorneredBishop * 4
                     : pos_.piece_on(s + 2 * d) == own_pawn ? CorneredBishop * 2
                                                            : CorneredBishop;
        }
      }
    }

    if constexpr (Pt == Rook) {
      if (!(pos_.pieces(Us, Pawn) & file_bb_of(s))) {
        score += (pos_.pieces(Pawn) & file_bb_of(s)) ? RookOnSemiOpenFile : RookOnOpenFile;
      } else if (mob <= 3) {
        // A rook shut in on the king's side, worse when castling cannot free it.
        int kf = file_of(k);
        // True when the rook is between the king and the nearer edge: with the king on g1, a rook
        // on h1 pays and one on f1 does not. The cost doubles once no castling right is left.
        if ((file_of(s) < kf) == (kf < 4)) score -= TrappedRook * (1 + !pos_.castling_rights(Us));
      }
    }

    if constexpr (Pt == Queen) {
      Bitboard pinners;
      // Only the returned blockers matter: a single piece of either colour between our queen and
      // an enemy rook or bishop is enough, as it may move away with a discovered attack.
      if (pos_.blockers_and_pinners(pos_.pieces(Them, Rook, Bishop), s, pinners)) score -= WeakQueen;
    }
  }
  record(Pt, Us, score);
  return score;
}

// Combines pawn shelter with a danger sum built from both sides' finished attack maps and
// mobility, so every pieces() call must come first.
template <bool Trace>
template <Color Us>
PhaseScore Evaluation<Trace>::king() const {
  constexpr Color Them = opposite(Us);
  // Our five nearest ranks: 1-5 for White, 4-8 for Black.
  constexpr Bitboard Camp = Us == White ? AllSquares >> 24 : AllSquares << 24;

  const Square k = pos_.king_square(Us);
  PhaseScore score = king_shelter_score(*pawns_, pos_, Us);
  int danger = 0;
  Bitboard unsafe_checks = 0;

  // Attacked squares that we do not cover twice and that have no defender or only the king or
  // queen.
  Bitboard weak = attacked_by_[Them][AllPieces] & ~attacked_twice_[Us] &
                  (~attacked_by_[Us][AllPieces] | attacked_by_[Us][King] | attacked_by_[Us][Queen]);
  // Squares where a checking piece could stand: not occupied by its own side, and either
  // unattacked by us or weakly held and attacked twice by the enemy.
  Bitboard safe = ~pos_.pieces(Them) & (~attacked_by_[Us][AllPieces] | (weak & attacked_twice_[Them]));

  // Our queen is lifted off so that lines passing through it still count as checking lines.
  Bitboard occupied = pos_.pieces() ^ pos_.pieces(Us, Queen);
  Bitboard rook_lines = rook_attacks(k, occupied), bishop_lines = bishop_attacks(k, occupied);

  Bitboard rook_checks = rook_lines & attacked_by_[Them][Rook] & safe;
  if (rook_checks) danger += SafeCheckWeight[Rook][more_than_one(rook_checks)];
  else unsafe_checks |= rook_lines & attacked_by_[Them][Rook];

  // Excludes squares already counted as rook checks, and the bishop checks below exclude these in
  // turn, so one square is not charged twice across neighbouring types.
  Bitboard queen_checks =
      (rook_lines | bishop_lines) & attacked_by_[Them][Queen] & safe & ~attacked_by_[Us][Queen] & ~rook_checks;
  if (queen_checks) danger += SafeCheckWeight[Queen][more_than_one(queen_checks)];

  Bitboard bishop_checks = bishop_lines & attacked_by_[Them][Bishop] & safe & ~queen_checks;
  if (bishop_checks) danger += SafeCheckWeight[Bishop][more_than_one(bishop_checks)];
  else unsafe_checks |= bishop_lines & attacked_by_[Them][Bishop];

  Bitboard knight_checks = pseudo_attacks(Knight, k) & attacked_by_[Them][Knight];
  if (knight_checks & safe) danger += SafeCheckWeight[Knight][more_than_one(knight_checks & safe)];
  else unsafe_checks |= knight_checks;

  Bitboard flank = KingFlankMask[file_of(k)] & Camp;
  // Squares attacked twice are counted twice, as the two populations are added.
  int flank_attack = popcount(attacked_by_[Them][AllPieces] & flank) + popcount(attacked_twice_[Them] & flank);
  int flank_defense = popcount(attacked_by_[Us][AllPieces] & flank);

  // Count times weight makes joint attacks grow quickly: a knight, bishop and rook give 3 * 177 =
  // 531. A missing enemy queen takes off 873. The shelter score enters here before the danger cost
  // is subtracted from it.
  danger += king_attackers_count_[Them] * king_attackers_weight_[Them] + 185 * popcount(king_ring_[Us] & weak) +
            148 * popcount(unsafe_checks) + 98 * popcount(pos_.king_blockers(Us)) + 69 * king_adjacent_attacks_[Them] +
            3 * flank_attack * flank_attack / 8 + mg_part(mobility_[Them] - mobility_[Us]) -
            873 * !pos_.count(Them, Queen) - 100 * bool(attacked_by_[Us][Knight] & attacked_by_[Us][King]) -
            6 * mg_part(score) / 8 - 4 * flank_defense + 37;

  score -= king_danger_cost(danger);
  if (!(pos_.pieces(Pawn) & KingFlankMask[file_of(k)])) score -= PawnlessFlank;
  score -= FlankAttacks * flank_attack;

  record(King, Us, score);
  return score;
}

// Rewards attacks, present or one move away, on enemy pieces. It needs the finished maps of both
// colours.
template <bool Trace>
template <Color Us>
PhaseScore Evaluation<Trace>::threats() const {
  constexpr Color Them = opposite(Us);
  constexpr int Up = pawn_push(Us);
  constexpr Bitboard ThirdRank = Us == White ? rank_bb(2) : rank_bb(5);

  PhaseScore score = ZeroScore;
  Bitboard non_pawn_enemies = pos_.pieces(Them) & ~pos_.pieces(Pawn);
  // Held by a pawn, or covered twice while we do not attack twice.
  Bitboard strongly_protected = attacked_by_[Them][Pawn] | (attacked_twice_[Them] & ~attacked_twice_[Us]);
  Bitboard defended = non_pawn_enemies & strongly_protected;
  Bitboard weak = pos_.pieces(Them) & ~strongly_protected & attacked_by_[Us][AllPieces];

  if (defended | weak) {
    // Minor pieces earn from well-protected targets as well, since trading them for a bigger piece
    // may pay; rooks and the king below earn from weak ones only.
    Bitboard b = (defended | weak) & (attacked_by_[Us][Knight] | attacked_by_[Us][Bishop]);
    while (b) score += MinorThreat[type_of(pos_.piece_on(pop_lsb(b)))];

    b = weak & attacked_by_[Us][Rook];
    while (b) score += RookThreat[type_of(pos_.piece_on(pop_lsb(b)))];

    if (weak & attacked_by_[Us][King]) score += ThreatByKing;

    // Of the weak targets, those with no defender hang, as do non-pawns that we attack twice.
    b = ~attacked_by_[Them][AllPieces] | (non_pawn_enemies & attacked_twice_[Us]);
    score += Hanging * popcount(weak & b);
    score += WeakQueenProtection * popcount(weak & attacked_by_[Them][Queen]);
  }

  // Squares both sides attack but the enemy does not firmly hold, where its pieces are less free
  // to go.
  Bitboard restricted = attacked_by_[Them][AllPieces] & ~strongly_protected & attacked_by_[Us][AllPieces];
  score += RestrictedPiece * popcount(restricted);

  Bitboard safe = ~attacked_by_[Them][AllPieces] | attacked_by_[Us][AllPieces];
  Bitboard b = pawn_attacks_bb<Us>(pos_.pieces(Us, Pawn) & safe) & non_pawn_enemies;
  score += ThreatBySafePawn * popcount(b);

  // Collects push targets: a pawn that could reach the third rank may go on to the fourth, but
  // only if both squares are empty. Targets hit by enemy pawns, or attacked and not covered by us,
  // are dropped before their captures are examined.
  b = shift<Up>(pos_.pieces(Us, Pawn)) & ~pos_.pieces();
  b |= shift<Up>(b & ThirdRank) & ~pos_.pieces();
  b &= ~attacked_by_[Them][Pawn] & safe;
  b = pawn_attacks_bb<Us>(b) & non_pawn_enemies;
  score += ThreatByPawnPush * popcount(b);

  if (pos_.count(Them, Queen) == 1) {
    // Harassing the queen counts double when we have none ourselves.
    int q = pos_.count(Us, Queen) ? 1 : 2;
    Square sq = pos_.squares(make_piece(Them, Queen))[0];
    Bitboard safe_squares = mobility_area_[Us] & ~pos_.pieces(Us, Pawn) & ~strongly_protected;

    b = attacked_by_[Us][Knight] & pseudo_attacks(Knight, sq);
    score += KnightOnQueen * popcount(b & safe_squares) * q;

    b = (bishop_attacks(sq, pos_.pieces()) & attacked_by_[Us][Bishop]) |
        (rook_attacks(sq, pos_.pieces()) & attacked_by_[Us][Rook]);
    // The square must be attacked twice, so that another piece supports the slider once it arrives
    // there.
    score += SliderOnQueen * popcount(b & safe_squares & attacked_twice_[Us]) * q;
  }

  record(TraceThreats, Us, score);
  return score;
}

template <bool Trace>
template <Color Us>
PhaseScore Evaluation<Trace>::passed() const {
  constexpr Color Them = opposite(Us);
  constexpr int Up = pawn_push(Us), Down = -Up;

  // Capped at 5, so that kings further away make no more difference.
  auto king_proximity = [&](Color c, Square s) { return std::min(distance(pos_.king_square(c), s), 5); };

  Bitboard b = pawns_->passed[Us];
  Bitboard blocked = b & shift<Down>(pos_.pieces(Them, Pawn));
  if (blocked) {
    // A blocked passer still counts when a pawn beside it can escort it.
    Bitboard escorts =
        shift<Up>(pos_.pieces(Us, Pawn)) & ~pos_.pieces(Them) & (~attacked_twice_[Them] | attacked_by_[Us][AllPieces]);
    // Keeps free passers and those with an escort square beside them: a white passer on e5 facing
    // a pawn on e6 still counts if a d4 pawn can step to d5.
    b &= ~blocked | shift<West>(escorts) | shift<East>(escorts);
  }

  PhaseScore score = ZeroScore;
  while (b) {
    Square s = pop_lsb(b);
    int r = relative_rank_of(Us, s);
    PhaseScore bonus = PassedRankBonus[r];

    if (r >= 3) {
      // Weight by relative rank: 2, 7, 12 and 17 for r = 3 to 6.
      int w = 5 * r - 13;
      Square q = s + Up;
      // Endgame only: a distant enemy king helps, a distant own king hurts. At r = 4, distances of
      // 5 and 2 give (23 - 4) * 7 = 133.
      bonus += make_phase_score(0, (king_proximity(Them, q) * 19 / 4 - king_proximity(Us, q) * 2) * w);
      // For r = 6 the square in front is the last rank, so one step further would leave the board.
      if (r != 6) bonus -= make_phase_score(0, king_proximity(Us, q + Up) * w);

      if (pos_.empty(q)) {
        Bitboard to_queen = forward_file(Us, s);
        Bitboard unsafe = passed_pawn_span(Us, s);
        Bitboard behind = forward_file(Them, s) & pos_.pieces(Rook, Queen);
        // Without an enemy rook or queen on the file behind, only attacked squares are unsafe;
        // with one there, the whole span stays unsafe.
        if (!(pos_.pieces(Them) & behind)) unsafe &= attacked_by_[Them][AllPieces];

        // The grades fall from nothing unsafe, to a clear path, to a clear next square. A clear
        // path with support at r = 5 gives (20 + 5) * 12 = 300 in both halves.
        int k = !unsafe ? 35 : !(unsafe & to_queen) ? 20 : !(unsafe & square_bb(q)) ? 9 : 0;
        if ((pos_.pieces(Us) & behind) || (attacked_by_[Us][AllPieces] & square_bb(q))) k += 5;
        bonus += make_phase_score(k * w, k * w);
      }
    }
    bonus -= PassedFile * edge_distance_of_file(s);
    score += bonus;
  }

  record(TracePassed, Us, score);
  return score;
}

template <bool Trace>
template <Color Us>
PhaseScore Evaluation<Trace>::space() const {
  constexpr Color Them = opposite(Us);
  constexpr int Down = -pawn_push(Us);
  constexpr Bitboard SpaceMask =
      CenterFiles & (Us == White ? rank_bb(1) | rank_bb(2) | rank_bb(3) : rank_bb(6) | rank_bb(5) | rank_bb(4));

  if (pos_.non_pawn_material() < SpaceMaterialThreshold) {
    record(TraceSpace, Us, ZeroScore);
    return ZeroScore;
  }

  Bitboard safe = SpaceMask & ~pos_.pieces(Us, Pawn) & ~attacked_by_[Them][Pawn];
  Bitboard behind = pos_.pieces(Us, Pawn);
  behind |= shift<Down>(behind);
  // Together with the step above, this marks each pawn's square and up to three squares behind it:
  // e5 covers e5 to e2.
  behind |= shift<Down>(shift<Down>(behind));

  // Squares behind our pawns that no enemy piece attacks count a second time.
  int bonus = popcount(safe) + popcount(behind & safe & ~attacked_by_[Them][AllPieces]);
  // Space matters more with many pieces to use it: a full army without blocked pawns weighs 13, so
  // a bonus of 12 becomes 12 * 169 / 16 = 126.
  int weight = pos_.count_all(Us) - 3 + std::min(pawns_->blocked_count, 9);
  PhaseScore score = make_phase_score(bonus * weight * weight / 16, 0);

  record(TraceSpace, Us, score);
  return score;
}

// Turns White's score into the final value. It reads only the board, the material entry and the
// pawn entry, which lets value() call it before the attack maps exist.
template <bool Trace>
Value Evaluation<Trace>::final_value(PhaseScore score) const {
  Square wk = pos_.king_square(White), bk = pos_.king_square(Black);
  // File distance minus rank distance of the kings: e1 against e8 gives -7.
  int outflanking = std::abs(file_of(wk) - file_of(bk)) - std::abs(rank_of(wk) - rank_of(bk));
  bool both_flanks = (pos_.pieces(Pawn) & QueenSideFiles) && (pos_.pieces(Pawn) & KingSideFiles);
  bool almost_unwinnable = outflanking < 0 && !both_flanks;
  bool infiltration = rank_of(wk) > 3 || rank_of(bk) < 4;

  // In the starting position this is 192 for pawns, -63 for the kings and 21 for both flanks, less
  // 110, which makes 40.
  int complexity = 9 * popcount(pawns_->passed[White] | pawns_->passed[Black]) + 12 * pos_.count(White, Pawn) +
                   12 * pos_.count(Black, Pawn) + 9 * outflanking + 21 * both_flanks + 24 * infiltration +
                   51 * (pos_.non_pawn_material() == 0) - 43 * almost_unwinnable - 110;

  Value mg_before = mg_part(score), eg_before = eg_part(score);
  score = winnability_adjusted(score, complexity);
  Value mg = mg_part(score), eg = eg_part(score);
  // The strong side is chosen after the adjustment. A zero endgame half falls to Black, but
  // scaling zero changes nothing.
  int sf = final_scale_factor(pos_, *material_, *pawns_, eg > 0 ? White : Black);

  if constexpr (Trace) {
    Value eg_scaled = eg * sf / NormalScale;
    // Holds the combined effect of the complexity adjustment and the endgame scaling.
    record(TraceWinnable, White, make_phase_score(mg - mg_before, eg_scaled - eg_before));
    record(TraceWinnable, Black, ZeroScore);
    record(TraceTotal, White, make_phase_score(mg, eg_scaled));
    record(TraceTotal, Black, ZeroScore);
  }

  Value value = interpolate(score, material_->phase, sf);
  if (pos_.side_to_move() == Black) value = -value;
  return value + TempoBonus;
}

template <bool Trace>
Value Evaluation<Trace>::value() {
  material_ = &lookup_material(pos_, material_cache_);
  // The special evaluator's result is returned as it is, without blending or tempo bonus.
  if (material_->evaluator) return material_->evaluator->apply(pos_);

  pawns_ = &lookup_pawns(pos_, pawn_cache_);
  PhaseScore score = pos_.psq_score() + make_phase_score(material_->imbalance, material_->imbalance) + contempt_ +
                     pawns_->score[White] - pawns_->score[Black];
  if constexpr (Trace) {
    record(TraceMaterial, pos_.psq_score(), ZeroScore);
    record(TraceImbalance, make_phase_score(material_->imbalance, material_->imbalance), ZeroScore);
    record(Pawn, pawns_->score[White], pawns_->score[Black]);
  }

  Value margin_base = pos_.non_pawn_material() / 64;
  // Captures the score by reference, so the second test sees the terms added since the first. The
  // margin rises with material: the starting array adds 16604 / 64 = 259 to it.
  auto lazy = [&](Value margin) { return std::abs(mg_part(score) + eg_part(score)) / 2 > margin + margin_base; };
  if (lazy(LazyMargin1)) return final_value(score);

  initialize<White>();
  initialize<Black>();

  // The maps, mobility and king-attack counters are complete only after all eight calls.
  score += pieces<White, Knight>() - pieces<Black, Knight>();
  score += pieces<White, Bishop>() - pieces<Black, Bishop>();
  score += pieces<White, Rook>() - pieces<Black, Rook>();
  score += pieces<White, Queen>() - pieces<Black, Queen>();

  score += mobility_[White] - mobility_[Black];
  record(TraceMobility, mobility_[White], mobility_[Black]);

  score += king<White>() - king<Black>();
  score += passed<White>() - passed<Black>();
  // The second exit skips just threats and space, when they are unlikely to overturn the score.
  if (lazy(LazyMargin2)) return final_value(score);

  score += threats<White>() - threats<Black>();
  score += space<White>() - space<Black>();
  return final_value(score);
}

// Caches for positions that have no owner, one set per
// operating-system thread so that callers never share them.
struct OwnerlessCaches {
  MaterialCache material;
  PawnCache pawns;
};

}  // namespace

Value classical_evaluation(const Position& pos, MaterialCache& material, PawnCache& pawns, PhaseScore contempt,
                           TraceScores* trace) {
  // The trace is cleared first, so terms skipped by an early exit read as zero instead of keeping
  // an earlier position's numbers.
  if (trace) {
    *trace = TraceScores{};
    return Evaluation<true>(pos, material, pawns, contempt, trace).value();
  }
  return Evaluation<false>(pos, material, pawns, contempt, nullptr).value();
}

// Uses the owner's caches and contempt if there is an owner; otherwise this thread's own caches,
// kept between calls, and no contempt.
Value classical_evaluation(const Position& pos) {
  if (EvalContext* c = eval_context(pos))
    return Evaluation<false>(pos, c->material_cache, c->pawn_cache, c->contempt, nullptr).value();
  static thread_local OwnerlessCaches caches;
  return Evaluation<false>(pos, caches.material, caches.pawns, ZeroScore, nullptr).value();
}

}  // namespace marvolt
