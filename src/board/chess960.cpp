#include "board/chess960.h"

#include <cctype>

namespace marvolt {

std::string chess960_fen(int number) {
  // Scharnagl's numbering: the light-squared bishop, the dark-squared one,
  // the queen on the free squares, the knights by a table of the 10 ways to
  // place two on five squares, and rook, king, rook on the last three.
  static const int KnightPairs[10][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2},
                                         {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
  char rank[8] = {};
  int n = number;
  rank[2 * (n % 4) + 1] = 'b';
  n /= 4;
  rank[2 * (n % 4)] = 'b';
  n /= 4;
  auto place_on_free = [&](int index, char piece) {
    for (int f = 0; f < 8; ++f)
      if (!rank[f] && index-- == 0) {
        rank[f] = piece;
        return;
      }
  };
  place_on_free(n % 6, 'q');
  n /= 6;
  // The second knight goes first, so that the first one's index still counts
  // the same free squares.
  place_on_free(KnightPairs[n][1], 'n');
  place_on_free(KnightPairs[n][0], 'n');
  char order[] = "rkr";
  int placed = 0;
  std::string castling_white, castling_black;
  for (int f = 0; f < 8; ++f)
    if (!rank[f]) rank[f] = order[placed++];
  // Shredder fields, king side first.
  for (int f = 7; f >= 0; --f)
    if (rank[f] == 'r') {
      castling_white += char('A' + f);
      castling_black += char('a' + f);
    }
  std::string black(rank, 8), white = black;
  for (char& c : white) c = char(std::toupper(static_cast<unsigned char>(c)));
  return black + "/pppppppp/8/8/8/8/PPPPPPPP/" + white + " w " + castling_white + castling_black + " - 0 1";
}

}  // namespace marvolt
