// The engine's command queue: lines from standard input (a reader thread)
// or from JavaScript (the WebAssembly build) wait here for the command
// thread, which also wakes up when a search thread records a fatal condition.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace marvolt {

class CommandQueue {
 public:
  // One line without its line end; `complete` is false for a last line
  // that had none.
  struct Line {
    std::string text;
    bool complete = true;
    bool from_input = true;  // false for the "quit" that stands for the end of input
  };

  void push(std::string line, bool complete = true);
  // The end of input: the command thread gets "quit" once every line is taken.
  void close();
  // Wakes the command thread for good: it takes no more lines.
  void interrupt();

  // Waits for the next line; false once interrupted (lines then stay queued).
  bool wait_next(Line& line);
  // The first queued line, without waiting; false when there is none.
  bool try_next(Line& line);
  // The first queued line whose command word is one of `words` (blank
  // separated), wherever it stands; the lines before it stay in order.
  bool take_first_of(const std::string& words, Line& line);
  // A queued line has this command word.
  bool holds(const std::string& word);

 private:
  bool take_front(Line& line);
  // Caller holds mutex_.
  std::deque<Line>::iterator find_first_of(const std::string& words);

  std::mutex mutex_;
  std::condition_variable filled_;
  std::deque<Line> lines_;
  bool closed_ = false;
  bool interrupted_ = false;
};

// The command word of a line: its first word.
std::string command_word(const std::string& line);

}  // namespace marvolt
