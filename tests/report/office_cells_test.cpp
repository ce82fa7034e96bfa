// What a written text becomes in a cell, and which rectangles written cells go out in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "BlockPlan.h"
#include "CallLanes.h"
#include "CallWatchdog.h"
#include "CellBlocks.h"
#include "CellText.h"
#include "DateText.h"
#include "OfficeProcess.h"
#include "SerialWorker.h"

namespace {

// The last field is the decimal separator: with ',' here the table below reads 3,25 as a number,
// and with '.' in American() 3.25 is one.
WorkstationFormats Russian() { return {DateOrder::DMY, '.', true, true, ':', ','}; }
WorkstationFormats American() { return {DateOrder::MDY, '/', true, false, ':', '.'}; }

// One row of the table. number is compared only when kind is not Text, so the 0 in the Text rows
// is a filler and says nothing about what the classifier leaves there.
struct TextCase {
  const char* text;
  CellInput::Kind kind;
  double number;
};

using K = CellInput::Kind;

class RussianCellText : public ::testing::TestWithParam<TextCase> {
 protected:
  // The formats are set through a free function and outlast a test, so they are set again before
  // each row. Otherwise a row's result would depend on which test ran before it.
  void SetUp() override { SetWorkstationFormats(Russian()); }
};

// Both checks are non-fatal, so a row with a wrong kind still reports its number too.
// EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, which lets the "-0" row expect plain 0.
TEST_P(RussianCellText, LandsAsTypedInputWould) {
  const TextCase& c = GetParam();
  const CellInput input = ClassifyCellText(c.text);
  EXPECT_EQ(input.kind, c.kind) << '"' << c.text << '"';
  if (c.kind != K::Text) {
    EXPECT_DOUBLE_EQ(input.number, c.number) << '"' << c.text << '"';
  }
}

// A text becomes a number only if no typed character would be lost that matters. The limit of 15
// digits counts both sides of the separator: 12345678901234,5 has 15 and is a number,
// 123456789012345,6 has 16 and stays text. A leading zero before another digit keeps the text, yet
// 1,50 may become 1.5. Dates must match the short form in full and exist in the calendar:
// 29.02.2024 passes, 29.02.2025 does not. The first accepted day is 01.03.1900, serial 61.
INSTANTIATE_TEST_SUITE_P(
    Table, RussianCellText,
    ::testing::Values(TextCase{"0", K::Number, 0}, TextCase{"7", K::Number, 7}, TextCase{"42", K::Number, 42},
                      TextCase{"-15", K::Number, -15}, TextCase{"-0", K::Number, 0},
                      TextCase{"123456789012345", K::Number, 123456789012345.0},
                      TextCase{"1234567890123456", K::Text, 0},  // 16 digits: a code, not a count
                      TextCase{"007", K::Text, 0}, TextCase{"00", K::Text, 0}, TextCase{"-07", K::Text, 0},
                      TextCase{"+5", K::Text, 0}, TextCase{" 5", K::Text, 0}, TextCase{"5 ", K::Text, 0},
                      TextCase{"1 000", K::Text, 0}, TextCase{"1e5", K::Text, 0}, TextCase{"-", K::Text, 0},
                      TextCase{"3,25", K::Number, 3.25}, TextCase{"-0,5", K::Number, -0.5},
                      TextCase{"0,125", K::Number, 0.125}, TextCase{"1,50", K::Number, 1.5},
                      TextCase{"3.25", K::Text, 0},  // the other separator
                      TextCase{",5", K::Text, 0}, TextCase{"5,", K::Text, 0}, TextCase{"1,2,3", K::Text, 0},
                      TextCase{"01,5", K::Text, 0}, TextCase{"123456789012345,6", K::Text, 0}, TextCase{"12345678901234,5", K::Number, 12345678901234.5},
                      TextCase{"05.01.2026", K::Date, 46027}, TextCase{"29.02.2024", K::Date, 45351},
                      TextCase{"01.03.1900", K::Date, 61}, TextCase{"31.12.1899", K::Text, 0},
                      // the 1900 date system's serials are a day apart before March 1900
                      TextCase{"01.01.1900", K::Text, 0}, TextCase{"28.02.1900", K::Text, 0},
                      TextCase{"29.02.2025", K::Text, 0}, TextCase{"31.04.2026", K::Text, 0},
                      TextCase{"5.1.2026", K::Text, 0},  // not the short date form
                      TextCase{"05.01.26", K::Text, 0}, TextCase{"05/01/2026", K::Text, 0},
                      TextCase{"05.01.2026 ", K::Text, 0}, TextCase{"=1+2", K::Text, 0}, TextCase{"", K::Text, 0},
                      TextCase{"   ", K::Text, 0}, TextCase{"\xC8\xE2\xE0\xED\xEE\xE2", K::Text, 0}));

TEST(AmericanCellText, FollowsTheWorkstationsSeparatorAndDateForm) {
  SetWorkstationFormats(American());
  EXPECT_EQ(ClassifyCellText("3.25").kind, K::Number);
  EXPECT_EQ(ClassifyCellText("3,25").kind, K::Text);
  // The text comes from the formatter and not from a literal, so this is a round trip: what
  // ShortDateText writes under the current formats must be read back as the same day, 5 January
  // 2026, serial 46027.
  const std::string shortDate = ShortDateText(2026, 1, 5);
  const CellInput date = ClassifyCellText(shortDate);
  EXPECT_EQ(date.kind, K::Date) << shortDate;
  EXPECT_DOUBLE_EQ(date.number, 46027);
  EXPECT_EQ(ClassifyCellText("05.01.2026").kind, K::Text);
  // Puts back the formats the other tests here use. The checks above are all EXPECTs, which carry
  // on after a failure; an ASSERT among them would return early and skip this line.
  SetWorkstationFormats(Russian());
}

// Gives a brace list a type, and its parentheses shield the commas inside from the gtest macros,
// which would otherwise split the list into several arguments.
std::vector<CellPosition> Cells(std::initializer_list<CellPosition> cells) { return cells; }

TEST(ExactRects, StackRowsWithTheSameRunAndSplitAtHoles) {
  // Rows 6..8 at B..D, except C7.
  const auto rects = ExactRects(Cells({{6, 2}, {6, 3}, {6, 4}, {7, 2}, {7, 4}, {8, 2}, {8, 3}, {8, 4}}));
  const std::vector<CellRect> expected{{6, 2, 6, 4}, {7, 2, 8, 2}, {7, 4, 7, 4}, {8, 3, 8, 4}};
  // Every cell exactly once, and nothing else.
  long long area = 0;
  // The area closes the proof. The loop below shows that each of the 8 written cells lies in
  // exactly one rectangle; with a total area of 8 as well, no room is left for an overlap or for a
  // cell that was not written.
  for (const CellRect& r : rects) area += r.Area();
  EXPECT_EQ(area, 8);
  for (const CellPosition p : Cells({{6, 2}, {6, 3}, {6, 4}, {7, 2}, {7, 4}, {8, 2}, {8, 3}, {8, 4}})) {
    int holders = 0;
    for (const CellRect& r : rects) holders += r.Contains(p);
    EXPECT_EQ(holders, 1) << p.row << "," << p.column;
  }
  EXPECT_FALSE(std::any_of(rects.begin(), rects.end(), [](const CellRect& r) { return r.Contains({7, 3}); }));
}

// 1000 rows of 20 columns, each with the same run 2..21, must collapse into a single rectangle.
// Without stacking there would be 1000 of them, one for each row.
TEST(ExactRects, DenseRowsMakeOneRectangle) {
  std::vector<CellPosition> cells;
  for (int row = 6; row < 1006; ++row)
    for (int column = 2; column <= 21; ++column) cells.push_back({row, column});
  EXPECT_EQ(ExactRects(cells), (std::vector<CellRect>{{6, 2, 1005, 21}}));
}

// Row 3 stands alone because rows 4 and 5 have no cells. Rows 6 to 10 are consecutive, but the cap
// of 3 cuts them into 6..8 and 9..10. A band's columns span the leftmost to the rightmost cell of
// its rows, so the second band reaches from 2 to 5.
TEST(BoundingBands, ConsecutiveRowsShareABandCappedInHeight) {
  const auto bands = BoundingBands(Cells({{3, 2}, {6, 2}, {6, 5}, {7, 3}, {8, 2}, {9, 2}, {10, 4}}), 3);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].rect, (CellRect{3, 2, 3, 2}));
  EXPECT_EQ(bands[1].rect, (CellRect{6, 2, 8, 5}));
  // The rectangle has 3 rows by 4 columns, 12 cells, of which 4 are written: (6,2), (6,5), (7,3)
  // and (8,2).
  EXPECT_EQ(bands[1].Holes(), 12 - 4);
  EXPECT_EQ(bands[2].rect, (CellRect{9, 2, 10, 4}));
  EXPECT_EQ(bands[2].cells.size(), 2u);
}

TEST(HolesOf, TheUnwrittenCellsOfTheBandsRectangle) {
  const auto bands = BoundingBands(Cells({{6, 2}, {6, 4}, {7, 2}, {7, 3}, {7, 4}, {8, 3}}), 10);
  ASSERT_EQ(bands.size(), 1u);
  // The band is 3 by 3 with 6 cells written, which leaves 3 holes. Vectors compare element by
  // element, so the order, by row and then by column, is part of what is checked.
  EXPECT_EQ(HolesOf(bands[0]), Cells({{6, 3}, {8, 2}, {8, 4}}));
}

TEST(SheetOccupancy, KnowsTheContentItStartedWithAndWhatWasWrittenSince) {
  SheetOccupancy occupancy({{1, 2, 1, 2}, {5, 2, 5, 21}});  // a title and the headings
  EXPECT_TRUE(occupancy.MayHoldContent(CellPosition{5, 7}));
  // An overlap is enough: the rectangle spans rows 4 to 6, and only its row 5 meets the headings,
  // at columns 2 and 3.
  EXPECT_TRUE(occupancy.MayHoldContent(CellRect{4, 1, 6, 3}));
  EXPECT_FALSE(occupancy.MayHoldContent(CellRect{6, 2, 2005, 21}));
  EXPECT_FALSE(occupancy.MayHoldContent(CellPosition{3, 2}));
  occupancy.MarkWritten({6, 2, 2005, 21});
  occupancy.MarkWritten({2006, 2, 4005, 21});
  EXPECT_TRUE(occupancy.MayHoldContent(CellPosition{3000, 21}));
  EXPECT_FALSE(occupancy.MayHoldContent(CellRect{4006, 2, 6005, 21})) << "the next rows down are fresh";
  // Column 22 lies just right of the written columns 2..21, so marking must not widen the area
  // sideways.
  EXPECT_FALSE(occupancy.MayHoldContent(CellPosition{100, 22}));
}

// Checks one direction only, the one that protects data. Merged areas may cover cells that were
// not written, which costs no more than a needless check, but a written cell reported as blank
// could be overwritten unnoticed.
TEST(SheetOccupancy, ManyScatteredWritesStayCoveredWhenMerged) {
  SheetOccupancy occupancy;
  std::vector<CellPosition> written;
  for (int i = 0; i < 200; ++i) {
    // Evaluated left to right as ((i * 37) % 500) * 3. Since 37 and 500 share no factor, the 200
    // rows are all different, and the factor 3 keeps them from being adjacent. For i = 14 this
    // gives 518 % 500 = 18, so row 64, column 2.
    const CellPosition p{10 + (i * 37) % 500 * 3, 2 + i % 7};
    occupancy.MarkWritten({p.row, p.column, p.row, p.column});
    written.push_back(p);
  }
  for (const CellPosition& p : written) EXPECT_TRUE(occupancy.MayHoldContent(p)) << p.row << "," << p.column;
}

struct PlanCase {
  const char* name;
  std::vector<CellRect> content;  // what the sheet may hold
  std::vector<CellPosition> cells;
  BandPlan::Way way;
  std::vector<CellPosition> holesToCheck;
};

// Both ends of the row and column ranges are included. The cells come out row by row, left to
// right, leaving out those listed in without.
std::vector<CellPosition> RowsOf(int top, int bottom, int left, int right, std::initializer_list<CellPosition> without) {
  std::vector<CellPosition> cells;
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column)
      if (std::find(without.begin(), without.end(), CellPosition{row, column}) == without.end())
        cells.push_back({row, column});
  return cells;
}

// Writing a band whole also touches its holes, so only holes matter here: content under a written
// cell is replaced anyway. When a hole may hold something, just the holes in doubt are listed,
// such as (7,5) but not the blank (8,5). The last case is decided by size even on an empty sheet:
// 4 cells in a rectangle of 2 by 29 leave 54 holes, so the cells go out exactly.
TEST(PlanBand, ABandGoesWholeUnlessAHoleMayHoldSomething) {
  using W = BandPlan::Way;
  const std::vector<CellRect> headings{{5, 2, 5, 21}};
  const PlanCase cases[] = {
      {"full rows", headings, RowsOf(6, 9, 2, 21, {}), W::Whole, {}},
      {"holes over blank cells", headings, RowsOf(6, 9, 2, 21, {{7, 13}, {9, 13}}), W::Whole, {}},
      {"full rows over content", {{7, 5, 7, 5}}, RowsOf(6, 9, 2, 21, {}), W::Whole, {}},
      {"a hole over content", {{7, 5, 7, 5}}, RowsOf(6, 9, 2, 21, {{7, 5}, {8, 5}}), W::WholeUnlessHolesHoldContent,
       {{7, 5}}},
      {"holes in rows written before", {{6, 2, 7, 21}}, RowsOf(6, 9, 2, 21, {{7, 5}, {8, 5}}),
       W::WholeUnlessHolesHoldContent, {{7, 5}}},
      {"content beside the holes only", {{8, 5, 8, 5}}, RowsOf(6, 9, 2, 21, {{7, 5}}), W::Whole, {}},
      {"more holes than cells", {}, Cells({{6, 2}, {6, 30}, {7, 2}, {7, 30}}), W::Exact, {}},
  };
  for (const PlanCase& c : cases) {
    // The cap of 1000 rows is far above the 4 rows a case uses at most, so each case stays in one
    // band and bands[0] is all of it.
    const auto bands = BoundingBands(c.cells, 1000);
    ASSERT_EQ(bands.size(), 1u) << c.name;
    const BandPlan plan = PlanBand(bands[0], SheetOccupancy(c.content));
    EXPECT_EQ(plan.way, c.way) << c.name;
    EXPECT_EQ(plan.holesToCheck, c.holesToCheck) << c.name;
  }
}

TEST(SerialWorker, RunsJobsOneAfterAnotherInTheirOrder) {
  // Needs no lock, because the jobs never overlap and the vector is read only after Wait. It is
  // declared before the worker so that it is destroyed after it.
  std::vector<int> done;
  SerialWorker worker;
  for (int i = 0; i < 50; ++i) worker.Submit([&done, i] { done.push_back(i); });
  EXPECT_EQ(worker.Wait(), nullptr);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(done, expected);
}

TEST(SerialWorker, GivesTheFirstErrorOnceAndRunsTheJobsAfterIt) {
  SerialWorker worker;
  bool later = false;
  worker.Submit([] { throw std::runtime_error("first"); });
  worker.Submit([] { throw std::runtime_error("second"); });
  worker.Submit([&] { later = true; });
  const std::exception_ptr error = worker.Wait();
  // Must be fatal: rethrowing a null exception_ptr is undefined behaviour.
  ASSERT_NE(error, nullptr);
  try {
    std::rethrow_exception(error);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_TRUE(later);
  // The first Wait handed the error over, so a second one reports nothing, neither the same error
  // again nor the "second" one.
  EXPECT_EQ(worker.Wait(), nullptr);
}

TEST(RunInLanes, RunsEveryCallOnceWithSeveralAtOnce) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{100}}) {
    for (const int lanes : {1, 3, 8}) {
      // Atomic because calls in different lanes may run at the same time. The counts cover no
      // calls at all and fewer calls than lanes, such as 2 calls in 8 lanes.
      std::vector<std::atomic<int>> runs(count);
      RunInLanes(count, lanes, [&](std::size_t i) { ++runs[i]; });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << count << " calls, " << lanes << " lanes, call " << i;
    }
  }
  // The first call waits for the second to start: it can only when both run at once.
  std::atomic<bool> secondStarted{false}, sawSecond{false};
  RunInLanes(2, 2, [&](std::size_t i) {
    if (i == 1) {
      secondStarted = true;
      return;
    }
    // If the calls ran one after another, call 0 would wait for a call that cannot start. The
    // deadline turns that into a failed check after 10 seconds instead of a hang.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!secondStarted && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    sawSecond = secondStarted.load();
  });
  EXPECT_TRUE(sawSecond);
}

TEST(RunInLanes, AFailedCallStopsTheRestAndItsErrorComesAfterTheRunningOnesEnd) {
  std::atomic<int> running{0}, started{0}, endedAfterTheFailure{0};
  std::atomic<bool> failed{false};
  try {
    RunInLanes(1000, 3, [&](std::size_t i) {
      ++started;
      ++running;
      if (i == 5) {
        failed = true;
        // The throw skips the decrement at the end of the lambda, so the failing call has to count
        // itself out here, or running could not come back to 0.
        --running;
        throw std::runtime_error("call 5");
      }
      // Stretches each call so that 1000 calls in 3 lanes take long enough for the failure at call
      // 5 to stop the rest well before the end.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (failed) ++endedAfterTheFailure;
      --running;
    });
    FAIL() << "the failed call's error must come back";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "call 5");
  }
  EXPECT_EQ(running, 0);       // nothing runs on after the return
  EXPECT_LT(started, 1000);    // the calls after the failure did not start
  EXPECT_LE(endedAfterTheFailure, 2);  // at most the other lanes' calls in flight then
}

TEST(SerialWorker, TheCallerGoesOnWhileAJobRunsAndTheEndWaitsForIt) {
  std::atomic<bool> release{false}, finished{false};
  {
    SerialWorker worker;
    // The job spins until release is set. Were it run inside Submit, the caller would never get
    // past this line.
    worker.Submit([&] {
      while (!release) std::this_thread::yield();
      finished = true;
    });
    EXPECT_TRUE(worker.Busy());
    EXPECT_FALSE(finished);
    // Has to come before the closing brace: the worker's destructor waits for the job, and the job
    // waits for this flag. The flags live outside the block so that they outlast the worker and
    // can be read after it.
    release = true;
  }
  EXPECT_TRUE(finished);
}

}  // namespace

namespace {

using namespace std::chrono_literals;

TEST(CallWatchdog, ActsOnceOnTheFirstCallPastItsLimitAndNamesIt) {
  // Atomic because the action runs on another thread while this one sleeps.
  std::atomic<int> acted{0};
  CallWatchdog watchdog([&] { ++acted; });
  {
    const CallWatchdog::Scope quick(watchdog, "quick", 50ms);
  }
  // Sleeps past the 50 ms limit of a scope that has already closed, which shows that leaving the
  // scope withdraws the call.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(acted, 0) << "a call that ended in time is not acted on";
  EXPECT_FALSE(watchdog.Expired());
  {
    // The call with the longer limit starts first, so the watchdog must go by the nearest deadline
    // and not by the order of starting.
    const CallWatchdog::Scope slow(watchdog, "slow", 2s);
    const CallWatchdog::Scope hung(watchdog, "hung", 30ms);
    // Polls for about a second at most, 200 times 5 ms, and leaves as soon as the action has run.
    // That stays below the 2 s limit of "slow", so "hung" is the one expected to expire.
    for (int i = 0; i < 200 && acted == 0; ++i) std::this_thread::sleep_for(5ms);
  }
  {
    // This call overruns its limit as well, but the action has been spent: the count stays at 1
    // and the record keeps naming "hung".
    const CallWatchdog::Scope later(watchdog, "later", 1ms);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(acted, 1);
  ASSERT_TRUE(watchdog.Expired());
  EXPECT_EQ(watchdog.Expired()->what, "hung");
  EXPECT_EQ(watchdog.Expired()->limit, 30ms);
}

}  // namespace

namespace {

// Flags each cell by looking it up in the two lists. A position listed there but absent from cells
// has no effect.
std::vector<CellToPlan> ToPlan(const std::vector<CellPosition>& cells, const std::vector<CellPosition>& emptyTexts = {},
                               const std::vector<CellPosition>& dates = {}) {
  std::vector<CellToPlan> plan;
  for (const CellPosition& p : cells)
    plan.push_back({p, std::find(emptyTexts.begin(), emptyTexts.end(), p) != emptyTexts.end(),
                    std::find(dates.begin(), dates.end(), p) != dates.end()});
  return plan;
}

TEST(PlanBlocks, AFlushGoesInBandsAndClearsOnlyWhereTheSheetMayHoldSomething) {
  SheetOccupancy occupancy({{5, 2, 5, 21}, {7, 4, 7, 4}});  // headings, and one template cell in the data area
  const std::vector<CellPosition> cells = RowsOf(6, 9, 2, 4, {});
  // Rows 6 to 9 with at most two rows a band give 6..7 and 8..9. Of the two empty texts only (7,4)
  // lies over possible content and needs a clear; (8,4) is blank already and is left out.
  const BlockPlan plan = PlanBlocks(ToPlan(cells, {{7, 4}, {8, 4}}, {{6, 2}, {9, 2}}), occupancy, 2);
  ASSERT_EQ(plan.bands.size(), 2u) << "at most two rows a band";
  EXPECT_EQ(plan.bands[0].whole, (std::vector<CellRect>{{6, 2, 7, 4}}));
  EXPECT_EQ(plan.bands[1].whole, (std::vector<CellRect>{{8, 2, 9, 4}}));
  EXPECT_TRUE(plan.bands[0].exact.empty()) << "full rows have no holes";
  EXPECT_EQ(plan.clears, (std::vector<CellPosition>{{7, 4}})) << "the empty text over the template's cell";
  EXPECT_EQ(plan.dates, (std::vector<CellPosition>{{6, 2}, {9, 2}}));

  // The next flush over the same rows: its holes may hold what the first one wrote.
  const BlockPlan again = PlanBlocks(ToPlan(RowsOf(6, 7, 2, 4, {{6, 3}})), occupancy, 2);
  ASSERT_EQ(again.bands.size(), 1u);
  EXPECT_EQ(again.bands[0].holesToCheck, (std::vector<CellPosition>{{6, 3}}));
  EXPECT_EQ(again.bands[0].whole, (std::vector<CellRect>{{6, 2, 7, 4}}));
  // Both forms are planned, the whole rectangle for when the hole proves blank and the exact
  // pieces for when it does not. The pieces hold the 5 written cells: two single ones around the
  // hole, and row 7 as one run.
  EXPECT_EQ(again.bands[0].exact, (std::vector<CellRect>{{6, 2, 6, 2}, {6, 4, 6, 4}, {7, 2, 7, 4}}));
}

}  // namespace

namespace {

// The program's locale, set for one case and put back after it.
class LocaleEnvironment {
 public:
  // A null argument unsets its variable. All three values are saved before the first is changed.
  LocaleEnvironment(const char* all, const char* messages, const char* lang) {
    for (const char* name : Names()) {
      const char* value = std::getenv(name);
      // Copied into a string because a pointer from getenv may not survive a later setenv. An
      // unset variable is kept apart from an empty one, so that it is unset again afterwards.
      saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    Set("LC_ALL", all);
    Set("LC_MESSAGES", messages);
    Set("LANG", lang);
  }
  ~LocaleEnvironment() {
    for (std::size_t i = 0; i < Names().size(); ++i) Set(Names()[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
  // The single list gives the constructor and the destructor the same order, which ties saved_[i]
  // to Names()[i].
  static const std::vector<const char*>& Names() {
    static const std::vector<const char*> names{"LC_ALL", "LC_MESSAGES", "LANG"};
    return names;
  }
  static void Set(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  std::vector<std::optional<std::string>> saved_;
};

// LC_ALL goes before LC_MESSAGES, and that before LANG. The first one set decides even if it names
// no language: C.UTF-8 with a Russian LANG gives the default. The full locale is tried before the
// bare language, so pt_BR finds pt-BR, while pt_PT has no folder of its own and falls back to pt.
TEST(OfficeInterfaceLanguage, ThePacksLanguageForTheProgramsLocaleElseTheOfficesDefault) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path program = fs::temp_directory_path() / ("lpu-office-packs-" + std::to_string(getpid()));
  for (const char* pack : {"common", "ru", "pt", "pt-BR"}) fs::create_directories(program / "resource" / pack);
  struct Case {
    const char *all, *messages, *lang, *expected;
  };
  const Case cases[] = {
      {"ru_RU.UTF-8", nullptr, nullptr, "ru"},
      {nullptr, nullptr, "ru_RU.UTF-8", "ru"},
      {"ru_RU.CP1251", nullptr, nullptr, "ru"},
      {nullptr, "ru_RU.UTF-8", "en_US.UTF-8", "ru"},  // the messages' locale decides the language
      {"pt_BR.UTF-8", nullptr, nullptr, "pt-BR"},
      {"pt_PT.UTF-8", nullptr, nullptr, "pt"},
      {"de_DE.UTF-8", nullptr, nullptr, ""},  // no pack: the office's default
      {"en_US.UTF-8", nullptr, nullptr, ""},
      {"C.UTF-8", nullptr, "ru_RU.UTF-8", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Lives for one turn of the loop, so the variables are restored before the next case saves and
    // sets them.
    const LocaleEnvironment environment(c.all, c.messages, c.lang);
    EXPECT_EQ(OfficeInterfaceLanguage(program), c.expected)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
  }
  fs::remove_all(program);
}

}  // namespace
