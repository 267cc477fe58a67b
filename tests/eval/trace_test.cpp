// The "eval" text: its layout, the values it prints and the in-check case.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "eval/trace.h"
#include "eval_support.h"

namespace marvolt {
namespace {

// getline drops the newline and adds no element for a newline that ends the text, so a blank line
// in the middle gives "" while the final one adds nothing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Evaluates on the one thread that all these tests share, so whatever a test leaves in it, such as
// a contempt value, is there for the next call.
std::string trace_text(const char* fen) {
  test::TestPosition t(fen);
  return evaluation_trace(t.pos, test::eval_thread(), false);
}

TEST(EvaluationTrace, StartPositionLayout) {
  std::string text = trace_text(Position::StartFen);
  std::vector<std::string> lines = lines_of(text);
  // An ASSERT, because the fixed indices below would read past the vector if the layout were
  // shorter.
  ASSERT_EQ(lines.size(), 23u) << text;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "     Term    |    White    |    Black    |    Total   ");
  EXPECT_EQ(lines[2], "             |   MG    EG  |   MG    EG  |   MG    EG ");
  EXPECT_EQ(lines[3], " ------------+-------------+-------------+------------");
  EXPECT_EQ(lines[4], "    Material |  ----  ---- |  ----  ---- |  0.00  0.00");
  EXPECT_EQ(lines[5], "   Imbalance |  ----  ---- |  ----  ---- |  0.00  0.00");
  const char* labels[] = {"       Pawns | ", "     Knights | ", "     Bishops | ", "       Rooks | ",
                          "      Queens | ", "    Mobility | ", " King safety | ", "     Threats | ",
                          "      Passed | ", "       Space | "};
  for (int i = 0; i < 10; ++i) {
    // Column arithmetic: the label takes 0 to 14 and White's two numbers 15 to 25. After " | "
    // come Black's at 29 to 39, and the total starts at 40 with its own separator.
    EXPECT_EQ(lines[6 + i].substr(0, 15), labels[i]);
    // Both colours alike, so every total is zero.
    EXPECT_EQ(lines[6 + i].substr(15, 11), lines[6 + i].substr(29, 11)) << lines[6 + i];
    EXPECT_EQ(lines[6 + i].substr(40), " |  0.00  0.00") << lines[6 + i];
  }
  EXPECT_EQ(lines[7], "     Knights | -0.02 -0.19 | -0.02 -0.19 |  0.00  0.00");
  EXPECT_EQ(lines[16], "    Winnable |  ----  ---- |  ----  ---- |  0.00  0.00");
  EXPECT_EQ(lines[17], " ------------+-------------+-------------+------------");
  EXPECT_EQ(lines[18], "       Total |  ----  ---- |  ----  ---- |  0.00  0.00");
  EXPECT_EQ(lines[19], "");
  EXPECT_EQ(lines[20], "Classical evaluation: 0.13 (white side)");
  EXPECT_EQ(lines[21], "");
  EXPECT_EQ(lines[22], "Final evaluation:     0.13 (white side)");
  EXPECT_EQ(text.find("NNUE"), std::string::npos);
}

TEST(EvaluationTrace, BlackToMoveSeenFromWhite) {
  std::string text = trace_text("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  // The board is the start position's, with only the side to move changed, so 0.13 turns into
  // -0.13. The newlines on both sides pin the whole line.
  EXPECT_NE(text.find("\nClassical evaluation: -0.13 (white side)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nFinal evaluation:     -0.13 (white side)\n"), std::string::npos) << text;
}

TEST(EvaluationTrace, InCheck) {
  // The queen on h4 checks the king on e1 through g3 and f2. The text is compared whole: no table,
  // and no newline at the end.
  EXPECT_EQ(trace_text("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"),
            "\nFinal evaluation: none (in check)");
}

// A specialised evaluator replaces every term: only zeros and dashes, and the
// evaluator's own value (1276 + 45 + 100 + 10000 = 11421, 54.91 pawns).
TEST(EvaluationTrace, SpecialisedEvaluator) {
  std::string text = trace_text("8/8/4k3/8/4K3/8/8/7R w - - 0 1");
  std::vector<std::string> lines = lines_of(text);
  ASSERT_GE(lines.size(), 23u);
  for (int i = 4; i <= 18; ++i) {
    // Row 17 is the separator, whose '+' signs the character check would reject. The other rows
    // are cut at column 15 because letters would fail too.
    if (i == 17) continue;
    std::string values = lines[i].substr(15);
    for (char c : values) EXPECT_TRUE(c == ' ' || c == '|' || c == '-' || c == '.' || c == '0') << lines[i];
  }
  EXPECT_EQ(lines[20], "Classical evaluation: 54.91 (white side)");
  EXPECT_EQ(lines[22], "Final evaluation:     54.91 (white side)");
}

TEST(EvaluationTrace, ContemptIsCleared) {
  // Planted on the thread that trace_text evaluates with; the trace has to reset it and still
  // print the plain start position value.
  test::eval_thread().contempt = make_phase_score(500, 500);
  std::string text = trace_text(Position::StartFen);
  EXPECT_EQ(test::eval_thread().contempt, ZeroScore);
  EXPECT_NE(text.find("Final evaluation:     0.13 (white side)"), std::string::npos);
}

}  // namespace
}  // namespace marvolt
