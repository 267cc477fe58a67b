/*
 * Builds positions from FEN text, writes them back, and keeps the board's parallel views in step:
 * a piece per square, bitboards by type and colour, and piece lists with their indexes. The four
 * placement primitives change all these views together, and making and taking back moves rests on
 * them. Set-up fills the board first, then the rights, en passant square and clocks, and last
 * derives keys, material and check information from the result. init_hash_keys must run before the
 * first set-up, or the keys are all zero.
 */
#include "board/position.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "board/notation.h"
#include "board/psqt.h"
#include "board/repetition.h"

namespace marvolt {

namespace zobrist {
// Also feeds the material key, where the second index is the number of a copy of the piece and not
// a square.
HashKey psq[PieceCodeCount][64];
HashKey ep_file[8];
// One key per whole set of rights, the empty set included, so a change swaps two entries.
HashKey castling[CastlingRightCount];
HashKey side;
// Starting value of each pawn key, so a position without pawns has this key instead of 0.
HashKey no_pawns;
}  // namespace zobrist

void init_hash_keys() {
  // The fixed seed gives the same keys in each run. The order of the draws matters as well: an
  // extra draw changes the keys that follow it.
  Xorshift64Star rng(1070372);
  for (Piece pc : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14})
    for (Square s = 0; s < 64; ++s) zobrist::psq[pc][s] = rng.next();
  for (int f = 0; f < 8; ++f) zobrist::ep_file[f] = rng.next();
  for (int cr = 0; cr < CastlingRightCount; ++cr) zobrist::castling[cr] = rng.next();
  zobrist::side = rng.next();
  zobrist::no_pawns = rng.next();
  init_repetition_table();
}

// ---------------------------------------------------------------- placement

void Position::put_piece(Piece pc, Square s) {
  // The square must be empty. The piece joins the end of its list, and the colour's total is kept
  // under that colour's AllPieces code.
  board_[s] = pc;
  by_type_[AllPieces] |= square_bb(s);
  by_type_[type_of(pc)] |= square_bb(s);
  by_color_[color_of(pc)] |= square_bb(s);
  list_index_[s] = piece_count_[pc]++;
  piece_list_[pc][list_index_[s]] = s;
  piece_count_[make_piece(color_of(pc), AllPieces)]++;
  psq_score_ += PieceSquareTable[pc][s];
}

// Removes the piece on s, filling its list slot with the list's last entry.
// Returns the slot it held.
int Position::remove_piece(Square s) {
  Piece pc = board_[s];
  by_type_[AllPieces] ^= square_bb(s);
  by_type_[type_of(pc)] ^= square_bb(s);
  by_color_[color_of(pc)] ^= square_bb(s);
  board_[s] = NoPiece;
  int slot = list_index_[s];
  // With the list a1, d4, h8, removing a1 returns slot 0 and leaves h8, d4.
  Square last = piece_list_[pc][--piece_count_[pc]];
  list_index_[last] = slot;
  list_index_[s] = 0;  // empty squares keep slot 0, so undoing restores every byte
  // The order of these writes also handles a piece that is itself the last entry: it is written to
  // its own slot, then cleared by the next line.
  piece_list_[pc][slot] = last;
  piece_list_[pc][piece_count_[pc]] = NoSquare;
  piece_count_[make_piece(color_of(pc), AllPieces)]--;
  psq_score_ -= PieceSquareTable[pc][s];
  return slot;
}

// Exact inverse of remove_piece: the entry that filled the slot goes back to
// the end of the list and the piece returns to its slot.
void Position::restore_piece(Piece pc, Square s, int slot) {
  // Continuing that example, h8, d4 becomes h8, d4, a1; then h8 returns to slot 2 and a1 to slot
  // 0. If the slot is already the end, the swap changes nothing.
  put_piece(pc, s);
  int end = list_index_[s];
  Square moved = piece_list_[pc][slot];
  piece_list_[pc][end] = moved;
  list_index_[moved] = end;
  piece_list_[pc][slot] = s;
  list_index_[s] = slot;
}

void Position::move_piece(Square from, Square to) {
  // The target must be empty and differ from the start, since the bitboards are toggled; a
  // captured piece has to be removed first. The list slot is kept, so moving back restores the
  // list order exactly.
  Piece pc = board_[from];
  Bitboard from_to = square_bb(from) | square_bb(to);
  by_type_[AllPieces] ^= from_to;
  by_type_[type_of(pc)] ^= from_to;
  by_color_[color_of(pc)] ^= from_to;
  board_[from] = NoPiece;
  board_[to] = pc;
  list_index_[to] = list_index_[from];
  list_index_[from] = 0;
  piece_list_[pc][list_index_[to]] = to;
  psq_score_ += PieceSquareTable[pc][to] - PieceSquareTable[pc][from];
}

// ------------------------------------------------------------------ set-up

void Position::add_castling_right(Color c, Square rook_from) {
  Square k = king_square(c);
  // The king must already be on the board. The result is a single right, which also serves as an
  // array index below.
  CastlingRight cr = (c == White ? WhiteCastling : BlackCastling) & (rook_from > k ? KingSide : QueenSide);
  st_->castling_rights |= cr;
  // play_move drops the rights found here for both squares of a move, so a king or rook move and a
  // rook capture need no special tests.
  castling_rights_mask_[k] |= cr;
  castling_rights_mask_[rook_from] |= cr;
  castling_rook_square_[cr] = rook_from;

  Square king_to = relative_square(c, cr & KingSide ? SqG1 : SqC1);
  Square rook_to = relative_square(c, cr & KingSide ? SqF1 : SqD1);
  // Squares that must be empty: those crossed or landed on, minus the two pieces' own. White's
  // long castling from e1 and a1 gives b1, c1 and d1.
  castling_path_[cr] = (between(rook_from, rook_to) | between(k, king_to) | square_bb(rook_to) | square_bb(king_to)) &
                       ~(square_bb(k) | square_bb(rook_from));
}

Position& Position::set_from_fen(const std::string& fen, bool chess960, PositionState* st, PositionOwner* owner) {
  std::memset(static_cast<void*>(this), 0, sizeof(Position));
  std::memset(static_cast<void*>(st), 0, sizeof(PositionState));
  // Zeroed entries would read as a1, so unused ones are set to NoSquare explicitly.
  for (auto& row : piece_list_) std::fill(std::begin(row), std::end(row), NoSquare);
  std::fill(std::begin(castling_rook_square_), std::end(castling_rook_square_), NoSquare);
  st_ = st;

  std::istringstream ss(fen);
  ss >> std::noskipws;
  char token;

  // Placement. Pieces that would fall off the board or overflow a piece
  // list are dropped, so no text can corrupt the position.
  Square sq = SqA8;
  while (ss >> token && !std::isspace(static_cast<unsigned char>(token))) {
    // A full rank ends one past its last file, so after rank 8 the square is 64, and the slash
    // takes it to 48, which is a7.
    if (token >= '0' && token <= '9') sq += token - '0';
    else if (token == '/') sq -= 16;
    else if (const char* p = std::strchr(PieceChars, token); p && token != ' ' && token != '\0') {
      Piece pc = Piece(p - PieceChars);
      if (is_square(sq) && board_[sq] == NoPiece && piece_count_[pc] < 16 &&
          piece_count_[make_piece(color_of(pc), AllPieces)] < 16)
        put_piece(pc, sq);
      // Advances even when the piece was dropped, so the rest of the rank keeps its files.
      ++sq;
    }
  }

  // Side to move, then one separator.
  ss >> token;
  side_to_move_ = token == 'w' ? White : Black;
  ss >> token;

  // Castling: "KQkq" walks the back rank from the corner; "A".."H" names the
  // rook's file (Chess960 notation). A right needs its king on the back rank.
  // Standard chess knows only a king on e1/e8 with its rook in the corner:
  // any other right would be written as a king move to c- or g-file that a
  // GUI reads as a plain king step (or as a step onto the king's own square).
  while (ss >> token && !std::isspace(static_cast<unsigned char>(token))) {
    Color c = std::islower(static_cast<unsigned char>(token)) ? Black : White;
    char upper = char(std::toupper(static_cast<unsigned char>(token)));
    Piece rook = make_piece(c, Rook);
    Square rsq = NoSquare;
    if (upper == 'K') {
      // The scan starts at the corner, so with several rooks on that side the outermost one gets
      // the right.
      for (Square s = relative_square(c, SqH1); s >= relative_square(c, SqA1); --s)
        if (board_[s] == rook) {
          rsq = s;
          break;
        }
    } else if (upper == 'Q') {
      for (Square s = relative_square(c, SqA1); s <= relative_square(c, SqH1); ++s)
        if (board_[s] == rook) {
          rsq = s;
          break;
        }
    } else if (upper >= 'A' && upper <= 'H') {
      rsq = relative_square(c, make_square(upper - 'A', 0));
    }
    if (rsq == NoSquare || board_[rsq] != rook || piece_count_[make_piece(c, King)] == 0) continue;
    Square k = king_square(c);
    if (relative_rank_of(c, k) != 0 || k == rsq) continue;
    if (!chess960 && (k != relative_square(c, SqE1) || rsq != relative_square(c, rsq > k ? SqH1 : SqA1))) continue;
    CastlingRight side_rights = rsq > k ? KingSide : QueenSide;
    // The first rook named for a side wins; a second would add its square to the mask of the same
    // right.
    if (st_->castling_rights & side_rights & (c == White ? WhiteCastling : BlackCastling)) continue;
    add_castling_right(c, rsq);
  }

  // En passant: kept only when a capture there is possible.
  st_->ep_square = NoSquare;
  char file = 0, rank = 0;
  // The rank is read only after a valid file, so "-" uses up one character and the clocks follow.
  if ((ss >> file) && file >= 'a' && file <= 'h' && (ss >> rank) && rank == (side_to_move_ == White ? '6' : '3')) {
    Color us = side_to_move_, them = opposite(us);
    Square ep = make_square(file - 'a', rank - '1');
    // For e6 with White to move: a white pawn on d5 or f5, a black pawn on e5, and both e6 and e7
    // empty.
    if ((pawn_attacks(them, ep) & pieces(us, Pawn)) && (pieces(them, Pawn) & square_bb(ep - pawn_push(us))) &&
        !(pieces() & (square_bb(ep) | square_bb(ep + pawn_push(us)))))
      st_->ep_square = ep;
  }

  // Clocks; missing numbers leave 0. Absurd values are clamped so that the
  // ply arithmetic cannot overflow.
  long long halfmove = 0, fullmove = 0;
  ss >> std::skipws >> halfmove >> fullmove;
  st_->halfmove_clock = int(std::clamp(halfmove, 0LL, 100000LL));
  fullmove = std::clamp(fullmove, 0LL, 100000LL);
  // Plies from the start of the game: move 10 with Black to move gives 18 + 1 = 19, and to_fen
  // turns 19 back into 10.
  game_ply_ = int(std::max(2 * (fullmove - 1), 0LL)) + (side_to_move_ == Black);

  chess960_ = chess960;
  owner_ = owner;
  // Comes last because the key depends on the side to move, the rights and the en passant square.
  compute_state();
  return *this;
}

// Keys, material and check information from scratch.
void Position::compute_state() {
  PositionState* st = st_;
  st->key = st->pawn_key = 0;
  st->pawn_key = zobrist::no_pawns;
  st->material_key = 0;
  st->non_pawn_material[White] = st->non_pawn_material[Black] = 0;

  for (Bitboard b = pieces(); b;) {
    Square s = pop_lsb(b);
    Piece pc = board_[s];
    st->key ^= zobrist::psq[pc][s];
    if (type_of(pc) == Pawn) st->pawn_key ^= zobrist::psq[pc][s];
    else if (type_of(pc) != King) st->non_pawn_material[color_of(pc)] += PieceValue[MgPhase][pc];
  }
  if (st->ep_square != NoSquare) st->key ^= zobrist::ep_file[file_of(st->ep_square)];
  if (side_to_move_ == Black) st->key ^= zobrist::side;
  st->key ^= zobrist::castling[st->castling_rights];

  // Hashes copies 0 to count - 1 of each piece, so the key depends on the counts alone. play_move
  // uses the same numbering and must stay in step.
  for (Piece pc : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14})
    for (int k = 0; k < piece_count_[pc]; ++k) st->material_key ^= zobrist::psq[pc][k];

  // set_from_fen accepts boards without a king, so king squares are looked up only when one
  // exists.
  st->checkers = piece_count_[make_piece(side_to_move_, King)]
                     ? attackers_of(king_square(side_to_move_)) & pieces(opposite(side_to_move_))
                     : 0;
  compute_check_info();
  st->previous = nullptr;
  st->repetition = 0;
  st->captured_piece = NoPiece;
  st->accumulator.status[White] = st->accumulator.status[Black] = NeedsRefresh;
}

Position& Position::set_from_endgame_code(const std::string& code, Color strong, PositionState* st) {
  // "KRvK" splits into "KR" and "K"; with White strong the FEN begins 8/k7/8/8/8/8/KR6/8. The code
  // must hold a second K, or substr throws, and each side may have at most eight pieces.
  std::size_t second_king = code.find('K', 1);
  std::string weak = code.substr(second_king);
  std::string strong_side = code.substr(0, std::min(code.find('v'), second_king));
  std::string& lower = strong == White ? weak : strong_side;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
  std::string fen = "8/" + weak + char('0' + 8 - int(weak.size())) + "/8/8/8/8/" + strong_side +
                    char('0' + 8 - int(strong_side.size())) + "/8 w - - 0 10";
  return set_from_fen(fen, false, st, nullptr);
}

std::string Position::to_fen() const {
  std::string fen = fen_placement(board_);
  fen += side_to_move_ == White ? " w " : " b ";
  auto right = [&](CastlingRight cr, char standard) {
    if (!can_castle(cr)) return;
    if (!chess960_) {
      fen += standard;
      return;
    }
    char letter = char('a' + file_of(castling_rook_square(cr)));
    fen += (cr & WhiteCastling) ? char(std::toupper(letter)) : letter;
  };
  right(WhiteShort, 'K');
  right(WhiteLong, 'Q');
  right(BlackShort, 'k');
  right(BlackLong, 'q');
  if (!can_castle(AnyCastling)) fen += '-';
  // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) about the
  // copies of a text joined in front of a temporary string.
  fen += ' ';
  fen += ep_square() == NoSquare ? std::string("-") : square_text(ep_square());
  fen += ' ';
  fen += std::to_string(st_->halfmove_clock);
  fen += ' ';
  fen += std::to_string(1 + (game_ply_ - (side_to_move_ == Black)) / 2);
  return fen;
}

void Position::flip() {
  // Mirrors the board top to bottom and swaps the colours by editing the text. Setting up again
  // clears the state's link to earlier ones, so moves played before cannot be taken back
  // afterwards.
  std::string fen = to_fen();
  std::istringstream ss(fen);
  std::string placement, side, castling, ep, rest;
  ss >> placement >> side >> castling >> ep;
  std::getline(ss, rest);

  std::string ranks[8];
  std::istringstream rs(placement);
  for (auto& r : ranks) std::getline(rs, r, '/');
  std::string flipped;
  for (int i = 7; i >= 0; --i) flipped += ranks[i] + (i > 0 ? "/" : " ");
  // Written in the opposite case because the loop below swaps the case of every letter. The en
  // passant field is added after that loop, so its file letter stays lower case.
  flipped += side == "w" ? "B " : "W ";
  flipped += castling + " ";
  for (char& c : flipped)
    c = std::islower(static_cast<unsigned char>(c)) ? char(std::toupper(c)) : char(std::tolower(c));
  if (ep != "-") ep[1] = ep[1] == '3' ? '6' : '3';
  flipped += ep + rest;
  set_from_fen(flipped, chess960_, st_, owner_);
}

// ------------------------------------------------------------ check info

Bitboard Position::attackers_of(Square s, Bitboard occupied) const {
  // Returns attackers of both colours, so callers mask the side they want. Attacks are traced
  // outward from s: a white pawn attacks s exactly when a black pawn on s would attack it.
  return (pawn_attacks(Black, s) & pieces(White, Pawn)) | (pawn_attacks(White, s) & pieces(Black, Pawn)) |
         (pseudo_attacks(Knight, s) & pieces(Knight)) | (rook_attacks(s, occupied) & pieces(Rook, Queen)) |
         (bishop_attacks(s, occupied) & pieces(Bishop, Queen)) | (pseudo_attacks(King, s) & pieces(King));
}

Bitboard Position::blockers_and_pinners(Bitboard sliders, Square s, Bitboard& pinners) const {
  Bitboard blockers = 0;
  pinners = 0;
  Bitboard snipers =
      ((pseudo_attacks(Rook, s) & pieces(Queen, Rook)) | (pseudo_attacks(Bishop, s) & pieces(Queen, Bishop))) & sliders;
  // Candidate sliders are left out of the occupancy, so one standing behind another does not count
  // it as a blocker.
  Bitboard occupancy = pieces() ^ snipers;
  while (snipers) {
    Square sniper = pop_lsb(snipers);
    Bitboard b = between(s, sniper) & occupancy;
    // With a king on e1 and an enemy rook on e8, a lone piece on e4 is a blocker whatever its
    // colour. The rook is a pinner only if that piece is on the king's side.
    if (b && !more_than_one(b)) {
      blockers |= b;
      if (b & pieces(color_of(piece_on(s)))) pinners |= square_bb(sniper);
    }
  }
  return blockers;
}

void Position::compute_check_info() {
  PositionState* st = st_;
  st->king_blockers[White] = st->king_blockers[Black] = st->pinners[White] = st->pinners[Black] = 0;
  // Blockers are indexed by the colour of the king, pinners by the colour of the pinning pieces,
  // hence the crossed indexes.
  if (piece_count_[WhiteKing])
    st->king_blockers[White] = blockers_and_pinners(pieces(Black), king_square(White), st->pinners[Black]);
  if (piece_count_[BlackKing])
    st->king_blockers[Black] = blockers_and_pinners(pieces(White), king_square(Black), st->pinners[White]);

  Color them = opposite(side_to_move_);
  std::fill(std::begin(st->check_squares), std::end(st->check_squares), Bitboard(0));
  if (!piece_count_[make_piece(them, King)]) return;
  Square k = king_square(them);
  // Squares from which each piece type of the side to move would attack the enemy king, found by
  // tracing from the king. The side to move must therefore be switched before this runs.
  st->check_squares[Pawn] = pawn_attacks(them, k);
  st->check_squares[Knight] = pseudo_attacks(Knight, k);
  st->check_squares[Bishop] = bishop_attacks(k, pieces());
  st->check_squares[Rook] = rook_attacks(k, pieces());
  st->check_squares[Queen] = st->check_squares[Bishop] | st->check_squares[Rook];
  st->check_squares[King] = 0;
}

// ---------------------------------------------------------------- display

std::string position_display(const Position& pos) {
  static const char* Separator = "\n +---+---+---+---+---+---+---+---+\n";
  std::string out = Separator;
  for (int r = 7; r >= 0; --r) {
    for (int f = 0; f < 8; ++f) {
      out += " | ";
      out += PieceChars[pos.piece_on(make_square(f, r))];
    }
    out += " | " + std::to_string(r + 1) + Separator;
  }
  out += "   a   b   c   d   e   f   g   h\n";
  char key[17];
  std::snprintf(key, sizeof key, "%016llX", static_cast<unsigned long long>(pos.key()));
  out += "\nFen: " + pos.to_fen() + "\nKey: " + key + "\nCheckers: ";
  for (Bitboard b = pos.checkers(); b;) out += square_text(pop_lsb(b)) + " ";
  return out;
}

}  // namespace marvolt

namespace marvolt {

// Returns the first problem found, or an empty string. The tests run from plain counts to the
// check test, which looks up a king square and so relies on each side having exactly one king.
std::string fen_problem(const std::string& fen, bool chess960) {
  // Walk the placement exactly as the set-up does, but refuse what it would
  // have to drop.
  Piece board[64] = {};
  int counts[PieceCodeCount] = {};
  Square sq = SqA8;
  std::size_t i = 0;
  for (; i < fen.size() && !std::isspace(static_cast<unsigned char>(fen[i])); ++i) {
    char c = fen[i];
    if (c >= '0' && c <= '9') {
      sq += c - '0';
    } else if (c == '/') {
      sq -= 16;
    } else if (const char* p = std::strchr(PieceChars, c); p && c != ' ' && c != '\0') {
      if (!is_square(sq)) return "Invalid FEN: a piece is placed off the board";
      if (board[sq] != NoPiece) return "Invalid FEN: two pieces on " + square_text(sq);
      board[sq] = Piece(p - PieceChars);
      ++counts[board[sq]];
      ++sq;
    }
  }

  static const char* Names[2] = {"White", "Black"};
  for (Color c : {White, Black}) {
    std::string side = Names[c];
    int king = counts[make_piece(c, King)], pawns = counts[make_piece(c, Pawn)];
    if (king != 1) return "Invalid FEN: " + side + " must have exactly one king, not " + std::to_string(king);
    int total = 0;
    for (PieceType pt = Pawn; pt <= King; ++pt) total += counts[make_piece(c, pt)];
    if (total > 16) return "Invalid FEN: " + side + " has more than 16 pieces";
    if (pawns > 8) return "Invalid FEN: " + side + " has more than 8 pawns";
    // Pieces beyond the initial set must come from promoted pawns.
    int promoted = std::max(counts[make_piece(c, Queen)] - 1, 0) + std::max(counts[make_piece(c, Rook)] - 2, 0) +
                   std::max(counts[make_piece(c, Bishop)] - 2, 0) + std::max(counts[make_piece(c, Knight)] - 2, 0);
    // Two queens and three knights are two extra pieces, so at most six pawns may remain.
    if (promoted > 8 - pawns) return "Invalid FEN: " + side + " has more pieces than promotions can give";
  }
  for (Square s = 0; s < 64; ++s)
    if (type_of(board[s]) == Pawn && (rank_of(s) == 0 || rank_of(s) == 7))
      return "Invalid FEN: pawn on " + square_text(s);

  Position pos;
  PositionState st;
  pos.set_from_fen(fen, chess960, &st, nullptr);
  Color them = opposite(pos.side_to_move());
  if (pos.attackers_of(pos.king_square(them)) & pos.pieces(pos.side_to_move()))
    return "Invalid FEN: the side not to move is in check";
  return "";
}

}  // namespace marvolt
