// Core chess types shared by every subsystem: colours, pieces, squares,
// castling rights, the 16-bit move encoding, scores and the packed
// middlegame/endgame pair. All are plain integers with fixed numbering so
// that global tables can be indexed by them directly.
#pragma once

#include <cstdint>

namespace marvolt {

enum Color : int { White = 0, Black = 1 };
enum PieceType : int {
  NoPieceType = 0,
  AllPieces = 0,
  Pawn = 1,
  Knight = 2,
  Bishop = 3,
  Rook = 4,
  Queen = 5,
  King = 6
};
using Piece = int;
using Square = int;
using CastlingRight = int;
using Move = std::uint32_t;
using HashKey = std::uint64_t;
using Depth = int;
using Value = int;

// Colours
constexpr int ColorCount = 2;
constexpr Color opposite(Color c) { return Color(c ^ 1); }
inline Color& operator++(Color& c) { return c = Color(c + 1); }

// Piece types. Index 0 doubles as "all pieces" in per-type tables.
constexpr int PieceTypeCount = 8;
inline PieceType& operator++(PieceType& pt) { return pt = PieceType(pt + 1); }

// Piece codes: colour * 8 + type.
constexpr Piece NoPiece = 0;
constexpr Piece WhitePawn = 1, WhiteKnight = 2, WhiteBishop = 3, WhiteRook = 4, WhiteQueen = 5, WhiteKing = 6;
constexpr Piece BlackPawn = 9, BlackKnight = 10, BlackBishop = 11, BlackRook = 12, BlackQueen = 13, BlackKing = 14;
constexpr int PieceCodeCount = 16;

// The character of each piece code; searching it for a FEN letter gives the code.
constexpr const char* PieceChars = " PNBRQK  pnbrqk";

constexpr PieceType type_of(Piece pc) { return PieceType(pc & 7); }
constexpr Color color_of(Piece pc) { return Color(pc >> 3); }
constexpr Piece make_piece(Color c, PieceType pt) { return c * 8 + pt; }

// Squares: a1 = 0 ... h8 = 63.
constexpr Square NoSquare = 64;
constexpr int SquareCount = 64;
enum : Square {
  SqA1,
  SqB1,
  SqC1,
  SqD1,
  SqE1,
  SqF1,
  SqG1,
  SqH1,
  SqA2,
  SqB2,
  SqC2,
  SqD2,
  SqE2,
  SqF2,
  SqG2,
  SqH2,
  SqA3,
  SqB3,
  SqC3,
  SqD3,
  SqE3,
  SqF3,
  SqG3,
  SqH3,
  SqA4,
  SqB4,
  SqC4,
  SqD4,
  SqE4,
  SqF4,
  SqG4,
  SqH4,
  SqA5,
  SqB5,
  SqC5,
  SqD5,
  SqE5,
  SqF5,
  SqG5,
  SqH5,
  SqA6,
  SqB6,
  SqC6,
  SqD6,
  SqE6,
  SqF6,
  SqG6,
  SqH6,
  SqA7,
  SqB7,
  SqC7,
  SqD7,
  SqE7,
  SqF7,
  SqG7,
  SqH7,
  SqA8,
  SqB8,
  SqC8,
  SqD8,
  SqE8,
  SqF8,
  SqG8,
  SqH8,
};

constexpr int file_of(Square s) { return s & 7; }
constexpr int rank_of(Square s) { return s >> 3; }
constexpr Square make_square(int file, int rank) { return rank * 8 + file; }
constexpr Square relative_square(Color c, Square s) { return s ^ (c * 56); }
constexpr int relative_rank(Color c, int rank) { return rank ^ (c * 7); }
constexpr int relative_rank_of(Color c, Square s) { return rank_of(s) ^ (c * 7); }
constexpr bool is_square(Square s) { return s >= 0 && s < 64; }

// Directions as square offsets.
constexpr int North = 8, South = -8, East = 1, West = -1;
constexpr int NorthEast = 9, NorthWest = 7, SouthEast = -7, SouthWest = -9;
constexpr int pawn_push(Color c) { return c == White ? North : South; }

// Castling rights: a 4-bit set.
constexpr CastlingRight NoCastling = 0;
constexpr CastlingRight WhiteShort = 1, WhiteLong = 2, BlackShort = 4, BlackLong = 8;
constexpr CastlingRight KingSide = 5, QueenSide = 10;
constexpr CastlingRight WhiteCastling = 3, BlackCastling = 12, AnyCastling = 15;
constexpr int CastlingRightCount = 16;

// Moves: bits 0-5 destination, 6-11 origin, 12-13 promotion type - 2,
// 14-15 kind. Castling is encoded as the king taking its own rook.
using MoveKind = int;
constexpr MoveKind NormalMove = 0, Promotion = 1 << 14, EnPassant = 2 << 14, Castling = 3 << 14;
constexpr Move NoMove = 0;
constexpr Move NullMove = 65;

constexpr Square move_to(Move m) { return Square(m & 0x3F); }
constexpr Square move_from(Move m) { return Square((m >> 6) & 0x3F); }
constexpr int move_from_to(Move m) { return int(m & 0xFFF); }
constexpr MoveKind move_kind(Move m) { return MoveKind(m & (3 << 14)); }
constexpr PieceType promotion_type(Move m) { return PieceType(((m >> 12) & 3) + Knight); }
constexpr bool move_is_ok(Move m) { return move_from(m) != move_to(m); }

constexpr Move make_move(Square from, Square to) { return Move(from * 64 + to); }
constexpr Move make_promotion(Square from, Square to, PieceType pt) {
  return Move(Promotion | ((pt - Knight) << 12) | (from << 6) | to);
}
constexpr Move make_en_passant(Square from, Square to) { return Move(EnPassant | (from << 6) | to); }
constexpr Move make_castling(Square king_from, Square rook_square) {
  return Move(Castling | (king_from << 6) | rook_square);
}

// A move with its ordering score, the element of every move list.
struct ScoredMove {
  Move move;
  int score;
};
constexpr int MoveListCapacity = 256;

// Score constants.
constexpr Value DrawValue = 0;
constexpr Value KnownWinValue = 10000;
constexpr Value MateValue = 32000;
constexpr Value InfiniteValue = 32001;
constexpr Value NoValue = 32002;
constexpr int PlyLimit = 246;
constexpr Value MateThreshold = MateValue - PlyLimit;              // 31754
constexpr Value TablebaseWinThreshold = MateThreshold - PlyLimit;  // 31508

constexpr Value mate_in(int ply) { return MateValue - ply; }
constexpr Value mated_in(int ply) { return -MateValue + ply; }

// Material values (middlegame, endgame).
constexpr Value PawnValueMg = 126, PawnValueEg = 208;
constexpr Value KnightValueMg = 781, KnightValueEg = 854;
constexpr Value BishopValueMg = 825, BishopValueEg = 915;
constexpr Value RookValueMg = 1276, RookValueEg = 1380;
constexpr Value QueenValueMg = 2538, QueenValueEg = 2682;

// UCI centipawns are hundredths of an endgame pawn; the engine's values
// are reported and set in them. Values beyond the mate threshold are
// reported as mates instead.
constexpr int to_centipawns(Value v) { return v * 100 / PawnValueEg; }
constexpr double to_centipawns_exact(Value v) { return double(v * 100) / PawnValueEg; }
constexpr Value from_centipawns(int cp) { return Value(cp * PawnValueEg / 100); }
constexpr bool is_mate_value(Value v) { return v < -MateThreshold + 1 || v > MateThreshold - 1; }

constexpr int MgPhase = 0, EgPhase = 1;

// PieceValue[phase][piece code], the same for both colours.
constexpr Value PieceValue[2][PieceCodeCount] = {
    {0, PawnValueMg, KnightValueMg, BishopValueMg, RookValueMg, QueenValueMg, 0, 0, 0, PawnValueMg, KnightValueMg,
     BishopValueMg, RookValueMg, QueenValueMg, 0, 0},
    {0, PawnValueEg, KnightValueEg, BishopValueEg, RookValueEg, QueenValueEg, 0, 0, 0, PawnValueEg, KnightValueEg,
     BishopValueEg, RookValueEg, QueenValueEg, 0, 0}};

// A middlegame/endgame pair packed as eg * 65536 + mg. Sums, differences and
// products with plain integers work on the packed integer directly, modulo
// 2^32: a board of sixteen queens (a FEN the engine refuses, but may set up)
// pushes the pair past the int range, where signed arithmetic is undefined.
enum PhaseScore : int { ZeroScore = 0 };

constexpr PhaseScore make_phase_score(int mg, int eg) { return PhaseScore(int((unsigned(eg) << 16) + unsigned(mg))); }
constexpr Value mg_part(PhaseScore s) { return Value(std::int16_t(std::uint16_t(unsigned(s)))); }
// The +32768 undoes the borrow a negative middlegame half leaves in the top half.
constexpr Value eg_part(PhaseScore s) { return Value(int(unsigned(s) + 0x8000u) >> 16); }

constexpr PhaseScore operator+(PhaseScore a, PhaseScore b) { return PhaseScore(int(unsigned(a) + unsigned(b))); }
constexpr PhaseScore operator-(PhaseScore a, PhaseScore b) { return PhaseScore(int(unsigned(a) - unsigned(b))); }
constexpr PhaseScore operator-(PhaseScore a) { return PhaseScore(int(0u - unsigned(a))); }
constexpr PhaseScore operator*(PhaseScore a, int k) { return PhaseScore(int(unsigned(a) * unsigned(k))); }
constexpr PhaseScore operator*(int k, PhaseScore a) { return a * k; }
inline PhaseScore& operator+=(PhaseScore& a, PhaseScore b) { return a = a + b; }
inline PhaseScore& operator-=(PhaseScore& a, PhaseScore b) { return a = a - b; }
// Multiplying or dividing a pair by a pair makes no sense.
PhaseScore operator*(PhaseScore, PhaseScore) = delete;
PhaseScore operator/(PhaseScore, PhaseScore) = delete;

}  // namespace marvolt
