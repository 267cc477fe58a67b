// Network evaluation speed: evaluations per second along a move tree (each
// node's accumulator derived from its parent's, as in a search), for full
// rebuilds, and for the forward pass alone, in the vector and scalar forms.
//
// Usage: network_bench [DEPTH]          (tree depth, default 4)
//        network_bench digest [DEPTH]   (default 3) only the network's values along the trees,
//                                       folded into one number: equal on every build and path
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "board/tables.h"
#include "eval/context.h"
#include "eval/network/accumulator.h"
#include "eval/network/layers.h"
#include "eval/network/loader.h"
#include "eval/network/parameters.h"
#include "eval/network/vector.h"

using namespace marvolt;

namespace {

const char* const Fens[] = {
    Position::StartFen,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R2QKB1R w KQ - 0 8",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

volatile Value sink;

// The network measured, and the owner whose positions record the changed
// pieces its sums are updated from.
NetworkPtr network;
EvalContext* owner;

// Every node of the tree is evaluated right after its move is made, from
// its parent's sums or, with rebuild, from all pieces.
std::uint64_t tree(Position& pos, std::vector<PositionState>& states, int ply, int depth, bool scalar, bool rebuild) {
  if (rebuild) pos.state()->accumulator.status[White] = pos.state()->accumulator.status[Black] = NeedsRefresh;
  sink = scalar ? network_score_scalar(pos, *network) : network_score(pos, *network);
  if (depth == 0) return 1;
  std::uint64_t n = 1;
  for (const ScoredMove& sm : LegalMoveList(pos)) {
    pos.play_move(sm.move, states[ply + 1]);
    n += tree(pos, states, ply + 1, depth - 1, scalar, rebuild);
    pos.take_back(sm.move);
  }
  return n;
}

std::uint64_t walk_only(Position& pos, std::vector<PositionState>& states, int ply, int depth) {
  if (depth == 0) return 1;
  std::uint64_t n = 1;
  for (const ScoredMove& sm : LegalMoveList(pos)) {
    pos.play_move(sm.move, states[ply + 1]);
    n += walk_only(pos, states, ply + 1, depth - 1);
    pos.take_back(sm.move);
  }
  return n;
}

void report(const char* what, std::uint64_t count, double secs) {
  std::printf("%-58s %12llu evaluations %8.3f s %12.0f per second\n", what, static_cast<unsigned long long>(count),
              secs, count / secs);
}

}  // namespace

// Folds the value of every node of the trees into one number, in the
// vector and the scalar form, and counts the nodes where the two differ.
int print_digest(int depth) {
  std::vector<PositionState> states(64);
  Position pos;
  std::uint64_t digest = 0, nodes = 0, differ = 0;
  auto visit = [&](auto&& self, int ply, int left) -> void {
    Value v = network_score(pos, *network);
    differ += v != propagate_scalar(network->layers(), pos.state()->accumulator.values[pos.side_to_move()],
                                    pos.state()->accumulator.values[opposite(pos.side_to_move())]);
    digest = (digest ^ std::uint64_t(std::int64_t(v))) * 0x100000001B3ULL;
    ++nodes;
    if (left == 0) return;
    for (const ScoredMove& sm : LegalMoveList(pos)) {
      pos.play_move(sm.move, states[ply + 1]);
      self(self, ply + 1, left - 1);
      pos.take_back(sm.move);
    }
  };
  for (const char* fen : Fens) {
    pos.set_from_fen(fen, false, &states[0], owner);
    visit(visit, 0, depth);
  }
  std::printf(
      "network values along move trees of depth %d: %llu positions, digest %016llx, %llu differ from "
      "the scalar form\n",
      depth, static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(digest),
      static_cast<unsigned long long>(differ));
  return differ == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::printf(
        "usage: network_bench [depth]          (move-tree depth, default 4)\n"
        "       network_bench digest [depth]   (default 3)\n"
        "Network evaluations per second along move trees: incremental and full updates, the\n"
        "forward pass alone, vector and scalar forms. With digest, only the network's values\n"
        "along the trees, folded into one number that every build and processor shares.\n");
    return 0;
  }
  const bool digest = argc > 1 && std::string(argv[1]) == "digest";
  if (digest) --argc, ++argv;
  int depth = argc > 1 ? std::atoi(argv[1]) : digest ? 3 : 4;
  init_board_tables();
  auto load_start = std::chrono::steady_clock::now();
  network = builtin_network();
  std::printf("reading the embedded network: %.1f ms\n", 1000 * seconds_since(load_start));
  auto context = std::make_unique<EvalContext>();
  context->set_network(network.get());
  owner = context.get();
  if (!network) {
    std::fprintf(stderr, "the embedded network could not be read\n");
    return 1;
  }
  std::printf("network code: %s\n", NetworkCodeName);
  if (digest) return print_digest(depth);

  std::vector<PositionState> states(64);
  Position pos;
  const char* names[2][2] = {
      {"incremental, along move trees", "full rebuilds, along move trees"},
      {"incremental, along move trees (scalar forward pass)", "full rebuilds, along move trees (scalar forward pass)"}};
  for (bool rebuild : {false, true})
    for (bool scalar : {false, true}) {
      std::uint64_t count = 0;
      auto start = std::chrono::steady_clock::now();
      for (const char* fen : Fens) {
        pos.set_from_fen(fen, false, &states[0], owner);
        count += tree(pos, states, 0, depth, scalar, rebuild);
      }
      report(names[scalar][rebuild], count, seconds_since(start));
    }

  // The move trees alone, to tell the evaluation's share from the walk's.
  {
    owner->set_network(nullptr);
    std::uint64_t count = 0;
    auto start = std::chrono::steady_clock::now();
    for (const char* fen : Fens) {
      pos.set_from_fen(fen, false, &states[0], owner);
      count += walk_only(pos, states, 0, depth);
    }
    report("move trees without evaluation (nodes)", count, seconds_since(start));
    owner->set_network(network.get());
  }

  // The forward pass alone on the start position's sums.
  pos.set_from_fen(Fens[0], false, &states[0], owner);
  network_score(pos, *network);
  const FeatureAccumulator& acc = pos.state()->accumulator;
  for (bool scalar : {false, true}) {
    const int n = 2000000;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i)
      sink = scalar ? propagate_scalar(network->layers(), acc.values[White], acc.values[Black])
                    : propagate(network->layers(), acc.values[White], acc.values[Black]);
    report(scalar ? "forward pass only (scalar form)" : "forward pass only", n, seconds_since(start));
  }
  return 0;
}
