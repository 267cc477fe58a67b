/*
 * Turns stored training data into compact 32-byte records and back into what the network and a FEN
 * reader need. Text lines go through parse_sample and replayed games through position_sample; both
 * pack pieces as nibbles in ascending square order, which extract_features and sample_fen must
 * walk identically to unpack. load_samples gives each file its own result slot, lets threads fill
 * the slots, then reports and joins them in file order. remove_duplicates afterwards thins the
 * joined vector by hashing positions and comparing those whose hashes agree.
 */
#include "trainer/samples.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

#include "board/bitboard.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/network/accumulator.h"
#include "games/game_file.h"
#include "games/input_file.h"
#include "games/line_reader.h"

namespace marvolt::trainer {

namespace {

// The position in the letter string becomes the piece type: 'n' is raised to 'N', offset 1, so a
// black piece of type Pawn + 1. strchr also matches the terminating NUL, hence the test of *p,
// which rejects a NUL character in the input.
int piece_from_char(char c) {
  static const char* const Letters = "PNBRQK";
  const char* p = std::strchr(Letters, c >= 'a' ? c - 32 : c);
  if (!p || !*p) return -1;
  PieceType pt = PieceType(Pawn + (p - Letters));
  return make_piece(c >= 'a' ? Black : White, pt);
}

}  // namespace

bool parse_sample(const std::string& line, Sample& out) {
  Sample s{};
  std::size_t i = 0;
  // FEN lists the eighth rank first, so the rank counts down from 7 at each slash.
  int rank = 7, file = 0, count = 0;
  std::uint8_t by_square[64] = {};
  int kings[2] = {0, 0};
  for (; i < line.size() && line[i] != ' '; ++i) {
    char c = line[i];
    if (c == '/') {
      --rank;
      file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
    } else {
      int pc = piece_from_char(c);
      // These checks come before the square is computed, as a negative rank or a file past 7 would
      // give a wrong index or shift. The limit of 32 pieces keeps the nibbles within the 16 bytes
      // of `pieces`.
      if (pc < 0 || rank < 0 || file > 7 || ++count > 32) return false;
      int sq = rank * 8 + file++;
      by_square[sq] = std::uint8_t(pc);
      s.occupied |= 1ULL << sq;
      if (type_of(Piece(pc)) == King) ++kings[color_of(Piece(pc))];
    }
  }
  // The loop stopped at the first space or the end of the line; requiring i + 2 to be a valid
  // index makes reading line[i + 1] sound.
  if (kings[0] != 1 || kings[1] != 1 || i + 2 >= line.size()) return false;
  s.side_to_move = line[i + 1] == 'b' ? Black : White;
  int n = 0;
  // Clearing the lowest set bit each round visits squares in ascending order. Piece n goes to byte
  // n / 2, the low nibble when n is even: with pieces on squares 4 and 60 alone, both share byte
  // 0, square 60 in the high half.
  for (Bitboard b = s.occupied; b; b &= b - 1, ++n) {
    int sq = __builtin_ctzll(b);
    s.pieces[n / 2] |= std::uint8_t(by_square[sq] << (4 * (n % 2)));
  }
  // Fields: placement, side, castling, en passant, fifty-move counter,
  // move number; then ";score;result;bestmove".
  std::size_t semi = line.find(';');
  if (semi == std::string::npos) return false;
  int fields[6] = {0, 0, 0, 0, 0, 0};
  {
    int field = 0;
    std::size_t start = 0;
    // Records where each field starts, with the semicolon closing the last one. A run of several
    // spaces yields no empty field, because a field needs j > start.
    for (std::size_t j = 0; j <= semi && field < 6; ++j)
      if (j == semi || line[j] == ' ') {
        if (j > start) fields[field++] = int(start);
        start = j + 1;
      }
    if (field >= 3) s.castling = line[std::size_t(fields[2])] != '-';
    // atoi stops at the space or semicolon after the number. A FEN without counters leaves rule50
    // at 0, and a count of 120 is stored as 100.
    if (field >= 5) s.rule50 = std::uint8_t(std::clamp(std::atoi(line.c_str() + fields[4]), 0, 100));
  }
  char* end = nullptr;
  long score = std::strtol(line.c_str() + semi + 1, &end, 10);
  // The number must run right up to the next semicolon, so "12x;" is refused. strtol saturates on
  // overflow, which the range check then catches, and the range fits the 16-bit score.
  if (!end || *end != ';' || score < -32000 || score > 32000) return false;
  long result = std::strtol(end + 1, &end, 10);
  // The best move is not stored, so the line may end straight after the result.
  if (!end || (*end != ';' && *end != '\0') || result < -1 || result > 1) return false;
  s.score = std::int16_t(score);
  s.result = std::int8_t(result);
  out = s;
  return true;
}

void extract_features(const Sample& s, SampleFeatures& out, bool mirror) {
  // XOR with 7 reverses the file and leaves the rank alone: square 4 (e1) becomes 3 (d1).
  const int flip = mirror ? 7 : 0;
  Square kings[2] = {0, 0};
  Piece pcs[32];
  Square sqs[32];
  int n = 0;
  for (Bitboard b = s.occupied; b; b &= b - 1, ++n) {
    // Only the stored square is flipped; the walk itself follows the unflipped bits, since the
    // nibbles are numbered in that order.
    sqs[n] = Square(__builtin_ctzll(b) ^ flip);
    pcs[n] = Piece((s.pieces[n / 2] >> (4 * (n % 2))) & 15);
    // Kings are found in this first pass because every feature index below depends on its
    // perspective's king square, and a king may come after other pieces.
    if (type_of(pcs[n]) == King) kings[color_of(pcs[n])] = sqs[n];
  }
  out.material = 0;
  for (Color c : {White, Black}) {
    ActiveFeatures& f = out.perspective[c];
    // Callers reuse `out` from one sample to the next, so the count must restart here. With at
    // most 32 pieces, two of them kings, it stays within MaxActive.
    f.count = 0;
    for (int i = 0; i < n; ++i)
      if (type_of(pcs[i]) != King) f.halfkp[f.count++] = halfkp_index(c, kings[c], pcs[i], sqs[i]);
  }
  for (int i = 0; i < n; ++i)
    if (type_of(pcs[i]) != King) out.material += PieceValue[MgPhase][pcs[i]];
}

std::string sample_fen(const Sample& s) {
  Piece board[SquareCount];
  std::fill(std::begin(board), std::end(board), NoPiece);
  int n = 0;
  for (Bitboard b = s.occupied; b; b &= b - 1, ++n)
    board[__builtin_ctzll(b)] = Piece((s.pieces[n / 2] >> (4 * (n % 2))) & 15);
  std::string fen = fen_placement(board);
  fen += s.side_to_move == Black ? " b - - " : " w - - ";
  // The record keeps no move number, so 1 is written for it.
  fen += std::to_string(int(s.rule50)) + " 1";
  return fen;
}

bool position_sample(const Position& pos, int score, int result, Sample& out) {
  if (score < -32000 || score > 32000 || result < -1 || result > 1) return false;
  Sample s{};
  s.occupied = pos.pieces();
  int n = 0;
  // Same nibble order as in parse_sample, so both sources give equal bytes for equal placements
  // and remove_duplicates can match them.
  for (Bitboard b = s.occupied; b; b &= b - 1, ++n)
    s.pieces[n / 2] |= std::uint8_t(pos.piece_on(Square(__builtin_ctzll(b))) << (4 * (n % 2)));
  s.side_to_move = std::uint8_t(pos.side_to_move());
  s.rule50 = std::uint8_t(std::clamp(pos.halfmove_clock(), 0, 100));
  s.castling = pos.can_castle(AnyCastling);
  s.score = std::int16_t(score);
  s.result = std::int8_t(result);
  out = s;
  return true;
}

namespace {

// What reading one file came to, reported in file order once all are read.
struct FileReport {
  std::string error;                  // why the file could not be read; empty when it was
  std::uint64_t skipped = 0;          // lines or positions that are not usable ones
  std::vector<std::string> examples;  // the first few of them, by line or byte
};
constexpr std::size_t ReportedExamples = 5;

void note_skipped(FileReport& report, const std::string& path, const std::string& where, const char* why) {
  // The count goes on after the examples stop: with 12 bad lines, 5 are quoted and 12 are counted.
  if (report.skipped++ < ReportedExamples) report.examples.push_back(path + ":" + where + ": " + why);
}

bool read_lines(const std::string& path, std::vector<Sample>& out, std::size_t limit, FileReport& report) {
  games::InputFile in;
  if (!in.open(path)) return report.error = in.error(), false;
  games::LineReader lines(in.stream());
  std::string line;
  Sample s;
  // The limit is tested first, so no further line is read once it is reached; a limit of 0 reads
  // none.
  while (out.size() < limit && lines.next(line)) {
    const char* damage = lines.damage();
    // Damage seen by the reader takes precedence over parsing, and `s` is pushed only when neither
    // complains, so a stale record from an earlier line is never added.
    if (!damage && !parse_sample(line, s))
      damage = lines.unterminated() ? games::LineReader::CutOff : "not a position FEN;score;result;bestmove";
    if (damage) note_skipped(report, path, std::to_string(lines.number()), damage);
    else out.push_back(s);
  }
  if (lines.failed()) return report.error = "a read error", false;
  // Passes on whether the limit was reached, as the input may then not have been read to its end.
  if (!in.close(out.size() >= limit)) return report.error = "the decompressor failed", false;
  return true;
}

// Replays the games of a binary file; a damaged record ends the file with
// an error, since nothing after it can be trusted.
bool read_games(const std::string& path, std::vector<Sample>& out, std::size_t limit, FileReport& report) {
  std::string data;
  if (!games::InputFile::read_all(path, data, &report.error)) return false;
  // Counted first, without replaying, so that the samples fill their room
  // once instead of growing into twice their size.
  std::size_t kept = 0, total = 0;
  // The total only sizes the reservation, so counting can stop as soon as it reaches the limit.
  for (games::GameReader counter(data.data(), data.size()); counter.skip(kept) && total < limit;) total += kept;
  out.reserve(out.size() + std::min(total, limit));
  games::GameReader reader(data.data(), data.size());
  games::Game game;
  const games::KeptVisitor keep = [&](const Position& pos, const games::GameMove& m, int result) {
    Sample s;
    // The outer loop tests the limit only between games, so this stops one long game from running
    // past it.
    if (out.size() >= limit) return;
    if (position_sample(pos, m.score, result, s)) out.push_back(s);
    else note_skipped(report, path, "byte " + std::to_string(reader.position() - data.data()), "a score out of range");
  };
  while (out.size() < limit && !reader.at_end())
    if (!reader.next(game, &keep)) {
      report.error = "at byte " + std::to_string(reader.position() - data.data()) + ": " + reader.error();
      return false;
    }
  return true;
}

bool read_file(const std::string& path, std::vector<Sample>& out, std::size_t limit, FileReport& report) {
  const bool binary = games::has_suffix(path, ".mvg") || games::has_suffix(path, ".mvg.xz");
  return binary ? read_games(path, out, limit, report) : read_lines(path, out, limit, report);
}

}  // namespace

bool load_samples(const std::vector<std::string>& files, std::vector<Sample>& out, int threads,
                  std::size_t limit_per_file, std::uint64_t max_skipped) {
  // One slot per file: threads finish in any order, yet the results are joined in the order of
  // `files`.
  std::vector<std::vector<Sample>> parts(files.size());
  std::vector<FileReport> reports(files.size());
  // Not vector<bool>, whose packed bits share bytes: threads setting neighbouring flags would then
  // race.
  std::vector<char> ok(files.size(), 0);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < std::max(1, threads); ++t)
    pool.emplace_back([&] {
      // The atomic increment hands each index to exactly one thread; a thread ends when it draws
      // one past the last file.
      for (std::size_t i; (i = next++) < files.size();)
        ok[i] = read_file(files[i], parts[i], limit_per_file, reports[i]);
    });
  for (auto& t : pool) t.join();
  std::size_t total = out.size();
  // A bad file does not end the loop, so one run reports the trouble in all files before failing.
  // `out` is still untouched at that point.
  bool sound = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileReport& r = reports[i];
    for (const std::string& example : r.examples) std::fprintf(stderr, "%s\n", example.c_str());
    if (r.skipped)
      std::fprintf(stderr, "%s: %llu unusable lines or positions skipped\n", files[i].c_str(),
                   (unsigned long long)r.skipped);
    if (!ok[i]) {
      std::fprintf(stderr, "cannot read %s: %s\n", files[i].c_str(), r.error.c_str());
      sound = false;
    } else if (r.skipped > max_skipped) {
      // The bound itself is allowed: with 100, a file with 100 skipped entries passes and one with
      // 101 fails.
      std::fprintf(stderr, "%s: more than %llu unusable lines or positions: not a data file, or a damaged one\n",
                   files[i].c_str(), (unsigned long long)max_skipped);
      sound = false;
    } else if (parts[i].empty() && limit_per_file > 0) {
      std::fprintf(stderr, "%s holds no positions\n", files[i].c_str());
      sound = false;
    }
    total += parts[i].size();
  }
  if (!sound) return false;
  // Each part goes as soon as it is copied: with the room reserved up
  // front, the samples are held about once, not twice.
  if (out.empty() && parts.size() == 1) {
    out.swap(parts[0]);
    return true;
  }
  out.reserve(total);
  for (auto& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
    // Swapping with an empty temporary frees the memory at once, where clear() would keep the
    // capacity.
    std::vector<Sample>().swap(part);
  }
  return true;
}

namespace {

// The fields that make two records the same position.
bool same_position(const Sample& a, const Sample& b) {
  // Comparing all 16 bytes works because records start zeroed, so nibbles beyond the last piece
  // are equal too.
  return a.occupied == b.occupied && std::memcmp(a.pieces, b.pieces, sizeof(a.pieces)) == 0 &&
         a.side_to_move == b.side_to_move && a.castling == b.castling;
}

// Mixes just the fields same_position compares. Equal positions must hash alike, or their repeats
// would land in different runs and be missed; a field added to one function needs thought in the
// other.
std::uint64_t position_hash(const Sample& s) {
  std::uint64_t h = s.occupied * 0x9E3779B97F4A7C15ULL;
  std::uint64_t words[2];
  std::memcpy(words, s.pieces, sizeof(words));
  for (std::uint64_t w : words) h = (h ^ (w + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2))) * 0xBF58476D1CE4E5B9ULL;
  h ^= (std::uint64_t(s.side_to_move) << 1 | (s.castling != 0)) * 0x94D049BB133111EBULL;
  return h ^ (h >> 31);
}

}  // namespace

std::size_t remove_duplicates(std::vector<Sample>& samples) {
  // Sorting (hash, index) pairs puts every repeat right after the first
  // record of its position; only equal hashes need the full comparison.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keys(samples.size());
  // The index is the second sort key, so records with equal hashes stay in their original order.
  for (std::size_t i = 0; i < samples.size(); ++i) keys[i] = {position_hash(samples[i]), std::uint32_t(i)};
  std::sort(keys.begin(), keys.end());
  std::vector<char> drop(samples.size(), 0);
  for (std::size_t run = 0; run < keys.size();) {
    std::size_t end = run + 1;
    while (end < keys.size() && keys[end].first == keys[run].first) ++end;
    // Each record is compared with the earlier ones of its run that were kept. If records 3, 8 and
    // 20 share a hash but only 3 and 20 are the same position, 8 stays and 20 is dropped.
    for (std::size_t i = run + 1; i < end; ++i)
      for (std::size_t j = run; j < i; ++j)
        if (!drop[keys[j].second] && same_position(samples[keys[i].second], samples[keys[j].second])) {
          drop[keys[i].second] = 1;
          break;
        }
    run = end;
  }
  // Closes the gaps in place: `kept` never exceeds i, so no record is overwritten before it has
  // been read.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (!drop[i]) samples[kept++] = samples[i];
  const std::size_t dropped = samples.size() - kept;
  samples.resize(kept);
  return dropped;
}

}  // namespace marvolt::trainer
