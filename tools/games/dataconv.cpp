// Converts training data between the text form "FEN;score;result;bestmove"
// and the binary game form (".mvg", see games/game_file.h).
//
//   dataconv INPUT... OUTPUT
//
// An OUTPUT ending in ".mvg" takes text inputs (plain or ".xz"), read as one
// stream whose consecutive lines are the positions of one game in order,
// as the generator writes them (files cut from one stream may be given in
// order), or ".mvg" inputs, whose games it writes again as records of the
// current form (older files gain their check sums). Otherwise the inputs are ".mvg" files (or ".mvg.xz") and OUTPUT
// receives their positions as text ("-" for standard output). Figures go to
// standard error. OUTPUT is replaced only by a conversion that succeeded
// to its end: a bad input leaves it as it was.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "board/tables.h"
#include "games/game_file.h"
#include "games/input_file.h"
#include "games/line_reader.h"
#include "games/output_file.h"
#include "games/text_games.h"

using namespace marvolt;
using namespace marvolt::games;

namespace {

int text_to_games(const std::vector<std::string>& inputs, OutputFile& out, std::uint64_t& positions,
                  std::uint64_t& games, std::uint64_t& bytes) {
  GameRebuilder rebuilder;
  std::string record;
  auto flush = [&] {
    for (const Game& g : rebuilder.finished()) {
      record.clear();
      if (!append_game(g, record)) return false;
      bytes += record.size();
      ++games;
      if (!out.write(record)) return false;
    }
    rebuilder.finished().clear();
    return true;
  };
  for (const std::string& path : inputs) {
    InputFile in;
    if (!in.open(path))
      return std::fprintf(stderr, "dataconv: cannot read %s: %s\n", path.c_str(), in.error().c_str()), 1;
    LineReader lines(in.stream());
    for (std::string line; lines.next(line);) {
      const char* damage = lines.damage();
      if (!damage && !rebuilder.add(line))
        damage = lines.unterminated() ? LineReader::CutOff : rebuilder.error().c_str();
      if (damage) {
        std::fprintf(stderr, "dataconv: %s:%llu: %s\n", path.c_str(), (unsigned long long)lines.number(), damage);
        return 1;
      }
      ++positions;
      if (rebuilder.finished().size() >= 256 && !flush())
        return std::fprintf(stderr, "dataconv: write failed: %s\n", out.error().c_str()), 1;
    }
    if (lines.failed() || !in.close(false))
      return std::fprintf(stderr, "dataconv: cannot read %s to its end\n", path.c_str()), 1;
  }
  rebuilder.finish();
  if (!flush()) return std::fprintf(stderr, "dataconv: write failed: %s\n", out.error().c_str()), 1;
  std::fprintf(stderr, "dataconv: %llu moves rebuilt between kept positions, %llu gaps without a path\n",
               (unsigned long long)rebuilder.rebuilt_plies(), (unsigned long long)rebuilder.failed_gaps());
  return 0;
}

// With `rewrite`, each game is written again as a record of the current
// form (with its check sum) instead of as text.
int games_to_text(const std::vector<std::string>& inputs, OutputFile& out, std::uint64_t& positions,
                  std::uint64_t& games, std::uint64_t& bytes, bool rewrite) {
  std::string data, text;
  Game game;
  const KeptVisitor write_line = [&](const Position& pos, const GameMove& m, int result) {
    if (!rewrite) text += kept_line(pos, m, result);
    ++positions;
  };
  for (const std::string& path : inputs) {
    if (std::string error; !InputFile::read_all(path, data, &error))
      return std::fprintf(stderr, "dataconv: cannot read %s: %s\n", path.c_str(), error.c_str()), 1;
    bytes += data.size();
    GameReader reader(data.data(), data.size());
    while (!reader.at_end()) {
      text.clear();
      if (!reader.next(game, &write_line)) {
        std::fprintf(stderr, "dataconv: %s at byte %lld: %s\n", path.c_str(),
                     (long long)(reader.position() - data.data()), reader.error().c_str());
        return 1;
      }
      ++games;
      if (rewrite && !append_game(game, text))
        return std::fprintf(stderr, "dataconv: %s: a game that cannot be written again\n", path.c_str()), 1;
      if (!out.write(text)) return std::fprintf(stderr, "dataconv: write failed: %s\n", out.error().c_str()), 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: dataconv INPUT... OUTPUT\n"
                 "An OUTPUT ending in .mvg takes text inputs (plain or .xz, one stream of games in order),\n"
                 "or .mvg inputs, whose games it writes again in the current form, with check sums;\n"
                 "otherwise .mvg inputs become text in OUTPUT (- for standard output).\n");
    return 2;
  }
  fail_writes_past_size_limit();
  init_board_tables();
  const std::vector<std::string> inputs(argv + 1, argv + argc - 1);
  const std::string output = argv[argc - 1];
  const bool to_games = has_suffix(output, ".mvg");
  auto is_games = [](const std::string& in) { return has_suffix(in, ".mvg") || has_suffix(in, ".mvg.xz"); };
  const bool rewrite = to_games && is_games(inputs[0]);
  for (const std::string& in : inputs)
    if (is_games(in) != (rewrite || !to_games)) {
      std::fprintf(stderr, "dataconv: %s: %s\n", in.c_str(),
                   to_games ? "the inputs of a .mvg output are all text files or all .mvg files"
                            : "the inputs of a text output are .mvg files");
      return 2;
    }
  // OUTPUT changes only when the whole conversion succeeds.
  OutputFile out;
  if (output == "-" ? !out.open_standard_output() : !out.open(output))
    return std::fprintf(stderr, "dataconv: cannot write %s\n", out.error().c_str()), 1;
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t positions = 0, games = 0, bytes = 0;
  int rc = to_games && !rewrite ? text_to_games(inputs, out, positions, games, bytes)
                                : games_to_text(inputs, out, positions, games, bytes, rewrite);
  if (rc != 0) {
    out.abandon();
  } else if (!out.commit()) {
    std::fprintf(stderr, "dataconv: write failed: %s\n", out.error().c_str());
    rc = 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(
      stderr,
      "dataconv: %llu positions in %llu games, %llu bytes of games (%.3f a position), %.1f s, %.0f positions/s\n",
      (unsigned long long)positions, (unsigned long long)games, (unsigned long long)bytes,
      positions ? double(bytes) / double(positions) : 0.0, seconds, double(positions) / std::max(seconds, 1e-9));
  return rc;
}
