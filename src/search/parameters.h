// The search's tuned numbers, by the step that uses them. Values are in the
// engine's units (an endgame pawn is 208) and depths in plies. Changing any
// of them changes the bench node count.
//
// MARVOLT_TUNABLE(type, Name, value, min, max, c_end) marks a number that
// SPSA may tune (tools/tuner reads these lines): a constant like the others,
// whose value must lie within [min, max]; c_end is the tuner's final
// perturbation. The tuning build (MARVOLT_TUNE) makes it a variable set by
// the UCI spin option of its name (search/tunable.h). Numbers that size
// arrays or are template arguments stay plain constants.
#pragma once

#include <cstdint>

#include "board/types.h"
#include "search/tunable.h"

namespace marvolt::params {

// --- Late-move reductions ---------------------------------------------------
// reduction_table[i] = (ReductionScale + ReductionThreadScale * ln threads)
//                      * ln(i + ReductionLogShare * ln i)
MARVOLT_TUNABLE(int, ReductionScale, 22, 12, 36, 1);
constexpr int ReductionThreadScale = 2;
constexpr double ReductionLogShare = 0.25;
// The product of the depth's and the move number's entries, in 1/1024 plies,
// rounded with this offset; one more ply when not improving beyond the
// threshold.
constexpr int ReductionUnit = 1024;
MARVOLT_TUNABLE(int, ReductionRounding, 509, 0, 1024, 50);
MARVOLT_TUNABLE(int, ReductionNotImprovingThreshold, 894, 400, 1800, 70);
// Reductions start at this depth (and after the first move, the first three
// at the root).
constexpr Depth ReductionMinDepth = 3;
constexpr int ReductionRootMoves = 2;  // further moves searched in full at the root
// A capture is reduced one ply more below this depth after this many moves,
// and once more when even its gain leaves the static value this far per ply
// below alpha.
constexpr Depth ReductionCaptureDepth = 8;
constexpr int ReductionCaptureMoves = 2;
MARVOLT_TUNABLE(int, ReductionCaptureFutility, 213, 100, 430, 16);
// One ply less when the opponent's move came this late in its own list.
constexpr int ReductionOpponentMoveCount = 13;
// At the root, aspiration fail-highs raise it by fail_highs^2 * moves >> shift.
constexpr int ReductionFailHighShift = 9;
// Expected cut nodes are reduced this much more.
constexpr int ReductionCutNode = 2;
// A quiet move's history score (from-to and follow-ups, less the offset)
// lowers it by one ply per divisor; a history that rises from the parent's
// (above / below the two thresholds) takes one ply off, one that falls adds one.
MARVOLT_TUNABLE(int, ReductionHistoryOffset, 5287, 0, 12000, 600);
MARVOLT_TUNABLE(int, ReductionHistoryDivisor, 14884, 7000, 30000, 1150);
constexpr int ReductionHistoryRiseThreshold = -106, ReductionHistoryRiseParent = -104;
constexpr int ReductionHistoryFallParent = -119, ReductionHistoryFallThreshold = -140;

// --- Hash hit rate ----------------------------------------------------------
// A running average of table hits: each node keeps (Window - 1) / Window of
// it and adds HitWeight for a hit; rates below are per HitWeight nodes.
constexpr int HashHitWindow = 4096;
constexpr int HashHitWeight = 1024;
constexpr int HashHitStartRate = 512;  // assumed at the start of a search
// Below the low rate even captures are reduced; above the high rate every
// move one ply less.
constexpr int HashHitLowRate = 427;
constexpr int HashHitHighRate = 509;

// --- History updates --------------------------------------------------------
// The best quiet move gets the next depth's bonus when it beat beta by this.
MARVOLT_TUNABLE(Value, HistoryLargeWinMargin, 126, 60, 250, 10);
// The early-ply history: rewarded for quiet best moves deeper than the first,
// with the bonus of the depth less the offset; for moves into principal
// variations at plies 1 to EarlyPlyMaxPly deeper than the second.
constexpr Depth EarlyPlyBestMoveDepth = 11;
constexpr Depth EarlyPlyBestMoveOffset = 7;
constexpr Depth EarlyPlyPvDepth = 12;
constexpr int EarlyPlyMaxPly = 4;
constexpr Depth EarlyPlyPvOffset = 5;
// The killer's re-search bonus grows by 1/this.
constexpr int KillerBonusShare = 4;

// --- Node entry ---------------------------------------------------------------
// The main thread checks the clock and the node limit every this many nodes.
constexpr int LimitCheckInterval = 1024;
// At and beyond this half-move clock stored values no longer cut.
constexpr int TableCutMaxClock = 90;
// Tablebase results are stored this much deeper than the node.
constexpr Depth TablebaseStoreDepthBonus = 6;
// After a null move the static value is the parent's, negated, plus this.
MARVOLT_TUNABLE(Value, NullMoveTempo, 56, 0, 150, 6);
// Nodes at plies below this are marked while searched, so that the other
// threads reduce them more.
constexpr int SearchMarkMaxPly = 8;

// --- Pruning before the move loop -----------------------------------------
// Razoring at depth 1 when the static value is this far below alpha.
MARVOLT_TUNABLE(Value, RazorMargin, 510, 250, 1000, 38);
// A principal-variation node without a table move this deep is searched
// this much shallower.
constexpr Depth NoTableMoveDepth = 6;
constexpr Depth NoTableMoveReduction = 2;
// Futility: below this depth, a static value this far per ply above beta
// returns at once.
MARVOLT_TUNABLE(Depth, FutilityMaxDepth, 8, 5, 12, 1);
MARVOLT_TUNABLE(Value, FutilityMargin, 223, 110, 450, 17);
// Null move: only after a parent move whose history is at most this, and
// when the static value is above beta less
//   DepthMargin * depth + ImprovingMargin * improving - PvMargin * pv - Margin.
MARVOLT_TUNABLE(int, NullMoveMaxParentHistory, 22976, 11000, 46000, 1750);
MARVOLT_TUNABLE(Value, NullMoveDepthMargin, 30, 15, 60, 2);
MARVOLT_TUNABLE(Value, NullMoveImprovingMargin, 28, 10, 60, 2);
MARVOLT_TUNABLE(Value, NullMovePvMargin, 84, 40, 170, 6);
MARVOLT_TUNABLE(Value, NullMoveMargin, 182, 90, 360, 13);
// Its reduction: (DepthFactor * depth + Base) / Unit, plus one ply per
// EvalDivisor of the static value above beta up to EvalMax.
MARVOLT_TUNABLE(int, NullMoveDepthFactor, 85, 40, 170, 6);
MARVOLT_TUNABLE(int, NullMoveBase, 982, 500, 2000, 75);
constexpr int NullMoveUnit = 256;
MARVOLT_TUNABLE(Value, NullMoveEvalDivisor, 192, 96, 384, 14);
constexpr Depth NullMoveEvalMax = 3;
// A null-move cut at this depth or more (or near a known win) is verified,
// without null moves for this side down to 3/4 of the reduced depth.
constexpr Depth NullMoveVerifyDepth = 13;
constexpr int NullMoveVerifyShare = 3, NullMoveVerifyParts = 4;
// ProbCut: captures that beat beta by this margin (less when improving) in
// a search this much shallower; table entries this much shallower decide
// without a search. At most this many captures, twice more at cut nodes.
MARVOLT_TUNABLE(Value, ProbCutMargin, 176, 90, 350, 13);
MARVOLT_TUNABLE(Value, ProbCutImprovingMargin, 49, 20, 100, 4);
constexpr Depth ProbCutMinDepth = 5;
constexpr Depth ProbCutReduction = 4;
constexpr Depth ProbCutTableDepth = 3;
constexpr int ProbCutMoves = 2;

// --- The move loop: pruning ---------------------------------------------------
// Quiet moves are skipped after (LateMoveBase + depth^2) / (2 - improving) moves.
MARVOLT_TUNABLE(int, LateMoveBase, 3, 1, 6, 1);
// A quiet move with bad follow-up histories is pruned below this reduced
// depth (one more after a good parent move).
constexpr Depth FollowUpPruneDepth = 4;
// Futility for quiet moves: below this reduced depth when the static value
// plus Margin + DepthMargin * depth is at most alpha and the histories sum
// to less than MaxHistory.
constexpr Depth QuietFutilityMaxDepth = 7;
MARVOLT_TUNABLE(Value, QuietFutilityMargin, 283, 140, 560, 21);
MARVOLT_TUNABLE(Value, QuietFutilityDepthMargin, 170, 85, 340, 13);
MARVOLT_TUNABLE(int, QuietFutilityMaxHistory, 27376, 14000, 55000, 2000);
// Static exchange thresholds: quiet moves may lose (Base - d) * d^2 with d
// the reduced depth capped at MaxDepth; captures CaptureSeeMargin per ply.
MARVOLT_TUNABLE(int, QuietSeeBase, 29, 15, 60, 2);
constexpr Depth QuietSeeMaxDepth = 18;
MARVOLT_TUNABLE(Value, CaptureSeeMargin, 221, 110, 440, 16);

// --- The move loop: extensions ------------------------------------------------
// Singular extension of the table move from this depth, when its entry is
// at most TableDepth shallower; the exclusion search's margin is
// (MarginBase + was_pv) * depth / 2.
MARVOLT_TUNABLE(Depth, SingularMinDepth, 7, 4, 10, 1);
constexpr Depth SingularTableDepth = 3;
MARVOLT_TUNABLE(int, SingularMarginBase, 4, 2, 8, 1);
constexpr int SingularPvDepthBonus = 3;  // in half plies
constexpr Depth SingularCutDepthBonus = 3;
// Recaptures of a piece in an ending with at most this much material.
constexpr Value CaptureExtensionMaxMaterial = 2552;
// An irreversible table move past this half-move clock is extended twice.
constexpr int LateClockExtensionClock = 80;
constexpr Depth LateClockExtension = 2;

// --- After the move loop --------------------------------------------------------
// Nodes deeper than this pass the principal-variation mark on.
constexpr Depth PvMarkDepth = 3;
// When every move failed low from this depth (or at a principal-variation
// node), the opponent's last move is rewarded.
constexpr Depth FailLowRewardDepth = 3;

// --- Quiescence ---------------------------------------------------------------
// Captures whose gain cannot bring the stand-pat value plus this to alpha
// are skipped after the first QuiescenceFutilityMoves.
MARVOLT_TUNABLE(Value, QuiescenceFutilityMargin, 145, 70, 290, 11);
constexpr int QuiescenceFutilityMoves = 2;
// Pawn moves to this relative rank or beyond are never futile.
constexpr int QuiescenceAdvancedPawnRank = 5;

// --- Move ordering --------------------------------------------------------------
// A capture is tried among the winning ones when its exchange loses no more
// than this many 1024ths of its ordering score (victim value less attacker);
// the others wait until after the quiet moves.
MARVOLT_TUNABLE(int, WinningCaptureSeeShare, 69, 30, 140, 5);
// Quiet moves are sorted only down to this history score per ply of depth
// below zero; the rest follow in generation order.
MARVOLT_TUNABLE(int, QuietSortLimitPerPly, 3000, 1500, 6000, 225);

// --- Threads: which thread's move is played -------------------------------------
// Each thread votes for its best move with (score - lowest score + this)
// times its finished depth, so that even the lowest-scoring thread counts.
constexpr int ThreadVoteScoreOffset = 14;

// --- Root: aspiration windows and contempt ------------------------------------
// From this depth the window starts this wide around the previous score and
// grows by a quarter plus Growth each time the score falls outside it.
constexpr Depth AspirationMinDepth = 4;
MARVOLT_TUNABLE(Value, AspirationWindow, 17, 8, 34, 1);
constexpr int AspirationGrowthShare = 4;
MARVOLT_TUNABLE(Value, AspirationGrowth, 5, 0, 15, 1);
// Dynamic contempt: ct + (Base - ct / 2) * score / (|score| + Scale).
constexpr int DynamicContemptBase = 105;
constexpr int DynamicContemptScale = 149;
// The main thread reports the current move and aspiration fails only after
// this many milliseconds.
constexpr int InfoDelayMs = 3000;

// --- Root: time decisions at the end of an iteration --------------------------
// falling_eval = (Base + Scale * (previous - best) + Scale * (recent - best))
//                / Divisor, within [Min, Max].
constexpr int FallingEvalBase = 318;
constexpr int FallingEvalScale = 6;
constexpr double FallingEvalDivisor = 825.0;
constexpr double FallingEvalMin = 0.5, FallingEvalMax = 1.5;
// A best move unchanged for more than this many iterations counts as stable.
constexpr int StableBestMoveIterations = 9;
constexpr double StableFactor = 1.92, UnstableFactor = 0.95;
// reduction = (ReductionBase + last stability) / (ReductionScale * stability)
constexpr double TimeReductionBase = 1.47;
constexpr double TimeReductionScale = 2.32;
// Best-move changes per thread raise the time by this factor each.
constexpr int BestMoveChangeWeight = 2;
// With a single legal move at most this many milliseconds.
constexpr double SingleMoveTimeMs = 500.0;
// The next iteration repeats the depth once this share of the time is used.
constexpr double RepeatDepthTimeShare = 0.58;
// The search stops this many milliseconds before the maximum time.
constexpr int MaximumTimeMarginMs = 10;

// --- Reduced strength -----------------------------------------------------------
// The strongest level ("Skill Level" 20) plays at full strength; a weakened
// search looks at least at this many lines.
constexpr int MaxSkillLevel = 20;
constexpr int WeakMultiPv = 4;
// UCI_Elo to a level: ((elo - EloBase) / EloScale) ^ (1 / EloExponent).
constexpr double EloBase = 1346.6, EloScale = 143.4, EloExponent = 0.806;
// A fractional level is rounded up with its fraction's chance, in 1/1024.
constexpr int LevelFractionUnit = 1024;
// The weakened choice: each line is pushed up by
// (weakness * (top - score) + spread * random % weakness) / Divisor,
// weakness = Base - Step * level, spread = the lines' spread up to SpreadMax.
constexpr int WeaknessBase = 120;
constexpr int WeaknessStep = 2;
constexpr int WeakSpreadMax = 126;
constexpr int WeakPushDivisor = 128;

// --- Reported win rates ("UCI_ShowWDL") -------------------------------------
// A logistic model of the score in centipawns (capped at MaxCentipawns)
// whose centre a and width b are cubic polynomials of m = ply / PlyScale,
// the ply capped at MaxPly; coefficients from m^3 down.
constexpr int WinRateMaxPly = 240;
constexpr double WinRatePlyScale = 64.0;
constexpr double WinRateMaxCentipawns = 1000.0;
constexpr double WinRateCentre[4] = {-8.24404295, 64.23892342, -95.73056462, 153.86478679};
constexpr double WinRateWidth[4] = {-3.37154371, 28.44489198, -56.67657741, 72.05858751};

// --- Time manager: the budget of one search ----------------------------------
// Moves to go when the clock gives none (or more): the budget looks this far.
constexpr int MovesToGoHorizon = 50;
// Each move to come, and this many more, costs the move overhead, which may
// take at most 1 / Divisor of the time in sight.
constexpr int OverheadExtraMoves = 2;
constexpr std::int64_t OverheadMaxShareDivisor = 2;
// "Slow Mover" is a percentage.
constexpr std::int64_t SlowMoverUnit = 100;
// Sudden death: optimum share of the time left = Base + sqrt(ply + Offset) *
// PlyScale, at most ClockShare of the clock; the maximum is the optimum times
// min(Cap, ScaleBase + ply / PlyDivisor).
constexpr double OptimumBase = 0.0084;
constexpr double OptimumPlyOffset = 3.0;
constexpr double OptimumPlyScale = 0.0042;
constexpr double OptimumClockShare = 0.2;
constexpr double MaximumScaleCap = 7.0;
constexpr double MaximumScaleBase = 4.0;
constexpr double MaximumScalePlyDivisor = 12.0;
// With moves to go: optimum share = (Base + ply / PlyDivisor) / moves to go,
// at most ClockShare of the clock; the maximum is the optimum times
// min(Cap, Base + PerMove * moves to go).
constexpr double MovesToGoOptimumBase = 0.8;
constexpr double MovesToGoOptimumPlyDivisor = 128.0;
constexpr double MovesToGoClockShare = 0.8;
constexpr double MovesToGoMaximumCap = 6.3;
constexpr double MovesToGoMaximumBase = 1.5;
constexpr double MovesToGoMaximumPerMove = 0.11;
// The maximum never passes this share of the clock, less the overhead.
constexpr double MaximumClockShare = 0.8;
// Pondering allows 1 / Divisor more of the optimum.
constexpr std::int64_t PonderBonusDivisor = 4;

}  // namespace marvolt::params
