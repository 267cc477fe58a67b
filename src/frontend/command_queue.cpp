/*
 * Passes command lines from the threads that add them to the one that takes them, with mutex_
 * guarding the deque and both flags. push, close and interrupt change that state and then wake the
 * waiters; the taking methods go through take_front or find_first_of under the same lock.
 */
#include "frontend/command_queue.h"

#include <algorithm>
#include <sstream>

namespace marvolt {

std::string command_word(const std::string& line) {
  std::istringstream is(line);
  std::string word;
  is >> word;
  return word;
}

void CommandQueue::push(std::string line, bool complete) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back({std::move(line), complete, true});
  }
  filled_.notify_all();
}

void CommandQueue::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  filled_.notify_all();
}

void CommandQueue::interrupt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  filled_.notify_all();
}

// Caller holds mutex_.
bool CommandQueue::take_front(Line& line) {
  if (!lines_.empty()) {
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
  }
  if (!closed_) return false;
  // Reached only with an empty queue, so lines pushed before close come out first; each further
  // call yields "quit" again.
  line = {"quit", true, false};
  return true;
}

bool CommandQueue::wait_next(Line& line) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a push or close that came earlier is not missed.
  filled_.wait(lock, [this] { return interrupted_ || closed_ || !lines_.empty(); });
  return !interrupted_ && take_front(line);
}

bool CommandQueue::try_next(Line& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !interrupted_ && take_front(line);
}

std::deque<CommandQueue::Line>::iterator CommandQueue::find_first_of(const std::string& words) {
  const std::string padded = " " + words + " ";
  return std::find_if(lines_.begin(), lines_.end(), [&padded](const Line& l) {
    const std::string word = command_word(l.text);
    // The blanks on both sides make only whole words match: "go" is not found in "gone stop".
    return !word.empty() && padded.find(" " + word + " ") != std::string::npos;
  });
}

bool CommandQueue::take_first_of(const std::string& words, Line& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = find_first_of(words);
  if (it == lines_.end()) return false;
  line = std::move(*it);
  lines_.erase(it);
  return true;
}

bool CommandQueue::holds(const std::string& word) {
  std::lock_guard<std::mutex> lock(mutex_);
  return find_first_of(word) != lines_.end();
}

}  // namespace marvolt
