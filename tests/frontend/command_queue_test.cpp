// The command queue: lines in order, the end of input as "quit", a fatal
// condition waking the waiting command thread, and the lines a search with
// the only thread answers wherever they stand.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "frontend/command_queue.h"

namespace marvolt {
namespace {

std::vector<std::string> drain(CommandQueue& queue) {
  std::vector<std::string> texts;
  for (CommandQueue::Line line; queue.try_next(line);) texts.push_back(line.text);
  return texts;
}

// A "position" queued before "stop" once hid it for good from a search that
// looked only at the queue's front.
TEST(CommandQueue, UrgentLinesAreTakenBehindAnyOthers) {
  CommandQueue queue;
  for (const char* text : {"position startpos moves e2e4", "go depth 3", "d", "stop", "setoption name Hash value 1",
                           "isready", "  ponderhit", "stopper"})
    queue.push(text);
  EXPECT_TRUE(queue.holds("go"));
  EXPECT_FALSE(queue.holds("quit"));
  std::vector<std::string> urgent;
  for (CommandQueue::Line line; queue.take_first_of("stop ponderhit isready", line);) urgent.push_back(line.text);
  EXPECT_EQ(urgent, (std::vector<std::string>{"stop", "isready", "  ponderhit"}));
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"position startpos moves e2e4", "go depth 3", "d",
                                                    "setoption name Hash value 1", "stopper"}));
}

TEST(CommandQueue, EndOfInputIsAQuitOfItsOwn) {
  CommandQueue queue;
  queue.push("isready");
  queue.push("go", false);
  queue.close();
  CommandQueue::Line line;
  ASSERT_TRUE(queue.wait_next(line));
  EXPECT_TRUE(line.complete && line.from_input);
  ASSERT_TRUE(queue.wait_next(line));
  EXPECT_EQ(line.text, "go");
  EXPECT_FALSE(line.complete);
  ASSERT_TRUE(queue.wait_next(line));
  EXPECT_EQ(line.text, "quit");
  EXPECT_FALSE(line.from_input);
}

TEST(CommandQueue, InterruptWakesTheWaitingThread) {
  CommandQueue queue;
  bool got = true;
  std::thread waiter([&] {
    CommandQueue::Line line;
    got = queue.wait_next(line);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  queue.interrupt();
  waiter.join();
  EXPECT_FALSE(got);
  queue.push("isready");
  CommandQueue::Line line;
  EXPECT_FALSE(queue.try_next(line));  // no line is taken after the interrupt
}

}  // namespace
}  // namespace marvolt
