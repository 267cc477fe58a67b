// Training positions in memory: a compact record per position (the pieces,
// the side to move, the fifty-move counter, the search score and the game
// result), read from the self-play text format "FEN;score;result;bestmove"
// or from the binary game form (".mvg", games/game_file.h), and the HalfKP
// features a record activates for each perspective.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/types.h"
#include "eval/network/parameters.h"

namespace marvolt {
class Position;
}

namespace marvolt::trainer {

// HalfKP rows, then the factorised features: one virtual row per (piece
// seen from the perspective, square) that every king square shares, and
// one per (king region, piece, square) that the 4 king squares of a 2x2
// region share.
constexpr int HalfKPRows = HalfKPFeatureCount;
constexpr int VirtualRows = KingBlockSize - 1;  // index 0 of a king block is no feature
constexpr int KingRegions = 16;
constexpr int RegionRows = KingRegions * VirtualRows;
constexpr int FeatureRows = HalfKPRows + VirtualRows + RegionRows;

// The region of a king square as its perspective sees it.
constexpr int king_region(int oriented_king) { return (oriented_king / 16) * 4 + (oriented_king % 8) / 2; }
constexpr int MaxActive = 30;

struct Sample {
  std::uint64_t occupied;     // squares with a piece, kings included
  std::uint8_t pieces[16];    // piece codes in nibbles, in square order of `occupied`
  std::int16_t score;         // search score, UCI centipawns, side to move's view
  std::int8_t result;         // 1 won, 0 drawn, -1 lost, for the side to move
  std::uint8_t side_to_move;  // Color
  std::uint8_t rule50;        // plies since the last capture or pawn move, at most 100
  std::uint8_t castling;      // nonzero when either side may still castle
  std::uint8_t padding[2];
};
static_assert(sizeof(Sample) == 32);

// The features of one perspective: their HalfKP rows (virtual_of and
// region_of give the shared rows each stands with).
struct ActiveFeatures {
  int count = 0;
  std::uint32_t halfkp[MaxActive];
};

struct SampleFeatures {
  ActiveFeatures perspective[2];  // indexed by Color
  int material;                   // non-pawn material of both sides + PawnValueMg per pawn
};

// Parses one line; false (and nothing stored) when it is not a usable position.
bool parse_sample(const std::string& line, Sample& out);
// The record of a position replayed from a game: the same as parse_sample
// gives for the position's text line.
bool position_sample(const Position& pos, int score, int result, Sample& out);
// With `mirror`, the board reflected a-file to h-file: the same position
// for chess when nobody may castle, and new inputs for the network, whose
// HalfKP rows are not shared between a square and its mirror image.
void extract_features(const Sample& s, SampleFeatures& out, bool mirror = false);
// Placement and side to move, enough for the network (no castling or en passant).
std::string sample_fen(const Sample& s);

// Reads every file in parallel, appending to `out` in file order. Files
// ending in ".xz" are read through "xz -dc"; files ending in ".mvg" (or
// ".mvg.xz") hold games in the binary form, others text lines. Lines that
// are not positions (and positions a sample cannot hold) are skipped,
// counted and reported on standard error, the first few by line number.
// Returns false, with a message, if a file cannot be read (a folder, a
// damaged record), holds no positions, or has more than `max_skipped`
// such lines.
constexpr std::uint64_t DefaultMaxSkipped = 100;
bool load_samples(const std::vector<std::string>& files, std::vector<Sample>& out, int threads,
                  std::size_t limit_per_file, std::uint64_t max_skipped = DefaultMaxSkipped);

// Keeps the first record of each position (placement, side to move and
// castling rights; the counters do not count) and drops later repeats, in
// place and in order. Self-play repeats its openings, and repeats would
// otherwise weigh those positions several times over and leak them into the
// held-out set at the end. Returns the number dropped.
std::size_t remove_duplicates(std::vector<Sample>& samples);

}  // namespace marvolt::trainer
