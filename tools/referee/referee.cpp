// A match referee: plays two UCI engines against each other with real
// clocks from a list of openings, each opening with both colours, checks
// every move with the engine's own board code (in Chess960 mode when asked),
// plays the ponder protocol as a GUI does, and reports results with an Elo
// interval, how the games ended, and every illegal move, time forfeit,
// crash and hang.
//
//   referee --first "build/marvolt" --second "build/marvolt" --second-option "Use NNUE=false"
//           --games 400 --tc 10+0.1 --concurrency 4 --openings tools/openings/balanced.epd
//           [--seed N] [--ponder] [--chess960] [--option Threads=4] [--pgn games.pgn] [--log faults.log]
//
//   --option, --first-option, --second-option NAME=VALUE   setoption for both, the first, the second
//   --first-name, --second-name TEXT   names for the PGN (default: command and options)
//   --pgn FILE       every game in SAN;  --log FILE   each faulty game with its last 400 lines;
//                    both added to what the file holds, each game whole or not at all
//   --summary-json FILE  the counts at the end as JSON (tally.h says what is in it), for
//                    programs such as tools/cluster; written whole or not at all
//                    Each of these three is a regular file or none yet (a pipe or a device is
//                    refused), and none is another of them, the openings or an engine's program.
//   --progress N     a summary line every N games (10);  --verbose   a line for every game
//   --debug-hangs    the threads' stacks of a hung engine (gdb) into the log
//   --nodes N        every move searched with "go nodes N" instead of the clocks (no pondering);
//                    the clocks still catch a hang, so give a long --tc such as 1000+0
//   --sprt ELO0 ELO1 [ALPHA BETA]   a sequential test (error rates 0.05 and 0.05 by default):
//                    the match ends as soon as H0 (ELO0) or H1 (ELO1) is accepted, and --games
//                    (default then 1000000) is only its limit; logistic Elo, see sprt.h
//   --skip N         leaves out the first N games of the schedule (an even number when paired):
//                    openings and round numbers are those of games N+1, N+2, ..., so that
//                    several referees can share one match
//
// Report: the first engine's wins, draws and losses, the score, and the Elo
// difference with its 95% interval: from the pentanomial distribution of the
// first engine's points in the pairs of games of one opening (both colours),
// the per-game (trinomial) interval beside it; then how the games ended and,
// per engine, illegal moves, time forfeits, crashes, hangs and protocol
// faults (bestmove while pondering or without a search, an illegal ponder
// move). Exit status 1 if an engine was at fault in any of these ways, 2
// for a command line it cannot use or a file it could not write.
//
// Openings: an openings file holds one per line, as EPD, FEN or "moves"
// followed by UCI moves from the start (see openings.h). Opening k is played
// by games 2k and 2k+1, the first engine White in the first of them; the
// list is taken in file order, or shuffled by --seed, and starts over when
// more games are asked than twice its length. With --chess960 and no file
// the openings are the 960 start positions in their standard numbering
// (shuffled by --seed). With --first-side white every opening is played
// once, the first engine White (for won positions it must convert, such as
// tablebase_wins.txt).
//
// Clocks: each side has BASE seconds plus INC per move. The time from "go"
// (or "ponderhit") to "bestmove" is charged; when a ponder guess misses, the
// time to stop the ponder search is charged too. Pondering itself is free.
// An engine whose clock runs out loses on time (with --time-margin MS, only
// once it is more than MS behind; smaller overruns are counted and the clock
// set to zero, for soak runs on a busy machine); one that does not answer
// within its remaining time plus --hang-grace milliseconds has hung. A time
// forfeit's report says how long the engine's threads ran and how long they
// waited for a processor in that time, which tells a machine too busy to run
// the engine from an engine that overran its budget. --referee-nice -10 (as
// root) gives the referee's game threads, which only wait and time, a higher
// priority than the engines, which keep the referee's nice value at start.
//
// Adjudication: the referee ends a game itself only as a draw, at --max-plies
// plies (500 by default) played by the engines, or by the rules (checkmate,
// stalemate, threefold repetition, the fifty-move rule, and the material that
// cannot mate: board/game_end.h). Won tablebase positions are
// played out, not adjudicated.

#include <signal.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/tables.h"
#include "games/output_file.h"
#include "referee/match.h"
#include "referee/settings.h"

int main(int argc, char** argv) {
  using namespace marvolt;
  signal(SIGPIPE, SIG_IGN);
  games::fail_writes_past_size_limit();
  init_board_tables();

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    referee::print_usage(std::cout);
    return 0;
  }
  try {
    referee::Settings s;
    if (std::string error = referee::parse_arguments(arguments, s); !error.empty()) {
      std::cerr << error << (error.back() == '\n' ? "" : "\n");
      return 2;
    }
    return referee::run_match(s);
  } catch (const std::exception& e) {  // out of memory or threads: said, not an abort
    std::cerr << "referee: " << e.what() << "\n";
    return 2;
  }
}
