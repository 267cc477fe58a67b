// Accepts every FEN until the board layer's own check is linked in; the
// board's definition replaces this weak one.
#include "board/position.h"

namespace marvolt {

__attribute__((weak)) std::string fen_problem(const std::string&, bool) { return ""; }

}  // namespace marvolt
