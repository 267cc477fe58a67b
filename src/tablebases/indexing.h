// Turning a position into the sub-table and index that hold its value: the
// symmetry reductions (colours, files, ranks, the a1-h8 diagonal), the joint
// placement of kings and unique pieces, and combinations of identical pieces.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "tablebases/format.h"

namespace marvolt {
class Position;
}

namespace marvolt::tb {

struct TableHeader;
struct WdlTableEntry;
struct DtzTableEntry;

extern std::int32_t Choose[6][64];
extern std::int32_t BelowDiagonalIndex[64];
extern std::int32_t TriangleIndex[64];
extern std::int32_t KingPairIndex[10][64];
extern std::int32_t PawnOrdinal[64];
extern std::int32_t LeadPawnBase[6][64];
extern std::int32_t LeadPawnSpan[6][4];

// Fills the tables above, the first time only.
void init_index_tables();

// Splits the sub-table's piece sequence into groups and fixes their
// multipliers; o0 and o1 are the side's order nibbles, f the pawn file.
// False when the nibbles do not describe an encoding order of the groups.
bool compute_groups(const TableHeader& entry, SubTable& st, int o0, int o1, int f);

struct TableIndex {
  const SubTable* sub_table = nullptr;  // null when unusable
  std::uint64_t index = 0;
  int file = 0;
  bool opponent_side = false;  // DTZ: the table stores the other side to move
};

TableIndex table_index(const Position& pos, const WdlTableEntry& entry);
TableIndex table_index(const Position& pos, const DtzTableEntry& entry);

}  // namespace marvolt::tb
