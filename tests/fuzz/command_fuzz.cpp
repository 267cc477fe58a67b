// libFuzzer target for the command loop: every input is a list of command
// lines run on a fresh session. Only commands that are cheap and touch no
// files are passed on, and perft is limited to depth 2.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/psqt.h"
#include "frontend/options.h"
#include "frontend/uci.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

bool worth_running(const marvolt::Position& pos, const std::string& line) {
  std::istringstream is(line);
  std::string token;
  is >> token;
  if (token == "position" || token == "d" || token == "flip" || token == "isready") return true;
  if (token == "setoption") {
    // The debug log would write files; every other option only stores its value.
    std::string rest;
    std::getline(is, rest);
    for (char& c : rest) c = char(std::tolower(static_cast<unsigned char>(c)));
    return rest.find("debug") == std::string::npos;
  }
  if (token == "go") {
    bool ponder = false;
    return marvolt::parse_go_limits(pos, is, ponder).perft_depth <= 2;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static NullBuffer null_buffer;
  std::cout.rdbuf(&null_buffer);
  marvolt::init_piece_square_tables();
  marvolt::init_bitboards();
  marvolt::init_hash_keys();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  marvolt::uci_options = marvolt::OptionRegistry();
  marvolt::register_options(marvolt::uci_options);
  marvolt::CommandSession session;
  std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string line; std::getline(input, line);)
    if (worth_running(session.position, line)) marvolt::execute_command(session, line);
  return 0;
}
