// Position set-up, FEN output, flipping, display and the rejection of FENs
// that cannot be searched safely.
#include <gtest/gtest.h>

#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "board/psqt.h"

namespace marvolt {
namespace {

// Sets positions up from text and checks what comes back out: the written FEN, keys, score sums
// and display. Most tests build a Board, which holds the Position together with the PositionState
// whose address goes to set_from_fen, so both live equally long, and then compare it with a
// literal or with a second Board. The later tests turn to the piece-square table, to fen_problem,
// which judges the bare text without a Board, and to the conversion of values and moves to text
// and back.
struct Board {
  Position pos;
  PositionState st;
  explicit Board(const std::string& fen, bool chess960 = false) { pos.set_from_fen(fen, chess960, &st, nullptr); }
};

TEST(Position, FenRoundTrips) {
  const char* fens[] = {
      Position::StartFen,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10",
      "rnbqkbnr/pp1p1ppp/8/2pPp3/8/8/PPP1PPPP/RNBQKBNR w KQkq e6 0 3",
      "8/8/8/8/8/8/8/K1k5 b - - 12 40",
  };
  // The temporary Board lives until the whole expression ends, so its state still exists while
  // to_fen runs.
  for (const char* fen : fens) EXPECT_EQ(Board(fen).pos.to_fen(), fen);
}

TEST(Position, EnPassantSquareOnlyWhenCapturable) {
  // No black pawn stands on d4 or f4 to take on e3, so the square is dropped, and text and key
  // must equal those of the same position written with "-".
  Board b("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  Board plain("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  EXPECT_EQ(b.pos.ep_square(), NoSquare);
  EXPECT_EQ(b.pos.to_fen(), plain.pos.to_fen());
  EXPECT_EQ(b.pos.key(), plain.pos.key());

  // Here the white pawn on e5 stands beside f5 and can take on f6, so the square is kept and must
  // change the key.
  Board capturable("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
  EXPECT_EQ(capturable.pos.ep_square(), SqF6);
  Board same_without("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3");
  EXPECT_NE(capturable.pos.key(), same_without.pos.key());
}

TEST(Position, CastlingFields) {
  Board haha("r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", true);
  EXPECT_TRUE(haha.pos.can_castle(AnyCastling));
  EXPECT_EQ(haha.pos.to_fen(), "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1");
  // The file letters are read in standard mode too, but written back as KQkq.
  Board standard("r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", false);
  EXPECT_EQ(standard.pos.to_fen(), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");

  // "K" walks from h1 westward: with rooks on h1 and b1 it takes h1.
  Board walk("4k3/8/8/8/8/8/8/1R4KR w K - 0 1", true);
  EXPECT_EQ(walk.pos.castling_rook_square(WhiteShort), SqH1);
  // In Chess960 mode the right is written as the file of its rook, hence H although the input said
  // K.
  EXPECT_EQ(walk.pos.to_fen(), "4k3/8/8/8/8/8/8/1R4KR w H - 0 1");

  // Rights without their rook, or with the king off the back rank, are dropped.
  EXPECT_EQ(Board("4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1").pos.to_fen(), "4k3/8/8/8/8/8/8/4K3 w - - 0 1");
  EXPECT_EQ(Board("4k3/8/8/8/8/8/4K3/R6R w AH - 0 1", true).pos.to_fen(), "4k3/8/8/8/8/8/4K3/R6R w - - 0 1");
}

// Standard chess has castling only with the king on e1/e8 and the rook in
// its corner; other rights are dropped there and kept in Chess960.
TEST(Position, StandardChessKeepsOnlyStandardCastlingRights) {
  struct Case {
    const char* fen;
    const char* standard;  // castling field of to_fen in standard chess
    const char* chess960;  // and in Chess960
  } cases[] = {
      {"3k4/8/1P2Q3/8/8/8/P7/RK6 w Q - 0 1", "-", "A"},
      {"4k3/8/8/8/8/8/8/5K1R w K - 0 1", "-", "H"},
      {"4k3/8/8/8/8/8/8/4K1R1 w K - 0 1", "-", "G"},
      {"1r2k3/8/8/8/8/8/8/4K3 b q - 0 1", "-", "b"},
      {"r3k2r/8/8/8/8/8/8/R3K1R1 w KQkq - 0 1", "Qkq", "GAha"},
      {"rk5r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "KQ", "HAha"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "KQkq", "HAha"},
      {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", "KQkq", "HAha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    // Cuts out the third field: the inner find stops at the first space, the outer one at the
    // second, and the field runs from there to the next space.
    auto castling_field = [](const Position& pos) {
      std::string fen = pos.to_fen();
      std::size_t start = fen.find(' ', fen.find(' ') + 1) + 1;
      return fen.substr(start, fen.find(' ', start) - start);
    };
    Board standard(c.fen, false), chess960(c.fen, true);
    EXPECT_EQ(castling_field(standard.pos), c.standard);
    EXPECT_EQ(castling_field(chess960.pos), c.chess960);
    // The key holds only the rights kept.
    Board written(standard.pos.to_fen(), false);
    // The written FEN no longer names the dropped rights, so a key that still contained one of
    // them would differ from the key of the re-read position.
    EXPECT_EQ(standard.pos.key(), written.pos.key());
  }
}

TEST(Position, PlacementAndSideOnly) {
  // The four absent fields take defaults: no castling, no en passant square, clock 0 and move 1,
  // which with White to move is game ply 0.
  Board b("8/8/8/8/8/8/8/K1k5 w");
  EXPECT_EQ(b.pos.to_fen(), "8/8/8/8/8/8/8/K1k5 w - - 0 1");
  EXPECT_EQ(b.pos.game_ply(), 0);
  EXPECT_EQ(b.pos.halfmove_clock(), 0);
}

TEST(Position, FlipMirrorsColours) {
  Board b("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  // Flipping mirrors the ranks and exchanges both the colours and the side to move, so White's
  // pawn on e4 becomes Black's on e5; files stay as they are.
  b.pos.flip();
  EXPECT_EQ(b.pos.to_fen(), "rnbqkbnr/pppp1ppp/8/4p3/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");

  Board ep("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3");
  ep.pos.flip();
  EXPECT_EQ(ep.pos.to_fen(), "rnbqkbnr/pppp1ppp/8/8/3PpP2/8/PPP1P1PP/RNBQKBNR b KQkq f3 0 3");
  // The sum is kept from White's view whoever is to move, so exchanging the colours only changes
  // its sign.
  EXPECT_EQ(ep.pos.psq_score(),
            -Board("rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3").pos.psq_score());
}

TEST(Position, EndgameCodes) {
  Board krpkr("8/8/8/8/8/8/8/8 w - - 0 1");
  // The colour argument names the owner of the first group of pieces. That group is laid out from
  // a2 and the other from a7, whichever colour they have, as the Black case below shows.
  krpkr.pos.set_from_endgame_code("KRPKR", White, &krpkr.st);
  EXPECT_EQ(krpkr.pos.to_fen(), "8/kr6/8/8/8/8/KRP5/8 w - - 0 10");

  Board kbpkb("8/8/8/8/8/8/8/8 w - - 0 1");
  kbpkb.pos.set_from_endgame_code("KBPKB", Black, &kbpkb.st);
  EXPECT_EQ(kbpkb.pos.to_fen(), "8/KB6/8/8/8/8/kbp5/8 w - - 0 10");
  // The material key depends on the material only.
  EXPECT_EQ(kbpkb.pos.material_key(), Board("8/5k2/2b5/8/2B5/6p1/8/4K3 b - - 0 1").pos.material_key());

  Board with_v("8/8/8/8/8/8/8/8 w - - 0 1");
  // The "v" between the two sides is optional and must not alter the material.
  with_v.pos.set_from_endgame_code("KRPvKR", White, &with_v.st);
  EXPECT_EQ(with_v.pos.material_key(), krpkr.pos.material_key());
}

TEST(Position, StartPositionSumsAndDisplay) {
  Board b(Position::StartFen);
  EXPECT_EQ(b.pos.psq_score(), ZeroScore);
  // Pawns are left out: three pairs of pieces and one queen give 1562 + 1650 + 2552 + 2538 = 8302.
  EXPECT_EQ(b.pos.non_pawn_material(White), 2 * 781 + 2 * 825 + 2 * 1276 + 2538);
  std::string d = position_display(b.pos);
  EXPECT_EQ(d.substr(0, 36), "\n +---+---+---+---+---+---+---+---+\n");
  EXPECT_NE(d.find(" | r | n | b | q | k | b | n | r | 8\n"), std::string::npos);
  EXPECT_NE(d.find("   a   b   c   d   e   f   g   h\n\nFen: " + std::string(Position::StartFen) + "\nKey: "),
            std::string::npos);
  // The text must end right after the label when nobody gives check; with the knight on f3 below,
  // "f3 " makes the tail three characters longer, 14 instead of 11.
  EXPECT_EQ(d.substr(d.size() - 11), "\nCheckers: ");

  Board check("4k3/8/8/8/8/5n2/8/R3K3 w - - 0 1");
  std::string with_check = position_display(check.pos);
  EXPECT_EQ(with_check.substr(with_check.size() - 14), "\nCheckers: f3 ");
}

// Found by fuzzing: sixteen white queens pushed the packed sum past the int
// range while the pieces were put (undefined behaviour, caught by UBSan).
// The engine refuses such a FEN but must still set it up without fault.
TEST(Position, OverfullBoardKeepsItsPieceSquareSum) {
  Board b("QQQQQQQQ/QQQQQQQQ/8/8/8/8/qqqqqqqq/k6K w - - 0 1");
  EXPECT_EQ(b.pos.count(WhiteQueen), 16);  // the king is dropped as the seventeenth piece
  // The halves are added in separate ints, so the expected sums cannot suffer from a carry between
  // packed halves.
  int mg = 0, eg = 0;
  for (Square s = 0; s < 64; ++s)
    if (b.pos.piece_on(s) != NoPiece) {
      mg += mg_part(PieceSquareTable[b.pos.piece_on(s)][s]);
      eg += eg_part(PieceSquareTable[b.pos.piece_on(s)][s]);
    }
  EXPECT_EQ(mg_part(b.pos.psq_score()), mg);
  EXPECT_EQ(eg_part(b.pos.psq_score()), eg);
}

TEST(PieceSquareTable, WorkedEntries) {
  EXPECT_EQ(PieceSquareTable[WhiteKnight][SqA1], make_phase_score(606, 758));
  // Black's entry is White's with the sign changed and the rank mirrored: a1 pairs with a8, and e4
  // with e5 below.
  EXPECT_EQ(PieceSquareTable[BlackKnight][SqA8], make_phase_score(-606, -758));
  EXPECT_EQ(PieceSquareTable[WhiteKnight][SqH1], PieceSquareTable[WhiteKnight][SqA1]);
  EXPECT_EQ(PieceSquareTable[WhitePawn][SqE4], make_phase_score(166, 195));
  EXPECT_EQ(PieceSquareTable[BlackPawn][SqE5], make_phase_score(-166, -195));
  EXPECT_EQ(PieceSquareTable[WhiteKing][SqG1], make_phase_score(327, 45));
  EXPECT_EQ(PieceSquareTable[WhiteQueen][SqD1], make_phase_score(2542, 2656));
  // Mixed signs show that a negative half does not leak into its neighbour when packed and
  // unpacked.
  EXPECT_EQ(mg_part(make_phase_score(-5, 3)), -5);
  EXPECT_EQ(eg_part(make_phase_score(-5, 3)), 3);
  EXPECT_EQ(mg_part(make_phase_score(5, -3)), 5);
  EXPECT_EQ(eg_part(make_phase_score(5, -3)), -3);
}

// FENs the engine must refuse rather than search, and unusual ones it keeps.
TEST(Position, FenProblems) {
  struct Case {
    const char* fen;
    bool rejected;
  };
  // Some rows work as pairs. The queen on e7 attacking the king on e8 is refused with White to
  // move and kept with Black to move. Seven knights beside eight pawns are refused, while seven
  // queens without pawns pass. Negative move counters alone are no reason to refuse.
  const Case cases[] = {
      {"", true},
      {"8/8/8/8/8/8/8/8 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/8 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/3KK3 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/4K2P w - - 0 1", true},
      {"p3k3/8/8/8/8/8/8/4K3 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/4K3/QQQQ w - - 0 1", true},
      {"4k3/8/8/8/8/8/PPPPPPPP/QQQQKQQQQ w - - 0 1", true},
      {"4k3/8/8/8/8/8/PPPPPPPP/NNNNKNNN w - - 0 1", true},
      {"QQQQQQQQ/QQQQQQQQ/8/8/8/8/8/K1k5 w - - 0 1", true},
      {"4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1", true},
      {"3k4/8/8/8/8/8/8/3K1k2 b - - 0 1", true},
      {"99999999k/8/8/8/8/8/8/K7 w - - 0 1", true},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", false},
      {"4k3/8/8/8/8/8/8/4K3 w", false},
      {"4k3/4Q3/8/8/8/8/8/4K3 b - - 0 1", false},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
      {"4k3/8/8/8/8/8/8/QQQQKQQQ w - - 0 1", false},
      {"K1k5/8/8/8/8/8/8/8 w - - -5 -9", false},
  };
  // An empty string from fen_problem means that the FEN is accepted; otherwise the text is the
  // complaint.
  for (const Case& c : cases) EXPECT_EQ(!fen_problem(c.fen, false).empty(), c.rejected) << c.fen;
}

TEST(Notation, Texts) {
  EXPECT_EQ(value_text(0), "cp 0");
  EXPECT_EQ(value_text(100), "cp 48");
  EXPECT_EQ(value_text(-100), "cp -48");
  // The expected numbers fit value * 100 / 208 cut toward zero: 3175300 / 208 = 15265.9 gives
  // 15265.
  EXPECT_EQ(value_text(31753), "cp 15265");
  // From here on the distance to 32000 counts plies and is printed in moves: 246 plies make 123
  // moves, while 31753 above, one ply further, still prints as cp.
  EXPECT_EQ(value_text(31754), "mate 123");
  EXPECT_EQ(value_text(31999), "mate 1");
  // Three plies for the winning side round up to 2 moves; the losing side's two plies below give
  // -1.
  EXPECT_EQ(value_text(MateValue - 3), "mate 2");
  EXPECT_EQ(value_text(-31998), "mate -1");
  EXPECT_EQ(value_text(-32000), "mate 0");
  EXPECT_EQ(move_text(NoMove, false), "(none)");
  EXPECT_EQ(move_text(NullMove, false), "0000");
  // Castling is stored as the king moving onto its own rook's square. Standard text shows where
  // the king lands, Chess960 text shows the rook's square.
  EXPECT_EQ(move_text(make_castling(SqE1, SqH1), false), "e1g1");
  EXPECT_EQ(move_text(make_castling(SqE1, SqH1), true), "e1h1");
  EXPECT_EQ(move_text(make_castling(SqE1, SqA1), false), "e1c1");
  EXPECT_EQ(move_text(make_castling(SqE8, SqA8), true), "e8a8");
  EXPECT_EQ(move_text(make_promotion(SqE7, SqE8, Knight), false), "e7e8n");
}

TEST(Notation, MovesFromText) {
  Board b("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1");
  // Case is ignored for the promotion letter only; a capital file letter, as in the next line,
  // finds no move.
  EXPECT_EQ(move_from_text(b.pos, "b7b8N"), make_promotion(SqB7, SqB8, Knight));
  EXPECT_EQ(move_from_text(b.pos, "B7b8n"), NoMove);
  EXPECT_EQ(move_from_text(b.pos, "e1g1"), make_castling(SqE1, SqH1));
  EXPECT_EQ(move_from_text(b.pos, "e1h1"), NoMove);
  // NullMove is written as "0000", but reading that text does not give it back.
  EXPECT_EQ(move_from_text(b.pos, "0000"), NoMove);
  EXPECT_EQ(move_from_text(b.pos, ""), NoMove);
  Board c("r3k2r/1P6/8/8/8/8/8/R3K2R w KQkq - 0 1", true);
  // The accepted castling text follows the position's mode, so the two spellings swap roles
  // compared with the standard board above.
  EXPECT_EQ(move_from_text(c.pos, "e1h1"), make_castling(SqE1, SqH1));
  EXPECT_EQ(move_from_text(c.pos, "e1g1"), NoMove);
}

}  // namespace
}  // namespace marvolt
