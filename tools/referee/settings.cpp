/*
 * Turns the command line into the Settings a match runs from. parse_arguments goes through the
 * arguments once and stores most values as it meets them; what depends on several flags waits
 * until the loop is over, so the flags may come in any order: forbidden combinations, file
 * conflicts, the engines' options and names, and last the openings. The helpers read numbers
 * strictly, find the program behind an engine's command and compare files. Errors travel as text,
 * an empty one meaning success; after an error the Settings may be half filled.
 */
#include "referee/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <ostream>
#include <sstream>
#include <string_view>
#include <utility>

#include "board/chess960.h"
#include "board/position.h"

namespace marvolt::referee {

namespace {

// Moves from the standard start, for a referee run without an openings file.
const char* const BuiltinOpenings[] = {
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6", "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5", "e2e4 e7e5 g1f3 g8f6 f3e5 d7d6",
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4", "e2e4 c7c5 g1f3 b8c6 d2d4 c5d4", "e2e4 c7c5 b1c3 b8c6 g2g3 g7g6",
    "e2e4 e7e6 d2d4 d7d5 b1c3 f8b4", "e2e4 e7e6 d2d4 d7d5 e4e5 c7c5", "e2e4 c7c6 d2d4 d7d5 e4e5 c8f5",
    "e2e4 c7c6 d2d4 d7d5 b1c3 d5e4", "e2e4 d7d6 d2d4 g8f6 b1c3 g7g6", "e2e4 d7d5 e4d5 d8d5 b1c3 d5a5",
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6", "d2d4 d7d5 c2c4 c7c6 g1f3 g8f6", "d2d4 d7d5 c2c4 d5c4 g1f3 g8f6",
    "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7", "d2d4 g8f6 c2c4 e7e6 b1c3 f8b4", "d2d4 g8f6 c2c4 e7e6 g1f3 b7b6",
    "d2d4 g8f6 c2c4 c7c5 d4d5 e7e6", "d2d4 f7f5 g2g3 g8f6 f1g2 g7g6", "d2d4 g8f6 g1f3 e7e6 c1g5 h7h6",
    "c2c4 e7e5 b1c3 g8f6 g1f3 b8c6", "c2c4 c7c5 g1f3 g8f6 b1c3 b8c6", "c2c4 g8f6 b1c3 e7e6 e2e4 d7d5",
    "g1f3 d7d5 g2g3 g8f6 f1g2 c7c6", "g1f3 g8f6 c2c4 b7b6 g2g3 c8b7", "e2e4 g7g6 d2d4 f8g7 b1c3 d7d6",
    "e2e4 b8c6 d2d4 d7d5 b1c3 d5e4", "d2d4 e7e6 c2c4 f8b4 c1d2 d8e7", "b2b3 e7e5 c1b2 b8c6 e2e3 g8f6",
    "e2e4 e7e5 f2f4 e5f4 g1f3 g7g5", "e2e4 e7e5 b1c3 g8f6 f2f4 d7d5", "d2d4 d7d5 c1f4 g8f6 e2e3 c7c5",
    "e2e4 c7c5 c2c3 g8f6 e4e5 f6d5", "e2e4 g8f6 e4e5 f6d5 d2d4 d7d6", "f2f4 d7d5 g1f3 g8f6 e2e3 g7g6",
    "d2d4 g8f6 c2c4 c7c5 d4d5 b7b5", "e2e4 e7e5 g1f3 d7d6 d2d4 g8f6", "c2c4 e7e6 b1c3 d7d5 d2d4 c7c5",
    "e2e4 c7c5 g1f3 e7e6 d2d4 c5d4",
};

// The whole text as an integer from `least` to `most`; false if it is not one.
bool read_integer(const std::string& text, long long least, long long most, long long& out) {
  // from_chars skips no spaces and takes no plus sign, and the test against the end refuses "12x".
  // The range is checked last, so out may hold a value even when the answer is false.
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, out);
  return error == std::errc() && stop == end && out >= least && out <= most;
}

// The whole text as a finite number of at least 0; false if it is not one.
bool read_seconds(const std::string& text, double& out) {
  // strtod alone is too lenient: it skips leading spaces and accepts "inf" and "nan", hence the
  // extra tests. The test for an empty text comes first because text[0] is read later.
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(out) && out >= 0 &&
         !std::isspace(static_cast<unsigned char>(text[0]));
}

// A flag that takes an integer: its range and where it goes.
struct IntegerFlag {
  const char* name;
  long long least, most;
  const char* meaning;  // for the message
  // A plain function pointer, which a lambda without captures converts to, so the table can be
  // constexpr.
  void (*set)(Settings&, long long);
};

// As the upper bound of a flag it lets the setter cast to int without loss. A flag stored in an
// int needs a limit no higher than this.
constexpr long long IntMax = std::numeric_limits<int>::max();
constexpr IntegerFlag IntegerFlags[] = {
    {"--games", 1, IntMax, "a number of games", [](Settings& s, long long v) { s.games = int(v); }},
    {"--skip", 0, IntMax, "a number of games", [](Settings& s, long long v) { s.skip = int(v); }},
    {"--concurrency", 1, 1024, "a number of game threads", [](Settings& s, long long v) { s.concurrency = int(v); }},
    {"--nodes", 0, std::numeric_limits<long long>::max(), "a number of nodes (0: the clocks)",
     [](Settings& s, long long v) { s.nodes = v; }},
    {"--max-plies", 1, IntMax, "a number of plies", [](Settings& s, long long v) { s.max_plies = int(v); }},
    {"--hang-grace", 0, IntMax, "milliseconds", [](Settings& s, long long v) { s.hang_grace_ms = int(v); }},
    {"--time-margin", 0, IntMax, "milliseconds", [](Settings& s, long long v) { s.time_margin_ms = int(v); }},
    {"--referee-nice", -20, 19, "a nice value", [](Settings& s, long long v) { s.referee_nice = int(v); }},
    {"--progress", 1, IntMax, "a number of games", [](Settings& s, long long v) { s.progress_every = int(v); }},
};

// Null for a key that is not in the table; parse_arguments then tries its remaining flags.
const IntegerFlag* integer_flag(const std::string& key) {
  for (const IntegerFlag& flag : IntegerFlags)
    if (key == flag.name) return &flag;
  return nullptr;
}

// The program the shell runs for an engine's command (game.cpp starts it
// with "sh -c exec COMMAND"): the first word, its quotes and backslashes
// taken as the shell takes them, found through PATH unless it holds a
// slash. Empty when there is no such program.
std::string engine_program(const std::string& command) {
  std::string word;
  char quote = 0;
  // For an empty or blank command this is npos, the loop does not run and the result is empty.
  std::size_t i = command.find_first_not_of(" \t\n");
  for (; i < command.size(); ++i) {
    const char c = command[i];
    const bool escapes = c == '\\' && i + 1 < command.size() && quote != '\'' &&
                         (!quote || std::string_view("\"\\$`").find(command[i + 1]) != std::string_view::npos);
    if (escapes) word += command[++i];
    else if (quote) {
      // A closing quote does not end the word: "a b"/c is the one word a b/c.
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == ' ' || c == '\t' || c == '\n') break;
    else if (c == '\'' || c == '"') quote = c;
    else word += c;
  }
  // A word with a slash is returned as it stands, without a look at whether the file exists.
  if (word.empty() || word.find('/') != std::string::npos) return word;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0;;) {
    // The min turns "no further colon" into the end of the list, which marks the last folder.
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    // An empty entry in PATH means the current directory: "/usr/bin::/bin" tries /usr/bin, then
    // ".", then /bin.
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + word;
    struct stat st {};
    // Folders and files that may not be executed are passed over, and the search goes on.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == folders.size()) return "";
    start = end + 1;
  }
}

// Whether two paths name one file: the same device and inode when both
// exist, else the same path once made absolute and normal.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool a_exists = ::stat(a.c_str(), &sa) == 0, b_exists = ::stat(b.c_str(), &sb) == 0;
  // Device and inode see through links and different spellings of a path. If only one of the two
  // exists, they cannot be the same file.
  if (a_exists || b_exists) return a_exists && b_exists && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code error;
  // Reached when neither file exists yet, as with two new outputs: "games.pgn" and "./games.pgn"
  // come out equal here. The error code keeps the filesystem calls from throwing on a path they
  // cannot resolve.
  const auto normal = [&error](const std::string& p) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(p, error), error);
  };
  return normal(a) == normal(b);
}

// What is wrong with the files the run would write: an output that exists
// and is no regular file (a pipe would hold the match until a reader came,
// a device cannot be cut back to its last whole game), or one that is
// another output, the openings or an engine's program; an empty text if
// nothing is.
std::string file_conflict(const Settings& s, const std::string& openings_file) {
  const std::pair<std::string, std::string> outputs[] = {
      {"--pgn", s.pgn_path}, {"--log", s.log_path}, {"--summary-json", s.summary_path}};
  const std::pair<std::string, std::string> inputs[] = {
      {"--openings", openings_file},
      {"the program of --first", engine_program(s.engines[0].command)},
      {"the program of --second", engine_program(s.engines[1].command)}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    const auto& [flag, path] = outputs[i];
    // An empty path means the flag was not given.
    if (path.empty()) continue;
    struct stat st {};
    // A path that does not exist yet passes, since the run may create it.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      std::string kind = "a device or socket";
      if (S_ISDIR(st.st_mode)) kind = "a folder";
      if (S_ISFIFO(st.st_mode)) kind = "a pipe";
      return flag + " " + path + ": " + kind + ", not a regular file (the referee writes only regular files)";
    }
    // Starting at i + 1 compares each pair of outputs once.
    for (std::size_t j = i + 1; j < std::size(outputs); ++j)
      if (!outputs[j].second.empty() && same_file(path, outputs[j].second))
        return flag + " and " + outputs[j].first + " name the same file, " + path;
    // An input is empty when there is no openings file or no program was found for the command;
    // there is nothing to compare then.
    for (const auto& [what, input] : inputs)
      if (!input.empty() && same_file(path, input)) return flag + " " + path + " is " + what;
  }
  return "";
}

}  // namespace

void print_usage(std::ostream& os) {
  os << "usage: referee --first CMD --second CMD [--games N] [--tc BASE+INC] [--concurrency K]\n"
        "  [--nodes N] [--sprt ELO0 ELO1 [ALPHA BETA]] [--skip N]\n"
        "  [--openings FILE] [--seed N] [--ponder] [--chess960] [--option|--first-option|--second-option N=V]\n"
        "  [--pgn FILE] [--log FILE] [--summary-json FILE] [--max-plies N] [--hang-grace MS] [--time-margin MS]\n"
        "  [--referee-nice N] [--first-name NAME] [--second-name NAME] [--first-side white]\n"
        "  [--progress N] [--debug-hangs] [--verbose]\n"
        "(the comment at the top of tools/referee/referee.cpp explains each flag)\n";
}

// Returns an empty text when the settings are ready, else the message to show. A flag given twice
// keeps its last value, except that the option flags add up.
std::string parse_arguments(const std::vector<std::string>& arguments, Settings& s) {
  const int argc = int(arguments.size());
  // Kept aside until the loop is over: reading the openings depends on --chess960, which may come
  // later on the command line.
  std::string openings_file;
  // Both record that a flag was given, which its value cannot tell: --seed 0 shuffles, while no
  // --seed keeps the order.
  bool seeded = false, games_given = false;
  std::uint64_t seed = 0;
  std::vector<std::string> both_options;
  // The flags that take no value.
  const std::pair<const char*, bool*> switches[] = {{"--ponder", &s.ponder},
                                                    {"--chess960", &s.chess960},
                                                    {"--debug-hangs", &s.debug_hangs},
                                                    {"--verbose", &s.verbose}};
  for (int i = 0; i < argc; ++i) {
    const std::string& key = arguments[i];
    if (auto flag =
            std::find_if(std::begin(switches), std::end(switches), [&](const auto& f) { return key == f.first; });
        flag != std::end(switches)) {
      *flag->second = true;
      continue;
    }
    // The switches are dealt with above, so what is left needs a value; this check also keeps
    // arguments[++i] below in range.
    if (i + 1 >= argc) return "missing value for " + key;
    if (key == "--sprt") {
      // ELO0 ELO1, then ALPHA BETA only if both follow as numbers.
      auto number = [&](int at, double& v) {
        // Callers may ask past the last argument. The whole argument must be a number, so "-5"
        // counts as one and "--games" does not.
        if (at >= argc) return false;
        char* end = nullptr;
        const char* text = arguments[at].c_str();
        v = std::strtod(text, &end);
        return end != text && !*end && std::isfinite(v);
      };
      if (!number(i + 1, s.sprt.elo0) || !number(i + 2, s.sprt.elo1)) return "--sprt needs ELO0 ELO1 [ALPHA BETA]";
      // Moves i to ELO1, so that i + 1 and i + 2 below are the places of ALPHA and BETA. The
      // loop's own ++i then steps past the last value used.
      i += 2;
      // Read into locals so that the defaults change only when both are there. In "--sprt 0 5
      // --games 400" the third argument is no number, the error rates stay as they were and
      // --games is read as the next flag.
      double alpha, beta;
      if (number(i + 1, alpha) && number(i + 2, beta)) {
        s.sprt.alpha = alpha;
        s.sprt.beta = beta;
        i += 2;
      }
      if (!(s.sprt.elo0 < s.sprt.elo1) || !(s.sprt.alpha > 0 && s.sprt.alpha < 0.5) ||
          !(s.sprt.beta > 0 && s.sprt.beta < 0.5))
        return "--sprt needs ELO0 < ELO1 and error rates between 0 and 0.5";
      s.sprt_on = true;
      continue;
    }
    const std::string& value = arguments[++i];
    if (key == "--first") s.engines[0].command = value;
    else if (key == "--second") s.engines[1].command = value;
    else if (key == "--first-name") s.engines[0].name = value;
    else if (key == "--second-name") s.engines[1].name = value;
    else if (key == "--first-option") s.engines[0].options.push_back(value);
    else if (key == "--second-option") s.engines[1].options.push_back(value);
    else if (key == "--option") both_options.push_back(value);
    else if (const IntegerFlag* flag = integer_flag(key)) {
      long long v = 0;
      if (!read_integer(value, flag->least, flag->most, v))
        return key + " needs " + flag->meaning + " from " + std::to_string(flag->least) + " to " +
               std::to_string(flag->most) + ", not \"" + value + "\"";
      flag->set(s, v);
      // Lets --sprt raise the number of games only when the user has not chosen one.
      games_given |= key == "--games";
    } else if (key == "--pgn") s.pgn_path = value;
    else if (key == "--log") s.log_path = value;
    else if (key == "--summary-json") s.summary_path = value;
    else if (key == "--openings") openings_file = value;
    else if (key == "--seed") {
      seeded = true;
      // An unsigned target makes from_chars refuse a minus sign, and the test on stop refuses
      // trailing characters.
      const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
      if (error != std::errc() || stop != value.data() + value.size())
        return "--seed needs a number from 0 to " + std::to_string(std::numeric_limits<std::uint64_t>::max()) +
               ", not \"" + value + "\"";
    } else if (key == "--first-side") {
      if (value != "white") return "--first-side takes only \"white\", not \"" + value + "\"";
      s.first_always_white = true;
    } else if (key == "--tc") {
      // Without a plus this is npos, and substr(0, npos) is the whole value: "10" is a base with
      // no increment. "10+0.1" gives 10000 and 100 milliseconds.
      const std::size_t plus = value.find('+');
      double base = 0, increment = 0;
      if (!read_seconds(value.substr(0, plus), base) || base <= 0 ||
          (plus != std::string::npos && !read_seconds(value.substr(plus + 1), increment)))
        return "--tc needs BASE or BASE+INC in seconds, BASE above 0, not \"" + value + "\"";
      s.base_ms = 1000 * base;
      s.increment_ms = 1000 * increment;
    } else {
      return "unknown argument " + key;
    }
  }
  if (s.engines[0].command.empty() || s.engines[1].command.empty()) {
    // Errors are returned as text, so the usage is written to a string here. It already ends with
    // a newline, and main adds none.
    std::ostringstream usage;
    print_usage(usage);
    return usage.str();
  }
  // Done after the loop, so --ponder has no effect with a node limit wherever it stands.
  if (s.nodes > 0) s.ponder = false;
  if (s.sprt_on && s.first_always_white) return "--sprt counts game pairs, which --first-side white does not play";
  // Game 2k and game 2k+1 share opening k, so --skip 3 would begin with the second game of opening
  // 1 and leave half a pair. With --first-side white an opening has a single game, and any number
  // will do.
  if (s.skip % 2 && !s.first_always_white) return "--skip must be even: the games of an opening are played as a pair";
  if (s.sprt_on && !games_given) s.games = 1000000;
  // Needs the final paths and commands, and comes before the openings file is read.
  if (std::string conflict = file_conflict(s, openings_file); !conflict.empty()) return conflict;
  for (EngineSpec& e : s.engines) {
    // The shared options go in front, so an engine's own options follow them. This must come
    // before the default name is built, which lists both kinds.
    e.options.insert(e.options.begin(), both_options.begin(), both_options.end());
    if (e.name.empty()) {
      e.name = e.command;
      // Comparing addresses finds the first option even if a later one has the same text. The
      // command build/marvolt with Threads=4 and Ponder=true is named "build/marvolt (Threads=4,
      // Ponder=true)".
      for (const std::string& o : e.options) e.name += (&o == &e.options.front() ? " (" : ", ") + o;
      if (!e.options.empty()) e.name += ")";
    }
  }
  std::string error;
  if (!openings_file.empty()) {
    if (!load_openings(openings_file, s.chess960, s.openings, error)) return error;
  } else if (s.chess960) {
    // Numbers start at 0, and the label carries the same number as the position.
    for (int n = 0; n < Chess960StartCount; ++n)
      s.openings.push_back({chess960_fen(n), {}, "Chess960 #" + std::to_string(n)});
  } else {
    for (const char* line : BuiltinOpenings) {
      Opening o;
      // The prefix gives a built-in line the form of a line in an openings file, so one parser
      // serves both. Chess960 is off in this branch, hence the false.
      parse_opening(std::string("moves ") + line, false, o, error);
      s.openings.push_back(o);
    }
  }
  // Comes last so that it works on the complete list, whichever of the three sources filled it.
  if (seeded) shuffle_openings(s.openings, seed);
  return "";
}

}  // namespace marvolt::referee
