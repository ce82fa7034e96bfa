#include "LibreOfficeBook.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertyState.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XDocumentProperties.hpp>
#include <com/sun/star/document/XDocumentPropertiesSupplier.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellHoriJustify.hpp>
#include <com/sun/star/table/CellOrientation.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/NumberFormatter.hpp>
#include <com/sun/star/util/DateTime.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include "BlockPlan.h"
#include "CallLanes.h"
#include "CallWatchdog.h"
#include "CellBlocks.h"
#include "CellText.h"
#include "DateText.h"
#include "DocumentReader.h"
#include "Encoding.h"
#include "OfficeSession.h"
#include "Say.h"
#include "SerialWorker.h"
#include "SheetCharts.h"

namespace fs = std::filesystem;

namespace office {

namespace {

// Cells; about 8000 report rows. The office takes bigger blocks faster: the 100,000-stay report's
// fill took 11.2-11.8 s in blocks of 40,000 cells, 10.3-10.7 s in blocks of 160,000.
constexpr std::size_t FlushThreshold = 160000;
// While the office has nothing to write, smaller blocks go as soon as this many are collected,
// so that it starts early and keeps up; whether it is idle is asked every so many cells.
constexpr std::size_t IdleBlockCells = 2048;
constexpr std::size_t IdleCheckEvery = 512;
constexpr int BandRows = 2000;
// Block writes in flight at once. The office writes one at a time, but reads the next one's
// cells off the connection meanwhile: the 100,000-stay report's writes took 10.5-11.9 s one
// at a time, 9.2-9.5 s two at a time, 8.2-8.7 s three at a time.
constexpr int CallLanes = 3;
constexpr int MaxRow = 1048576;
constexpr int MaxColumn = 1024;

std::atomic<bool> plainTextColumnsAsText{true};

// Upper case for the comparison of words: ASCII, Latin-1 and Cyrillic letters (the texts come
// from Windows-1251); anything else stays as it is.
sal_Unicode Folded(sal_Unicode c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) || (c >= 0x0430 && c <= 0x044F))
    return static_cast<sal_Unicode>(c - 0x20);
  if (c >= 0x0450 && c <= 0x045F) return static_cast<sal_Unicode>(c - 0x50);
  return c;
}

bool IsBlank(sal_Unicode c) { return c <= ' ' || c == 0x00A0 || c == 0x2007 || c == 0x202F; }

// Where a text begins and ends without the blanks around it.
std::pair<sal_Int32, sal_Int32> TrimmedBounds(const OUString& text) {
  sal_Int32 begin = 0, end = text.getLength();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return {begin, end};
}

std::u16string FoldedWord(const OUString& text) {
  const auto [begin, end] = TrimmedBounds(text);
  std::u16string word;
  word.reserve(static_cast<std::size_t>(end - begin));
  for (sal_Int32 i = begin; i < end; ++i) word += static_cast<char16_t>(Folded(text[i]));
  return word;
}

// Texts the office could read as a value when it takes them as typed input, and so gives
// their cell the Text format: a number, date, time, percent or fraction holds a digit, a
// formula starts with "=" (a sign or an apostrophe first are counted too), and a truth value
// is a word of the format's language. Every other text lands as it is.
class ValueLikeTexts {
 public:
  // The truth words, and the languages they are those of.
  ValueLikeTexts(const std::vector<OUString>& words, std::vector<OUString> languages) : languages_(std::move(languages)) {
    for (const OUString& word : words) words_.push_back(FoldedWord(word));
  }
  bool MayReadAsValue(const OUString& text) const {
    const sal_Int32 length = text.getLength();
    if (length > 1 && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '\'')) return true;
    for (sal_Int32 i = 0; i < length; ++i)
      if (text[i] >= '0' && text[i] <= '9') return true;
    const auto [begin, end] = TrimmedBounds(text);
    if (end - begin > 32) return false;  // longer than any truth word
    return std::find(words_.begin(), words_.end(), FoldedWord(text)) != words_.end();
  }
  bool KnowsLanguage(const OUString& language) const {
    return std::find(languages_.begin(), languages_.end(), language) != languages_.end();
  }

 private:
  std::vector<std::u16string> words_;
  std::vector<OUString> languages_;
};

// The truth words of English and Russian, and of the office's own language for a workbook's
// formats (asked of the office: a truth value's format shows them).
std::shared_ptr<const ValueLikeTexts> ReadValueLikeTexts(const Reference<css::sheet::XSpreadsheetDocument>& document,
                                                         const Reference<uno::XComponentContext>& context) {
  std::vector<OUString> words{OUString("TRUE"), OUString("FALSE"), FromUtf8("ИСТИНА"), FromUtf8("ЛОЖЬ")};
  std::vector<OUString> languages{"en", "ru"};
  if (!context.is()) return std::make_shared<const ValueLikeTexts>(words, std::move(languages));
  try {
    const Reference<css::util::XNumberFormatsSupplier> supplier(document, UNO_QUERY_THROW);
    const Reference<css::util::XNumberFormatter2> formatter = css::util::NumberFormatter::create(context);
    formatter->attachNumberFormatsSupplier(supplier);
    const Reference<css::util::XNumberFormats> formats = supplier->getNumberFormats();
    const sal_Int32 key = Reference<css::util::XNumberFormatTypes>(formats, UNO_QUERY_THROW)
                              ->getStandardFormat(css::util::NumberFormat::LOGICAL, css::lang::Locale());
    css::lang::Locale locale;
    formats->getByKey(key)->getPropertyValue("Locale") >>= locale;
    words.push_back(formatter->convertNumberToString(key, 1.0));
    words.push_back(formatter->convertNumberToString(key, 0.0));
    languages.push_back(locale.Language);
  } catch (const uno::Exception&) {
    // Without the office's own words, only formats of English and Russian take the Text format
    // (an office that is gone fails the next call).
  }
  return std::make_shared<const ValueLikeTexts>(words, std::move(languages));
}

// Day numbers, the date format and the formats' languages of one workbook, read from it once.
struct WorkbookNumbers {
  std::optional<double> dateOffset;
  std::optional<sal_Int32> dateFormatKey;
  std::optional<sal_Int32> textFormatKey;
  std::shared_ptr<const ValueLikeTexts> valueLike;  // set before the first block
  std::map<sal_Int32, bool> knownLanguageOfKey;     // the writer's
};

// A sheet that cells have gone to: its references and where it may hold content already.
struct SheetState {
  OUString name;
  Reference<css::sheet::XSpreadsheet> sheet;
  sal_Int16 index = 0;
  SheetOccupancy occupancy;
};

// The references a workbook holds; the session drops them when the instance ends.
struct DocumentRefs final : SessionDocument {
  Reference<css::sheet::XSpreadsheetDocument> document;
  Reference<css::sheet::XSpreadsheet> sheet;  // where writes land
  SheetState* current = nullptr;              // the state of that sheet, once known
  std::vector<std::unique_ptr<SheetState>> sheets;
  WorkbookNumbers numbers;
  // The workbook's sheets by name, read once; and the sheet to make active once the cells
  // on their way are written.
  std::vector<std::pair<OUString, Reference<css::sheet::XSpreadsheet>>> knownSheets;
  Reference<css::sheet::XSpreadsheet> activation;
  // Block writes run here, one at a time, each with references of its own. Declared last:
  // it ends (waiting for a running block) before the states a block uses.
  SerialWorker writer;
  void Clear() override {
    writer.Wait();  // a block that is still being written goes first; its error no longer matters
    current = nullptr;
    activation.clear();
    knownSheets.clear();
    sheets.clear();
    sheet.clear();
    document.clear();
  }
};

struct PendingCell {
  CellInput::Kind kind = CellInput::Kind::Text;
  double number = 0;
  OUString text;
};

css::util::DateTime UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  css::util::DateTime time;
  time.Year = static_cast<sal_Int16>(utc.tm_year + 1900);
  time.Month = static_cast<sal_uInt16>(utc.tm_mon + 1);
  time.Day = static_cast<sal_uInt16>(utc.tm_mday);
  time.Hours = static_cast<sal_uInt16>(utc.tm_hour);
  time.Minutes = static_cast<sal_uInt16>(utc.tm_min);
  time.Seconds = static_cast<sal_uInt16>(utc.tm_sec);
  time.IsUTC = true;
  return time;
}

PendingCell Classified(const CellValue& value) {
  if (const long long* integer = std::get_if<long long>(&value))
    return {CellInput::Kind::Number, static_cast<double>(*integer), {}};
  if (const CellDate* date = std::get_if<CellDate>(&value)) {
    // Before 01.03.1900 a stored .xlsx would read a day apart: the day goes as its text.
    const CellInput input = ClassifyCellDate(date->day);
    if (input.kind == CellInput::Kind::Text) return {input.kind, 0, FromCp1251(EarlyDateText(date->day))};
    return {input.kind, input.number, {}};
  }
  const std::string& text = std::get<std::string>(value);
  const CellInput input = ClassifyCellText(text);
  if (input.kind != CellInput::Kind::Text) return {input.kind, input.number, {}};
  return {input.kind, 0, FromCp1251(ExceedsCellLimit(text) ? CutToCellLimit(text) : text)};
}

bool IsEmptyText(const PendingCell& cell) { return cell.kind == CellInput::Kind::Text && cell.text.isEmpty(); }

// Cells collected for the sheet, by row, each row's cells by column. Rows come mostly in
// order and their cells from left to right, so a write is mostly an append.
class PendingRows {
 public:
  using Row = std::vector<std::pair<int, PendingCell>>;  // by column

  void Put(const CellPosition& p, PendingCell cell) {
    Row& row = !rows_.empty() && rows_.rbegin()->first == p.row ? rows_.rbegin()->second : rows_[p.row];
    if (row.empty() || row.back().first < p.column) {
      row.emplace_back(p.column, std::move(cell));
      ++count_;
      return;
    }
    const auto at = std::lower_bound(row.begin(), row.end(), p.column,
                                     [](const auto& entry, int column) { return entry.first < column; });
    if (at != row.end() && at->first == p.column) {
      at->second = std::move(cell);  // the last write wins
    } else {
      row.emplace(at, p.column, std::move(cell));
      ++count_;
    }
  }

  std::size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }

  // Takes out the rows above the given one.
  PendingRows TakeBefore(int row) {
    PendingRows taken;
    const auto end = rows_.lower_bound(row);
    while (rows_.begin() != end) {
      auto node = rows_.extract(rows_.begin());
      count_ -= node.mapped().size();
      taken.count_ += node.mapped().size();
      taken.rows_.insert(taken.rows_.end(), std::move(node));
    }
    return taken;
  }

  const Row* RowAt(int row) const {
    const auto found = rows_.find(row);
    return found == rows_.end() ? nullptr : &found->second;
  }

  template <class F>
  void ForEach(F&& f) const {
    for (const auto& [row, cells] : rows_)
      for (const auto& [column, cell] : cells) f(CellPosition{row, column}, cell);
  }

 private:
  std::map<int, Row> rows_;
  std::size_t count_ = 0;
};


css::lang::Locale FormatCodeLocale() {
  css::lang::Locale locale;
  locale.Language = "en";
  locale.Country = "US";
  return locale;
}

Reference<css::table::XCellRange> RangeOf(const Reference<css::sheet::XSpreadsheet>& sheet, const CellRect& r) {
  return sheet->getCellRangeByPosition(r.left - 1, r.top - 1, r.right - 1, r.bottom - 1);
}

constexpr sal_Int16 ContentFlags = css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                                   css::sheet::CellFlags::STRING | css::sheet::CellFlags::ANNOTATION |
                                   css::sheet::CellFlags::FORMULA;

std::vector<CellRect> RectsOf(const uno::Sequence<css::table::CellRangeAddress>& addresses) {
  std::vector<CellRect> rects;
  rects.reserve(static_cast<std::size_t>(addresses.getLength()));
  for (const css::table::CellRangeAddress& a : addresses)
    rects.push_back({a.StartRow + 1, a.StartColumn + 1, a.EndRow + 1, a.EndColumn + 1});
  return rects;
}

using CellArray = uno::Sequence<uno::Sequence<uno::Any>>;

struct PlannedRect {
  CellRect rect;
  CellArray values;
  std::vector<CellRect> plainTextColumns;  // see PlainTextColumns
};

// A band ready to go: as one block (whole), as the rectangles of its written cells (exact),
// or whole unless the sheet shows something at the holes to check, then exact.
struct PlannedBand {
  std::vector<PlannedRect> whole, exact;
  std::vector<CellPosition> holesToCheck;
};

// One flush of cells, with the values already in the office's form.
struct BlockJob {
  std::vector<PlannedBand> bands;
  std::vector<CellPosition> clears;  // empty texts over cells that may hold something
  std::vector<CellPosition> dates;
};

// Day numbers count from 30.12.1899; a workbook may count from another day.
double ReadDateOffset(const Reference<css::sheet::XSpreadsheetDocument>& document) {
  const Reference<css::util::XNumberFormatsSupplier> supplier(document, UNO_QUERY_THROW);
  css::util::Date nullDate;
  supplier->getNumberFormatSettings()->getPropertyValue("NullDate") >>= nullDate;
  const TDate start = EncodeDate(nullDate.Year, nullDate.Month, nullDate.Day);
  return start == 0 ? 0.0 : static_cast<double>(start - EncodeDate(1899, 12, 30));
}

double NumberOf(const PendingCell& cell, double dateOffset) {
  return cell.kind == CellInput::Kind::Date ? cell.number - dateOffset : cell.number;
}

uno::Any ValueOf(const PendingCell& cell, double dateOffset) {
  if (cell.kind == CellInput::Kind::Text) return uno::Any(cell.text);  // taken as text, never as a formula or a number
  return uno::Any(NumberOf(cell, dateOffset));
}

CellArray ValuesOf(const CellRect& rect, const PendingRows& cells, double dateOffset) {
  // A hole: written empty. The block write empties its whole range, so holes go in a block
  // only where the sheet holds nothing (see PlanBand).
  const uno::Any blank(OUString{});
  CellArray rows(rect.Rows());
  uno::Sequence<uno::Any>* out = rows.getArray();
  for (int r = rect.top; r <= rect.bottom; ++r, ++out) {
    *out = uno::Sequence<uno::Any>(rect.Columns());
    uno::Any* values = out->getArray();
    std::fill(values, values + rect.Columns(), blank);
    const PendingRows::Row* row = cells.RowAt(r);
    if (!row) continue;
    auto cell = std::lower_bound(row->begin(), row->end(), rect.left,
                                 [](const auto& entry, int column) { return entry.first < column; });
    for (; cell != row->end() && cell->first <= rect.right; ++cell)
      values[cell->first - rect.left] = ValueOf(cell->second, dateOffset);
  }
  return rows;
}

// The columns of a rectangle that hold a text and no text the office could read as a value,
// over the rectangle's rows, neighbouring columns together.
std::vector<CellRect> PlainTextColumns(const CellRect& rect, const PendingRows& cells, const ValueLikeTexts* valueLike) {
  if (!valueLike || !plainTextColumnsAsText) return {};
  const auto width = static_cast<std::size_t>(rect.Columns());
  std::vector<char> hasText(width, 0), valueLikeText(width, 0);
  for (int r = rect.top; r <= rect.bottom; ++r) {
    const PendingRows::Row* row = cells.RowAt(r);
    if (!row) continue;
    auto cell = std::lower_bound(row->begin(), row->end(), rect.left,
                                 [](const auto& entry, int column) { return entry.first < column; });
    for (; cell != row->end() && cell->first <= rect.right; ++cell) {
      const PendingCell& pending = cell->second;
      const auto i = static_cast<std::size_t>(cell->first - rect.left);
      if (pending.kind != CellInput::Kind::Text || pending.text.isEmpty() || valueLikeText[i]) continue;
      hasText[i] = 1;
      if (valueLike->MayReadAsValue(pending.text)) valueLikeText[i] = 1;
    }
  }
  std::vector<CellRect> columns;
  for (std::size_t i = 0; i < width; ++i) {
    if (!hasText[i] || valueLikeText[i]) continue;
    const int column = rect.left + static_cast<int>(i);
    if (!columns.empty() && columns.back().right == column - 1) {
      columns.back().right = column;
    } else {
      columns.push_back({rect.top, column, rect.bottom, column});
    }
  }
  return columns;
}

// One flush as the office takes it: the plan, with each rectangle's values.
BlockJob JobOf(const PendingRows& cells, SheetOccupancy& occupancy, double dateOffset, const ValueLikeTexts* valueLike) {
  std::vector<CellToPlan> toPlan;
  toPlan.reserve(cells.Size());
  cells.ForEach([&](const CellPosition& position, const PendingCell& cell) {
    toPlan.push_back({position, IsEmptyText(cell), cell.kind == CellInput::Kind::Date});
  });
  BlockPlan plan = PlanBlocks(toPlan, occupancy, BandRows);
  BlockJob job;
  job.clears = std::move(plan.clears);
  job.dates = std::move(plan.dates);
  for (BandRects& band : plan.bands) {
    PlannedBand planned;
    for (const CellRect& rect : band.whole)
      planned.whole.push_back({rect, ValuesOf(rect, cells, dateOffset), PlainTextColumns(rect, cells, valueLike)});
    for (const CellRect& rect : band.exact)
      planned.exact.push_back({rect, ValuesOf(rect, cells, dateOffset), PlainTextColumns(rect, cells, valueLike)});
    planned.holesToCheck = std::move(band.holesToCheck);
    job.bands.push_back(std::move(planned));
  }
  return job;
}

// The office's side of writing to one sheet of one workbook. Holds references of its own,
// so that a block can be written on the writer's thread whatever the workbook's references
// do meanwhile.
class SheetTarget {
 public:
  SheetTarget(Reference<css::sheet::XSpreadsheetDocument> document, const SheetState& state, WorkbookNumbers& numbers)
      : document_(std::move(document)), sheet_(state.sheet), index_(state.index), numbers_(numbers) {}

  void Write(const BlockJob& job) {
    std::vector<const PlannedRect*> rects;
    std::vector<CellRect> plainTextColumns;
    for (const PlannedBand& band : job.bands) {
      const bool whole = !band.whole.empty() && (band.holesToCheck.empty() || !HoldContent(band.holesToCheck));
      for (const PlannedRect& planned : whole ? band.whole : band.exact) {
        rects.push_back(&planned);
        plainTextColumns.insert(plainTextColumns.end(), planned.plainTextColumns.begin(), planned.plainTextColumns.end());
      }
    }
    PlainTextsAsText asText(*this, plainTextColumns);
    // The rectangles of one block never overlap (a row is in one band, a band's rectangles
    // are apart), so the order in which they land changes nothing.
    RunInLanes(rects.size(), CallLanes, [&](std::size_t i) {
      const Reference<css::sheet::XCellRangeData> data(RangeOf(sheet_, rects[i]->rect), UNO_QUERY_THROW);
      data->setDataArray(rects[i]->values);
    });
    asText.Restore();
    ClearCells(job.clears);
    FormatDates(job.dates, RowHeights::KeepWhereTheyCannotChange);
  }

  void WriteOne(const CellPosition& position, const PendingCell& cell, double dateOffset) {
    const Reference<css::table::XCell> target = sheet_->getCellByPosition(position.column - 1, position.row - 1);
    if (cell.kind == CellInput::Kind::Text) {
      Reference<css::text::XTextRange>(target, UNO_QUERY_THROW)->setString(cell.text);
      return;
    }
    target->setValue(NumberOf(cell, dateOffset));
    if (cell.kind == CellInput::Kind::Date) FormatDates({position}, RowHeights::Adjust);
  }

 private:
  sal_Int32 DateFormatKey() {
    if (!numbers_.dateFormatKey) {
      const Reference<css::util::XNumberFormatsSupplier> supplier(document_, UNO_QUERY_THROW);
      const Reference<css::util::XNumberFormats> formats = supplier->getNumberFormats();
      const OUString code = FromUtf8(ShortDateFormatCode());
      sal_Int32 key = formats->queryKey(code, FormatCodeLocale(), false);
      if (key < 0) key = formats->addNew(code, FormatCodeLocale());
      numbers_.dateFormatKey = key;
    }
    return *numbers_.dateFormatKey;
  }

  sal_Int32 TextFormatKey() {
    if (!numbers_.textFormatKey) {
      const Reference<css::util::XNumberFormatsSupplier> supplier(document_, UNO_QUERY_THROW);
      numbers_.textFormatKey = Reference<css::util::XNumberFormatTypes>(supplier->getNumberFormats(), UNO_QUERY_THROW)
                                   ->getStandardFormat(css::util::NumberFormat::TEXT, css::lang::Locale());
    }
    return *numbers_.textFormatKey;
  }

  // Whether the truth words of the format's language are among the ones the texts were
  // checked against.
  bool KnownLanguage(sal_Int32 key) {
    const auto known = numbers_.knownLanguageOfKey.find(key);
    if (known != numbers_.knownLanguageOfKey.end()) return known->second;
    const Reference<css::util::XNumberFormatsSupplier> supplier(document_, UNO_QUERY_THROW);
    css::lang::Locale locale;
    supplier->getNumberFormats()->getByKey(key)->getPropertyValue("Locale") >>= locale;
    const bool ok = numbers_.valueLike && numbers_.valueLike->KnowsLanguage(locale.Language);
    numbers_.knownLanguageOfKey.emplace(key, ok);
    return ok;
  }

  // While a block's texts land, the columns that hold only texts the office cannot read as a
  // value carry the Text format, so that the office takes each text as it is instead of first
  // trying to read it as a number (a quarter of its work per cell); then each has its own
  // format again, set as it was (directly, or from the cell style). Only where nothing else can
  // change: the format the same over the block's rows (of the columns together, or of each
  // column), of a language whose truth words the texts were checked against, and no text that
  // wraps or turns, so that a format change cannot change a row's height and the office need
  // not work the heights out again for it.
  class PlainTextsAsText {
   public:
    // A saving, never a failure: where the office refuses the change (a protected sheet, say),
    // the texts land as they would without it.
    PlainTextsAsText(SheetTarget& target, const std::vector<CellRect>& columns) : target_(target) {
      if (columns.empty()) return;
      try {
        if (!Add(target.RangesOf(columns))) {
          for (const CellRect& rect : columns)
            for (int column = rect.left; column <= rect.right; ++column)
              Add(target.RangesOf({{rect.top, column, rect.bottom, column}}));
        }
        if (groups_.empty()) return;
        const HeightsKept kept(target.document_);
        const uno::Any text(target.TextFormatKey());
        for (const Group& group : groups_) {
          Reference<css::beans::XPropertySet>(group.ranges, UNO_QUERY_THROW)->setPropertyValue(Property(), text);
          ++applied_;
        }
      } catch (const uno::Exception&) {
        try {
          Restore();
        } catch (const uno::Exception&) {  // the block's write meets whatever is wrong
        }
        groups_.clear();
        applied_ = 0;
      }
    }
    ~PlainTextsAsText() {
      try {
        Restore();
      } catch (...) {  // the write's own error is the one to see
      }
    }
    PlainTextsAsText(const PlainTextsAsText&) = delete;
    PlainTextsAsText& operator=(const PlainTextsAsText&) = delete;

    void Restore() {
      if (applied_ == 0) return;
      std::vector<Group> groups = std::exchange(groups_, {});
      groups.resize(std::exchange(applied_, 0));
      const HeightsKept kept(target_.document_);
      for (const Group& group : groups) {
        if (group.key) {
          Reference<css::beans::XPropertySet>(group.ranges, UNO_QUERY_THROW)->setPropertyValue(Property(), uno::Any(*group.key));
        } else {
          Reference<css::beans::XPropertyState>(group.ranges, UNO_QUERY_THROW)->setPropertyToDefault(Property());
        }
      }
    }

   private:
    struct Group {
      Reference<css::sheet::XSheetCellRangeContainer> ranges;
      std::optional<sal_Int32> key;  // none: the cell style's
    };
    static OUString Property() { return "NumberFormat"; }

    // False when the cells differ in their format or in what could change a row's height
    // (or one of them wraps or turns its text).
    bool Add(const Reference<css::sheet::XSheetCellRangeContainer>& ranges) {
      if (!ShownTextCannotChangeHeights(Reference<css::sheet::XSheetCellRanges>(ranges, UNO_QUERY_THROW))) return false;
      const css::beans::PropertyState state =
          Reference<css::beans::XPropertyState>(ranges, UNO_QUERY_THROW)->getPropertyState(Property());
      if (state == css::beans::PropertyState_AMBIGUOUS_VALUE) return false;
      sal_Int32 key = 0;
      if (!(Reference<css::beans::XPropertySet>(ranges, UNO_QUERY_THROW)->getPropertyValue(Property()) >>= key))
        return false;
      if (!target_.KnownLanguage(key)) return true;
      groups_.push_back({ranges, state == css::beans::PropertyState_DIRECT_VALUE ? std::optional(key) : std::nullopt});
      return true;
    }

    SheetTarget& target_;
    std::vector<Group> groups_;
    std::size_t applied_ = 0;  // the first groups, which have the Text format now
  };

  // Several rectangles of the sheet as one object, so that one call reaches them all.
  Reference<css::sheet::XSheetCellRangeContainer> RangesOf(const std::vector<CellRect>& rects) {
    const Reference<css::lang::XMultiServiceFactory> factory(document_, UNO_QUERY_THROW);
    const Reference<css::sheet::XSheetCellRangeContainer> ranges(
        factory->createInstance("com.sun.star.sheet.SheetCellRanges"), UNO_QUERY_THROW);
    uno::Sequence<css::table::CellRangeAddress> addresses(static_cast<sal_Int32>(rects.size()));
    css::table::CellRangeAddress* address = addresses.getArray();
    for (const CellRect& r : rects) *address++ = {index_, r.left - 1, r.top - 1, r.right - 1, r.bottom - 1};
    ranges->addRangeAddresses(addresses, false);
    return ranges;
  }

  // True when one of the cells holds something right now.
  bool HoldContent(const std::vector<CellPosition>& cells) {
    const Reference<css::sheet::XCellRangesQuery> query(RangesOf(ExactRects(cells)), UNO_QUERY_THROW);
    return query->queryContentCells(ContentFlags)->getRangeAddresses().hasElements();
  }

  // An empty text empties the cell, as typing one would.
  void ClearCells(const std::vector<CellPosition>& cells) {
    if (cells.empty()) return;
    Reference<css::sheet::XSheetOperation>(RangesOf(ExactRects(cells)), UNO_QUERY_THROW)
        ->clearContents(css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                        css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA);
  }

  enum class RowHeights { Adjust, KeepWhereTheyCannotChange };

  // Dates show in the short date format, except where the template gave a date format of its own.
  // A format change makes the office work out the rows' heights again, over every cell of the
  // rows, which it did a moment ago for their values: where the date cells neither wrap nor turn
  // their text, the shown date cannot change a row's height, and that second pass is skipped.
  void FormatDates(const std::vector<CellPosition>& dates, RowHeights heights) {
    if (dates.empty()) return;
    const Reference<css::sheet::XCellRangesQuery> query(RangesOf(ExactRects(dates)), UNO_QUERY_THROW);
    // VALUE alone selects the numbers whose format is not a date or time format.
    const Reference<css::sheet::XSheetCellRanges> plain = query->queryContentCells(css::sheet::CellFlags::VALUE);
    if (!plain->getRangeAddresses().hasElements()) return;
    const Reference<css::beans::XPropertySet> cells(plain, UNO_QUERY_THROW);
    std::optional<HeightsKept> kept;
    if (heights == RowHeights::KeepWhereTheyCannotChange && ShownTextCannotChangeHeights(plain)) kept.emplace(document_);
    cells->setPropertyValue("NumberFormat", uno::Any(DateFormatKey()));
  }

  // True when none of the cells wraps its text (justified text wraps too) or turns it, each
  // property the same for all.
  static bool ShownTextCannotChangeHeights(const Reference<css::sheet::XSheetCellRanges>& cells) {
    const OUString listed[] = {"IsTextWrapped", "RotateAngle", "Orientation", "HoriJustify"};
    const uno::Sequence<OUString> names(listed, 4);
    const uno::Sequence<css::beans::PropertyState> states =
        Reference<css::beans::XPropertyState>(cells, UNO_QUERY_THROW)->getPropertyStates(names);
    for (const css::beans::PropertyState state : states)
      if (state == css::beans::PropertyState_AMBIGUOUS_VALUE) return false;
    const uno::Sequence<uno::Any> values =
        Reference<css::beans::XMultiPropertySet>(cells, UNO_QUERY_THROW)->getPropertyValues(names);
    bool wrapped = true;
    sal_Int32 rotation = -1;
    css::table::CellOrientation orientation = css::table::CellOrientation_STACKED;
    css::table::CellHoriJustify justify = css::table::CellHoriJustify_BLOCK;
    return (values[0] >>= wrapped) && !wrapped && (values[1] >>= rotation) && rotation == 0 &&
           (values[2] >>= orientation) && orientation == css::table::CellOrientation_STANDARD &&
           (values[3] >>= justify) && justify != css::table::CellHoriJustify_BLOCK;
  }

  // The document's row-height adjustment off for its lifetime, then as it was, however the
  // change in between ends.
  class HeightsKept {
   public:
    explicit HeightsKept(const Reference<css::sheet::XSpreadsheetDocument>& document)
        : document_(document, UNO_QUERY_THROW) {
      document_->getPropertyValue(Property()) >>= wasEnabled_;
      if (wasEnabled_) document_->setPropertyValue(Property(), uno::Any(false));
    }
    ~HeightsKept() {
      if (!wasEnabled_) return;
      try {
        document_->setPropertyValue(Property(), uno::Any(true));
      } catch (...) {  // an office gone meanwhile: the change's own error is the one to see
      }
    }
    HeightsKept(const HeightsKept&) = delete;
    HeightsKept& operator=(const HeightsKept&) = delete;

   private:
    static OUString Property() { return "IsAdjustHeightEnabled"; }
    Reference<css::beans::XPropertySet> document_;
    bool wasEnabled_ = false;
  };

  Reference<css::sheet::XSpreadsheetDocument> document_;
  Reference<css::sheet::XSpreadsheet> sheet_;
  sal_Int16 index_;
  WorkbookNumbers& numbers_;  // its date format key is the writer's while a block is written
};

class LibreOfficeBook final : public SpreadsheetBook {
 public:
  LibreOfficeBook(std::shared_ptr<OfficeSession> session, Reference<css::sheet::XSpreadsheetDocument> document)
      : session_(std::move(session)), refs_(std::make_shared<DocumentRefs>()) {
    refs_->document = std::move(document);
    session_->Track(refs_);
  }

  // Cell by cell and once shown, the sheet changes at once. Otherwise the collected cells go
  // on their way and the change waits for them on the writer's thread, so that the next
  // sheet's database work runs while the office writes.
  void ActivateSheet(const std::string& name) override {
    const OUString wanted = FromCp1251(name);
    const std::string what = say::Format(LPU_TEXT("office", "Activating the sheet \"%1\""), {Utf8FromCp1251(name)});
    if (CellByCellWrites() || writeThrough_) {
      Flush();
      const auto found = session_->Call(what, [&] {
        const Reference<css::sheet::XSpreadsheet> sheet = FindSheet(wanted);
        if (sheet.is()) SetActive(sheet);
        return sheet;
      });
      if (!found.is()) throw NoSheet(name);
      refs_->sheet = found;
    } else {
      FlushBefore(MaxRow + 1);
      Reference<css::sheet::XSpreadsheet> found = KnownSheet(wanted);
      if (!found.is()) {
        // Not among the sheets seen so far: asked again, with nothing on its way.
        WaitForWrites();
        refs_->knownSheets.clear();
        found = KnownSheet(wanted);
      }
      if (!found.is()) throw NoSheet(name);
      refs_->sheet = found;
      refs_->activation = found;
    }
    refs_->current = nullptr;
  }

  void WriteCell(int row, int column, const CellValue& value) override {
    if (row < 1 || row > MaxRow || column < 1 || column > MaxColumn) {
      Flush();
      throw ESpreadsheetError(say::Format(LPU_TEXT("office", "No cell at row %1, column %2"),
                                          {std::to_string(row), std::to_string(column)}));
    }
    PendingCell cell = Classified(value);
    const CellPosition position{row, column};
    if (CellByCellWrites() || writeThrough_) {
      Flush();
      session_->Call(say::Tr(LPU_TEXT("office", "Writing a cell")), [&] {
        PrepareSheet();
        refs_->current->occupancy.MarkWritten({row, column, row, column});
        Target().WriteOne(position, cell, *refs_->numbers.dateOffset);
      });
      return;
    }
    pending_.Put(position, std::move(cell));
    // The row being written stays collected, so that no block begins with half a row.
    const std::size_t collected = pending_.Size();
    if (collected >= FlushThreshold ||
        (collected >= IdleBlockCells && collected % IdleCheckEvery == 0 && !refs_->writer.Busy()))
      FlushBefore(row);
  }

  void Flush() override {
    FlushBefore(MaxRow + 1);
    WaitForWrites();
  }

  void StoreAs(const std::string& pathUtf8) override {
    Flush();
    std::string extension = fs::path(pathUtf8).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const char* filter = extension == ".xlsx" ? "Calc MS Excel 2007 XML"
                         : extension == ".ods" ? "calc8"
                         : extension == ".xls" ? "MS Excel 97"
                                               : nullptr;
    if (!filter)
      throw ESpreadsheetError(say::Format(
          LPU_TEXT("office", "Cannot store the workbook as \"%1\": the name must end in .xlsx, .ods or .xls"),
          {pathUtf8}));
    const OUString url = FileUrlOf(pathUtf8);
    session_->Call(say::Format(LPU_TEXT("office", "Storing the workbook as \"%1\""), {pathUtf8}),
                   ConfiguredLimits().store, [&] {
                     // Made from the template now: the file says so (the office stamps the change itself).
                     Reference<css::document::XDocumentPropertiesSupplier>(Document(), UNO_QUERY_THROW)
                         ->getDocumentProperties()
                         ->setCreationDate(UtcNow());
                     const Reference<css::frame::XStorable> storable(Document(), UNO_QUERY_THROW);
                     storable->storeToURL(url, Properties({{"FilterName", uno::Any(OUString::createFromAscii(filter))},
                                                           {"Overwrite", uno::Any(true)}}));
                   });
  }

  std::optional<std::vector<SheetText>> SheetTexts(const std::string& name) override {
    Flush();
    return session_->Call(say::Format(LPU_TEXT("office", "Reading the sheet \"%1\""), {Utf8FromCp1251(name)}),
                          [&] { return ReadSheetTexts(Document(), FromCp1251(name)); });
  }

  void PointCharts(const ChartRows& rows) override {
    Flush();
    session_->Call(
        say::Format(LPU_TEXT("office", "Pointing the charts of the sheet \"%1\""), {Utf8FromCp1251(rows.sheet)}),
        [&] { PointSheetCharts(Document(), rows); });
  }

  // Makes the window visible; from then on writes go straight to the sheet the user sees.
  void ShowWindow() {
    WaitForWrites();
    session_->Call(say::Tr(LPU_TEXT("office", "Showing the workbook")), [&] {
      const Reference<css::awt::XWindow> window = Controller()->getFrame()->getContainerWindow();
      window->setVisible(true);
      const Reference<css::awt::XTopWindow> top(window, UNO_QUERY);
      if (top.is()) top->toFront();
    });
    writeThrough_ = true;
  }

  WorkbookCells ReadCells() {
    WaitForWrites();
    return session_->Call(say::Tr(LPU_TEXT("office", "Reading the workbook")),
                          [&] { return ReadDocumentCells(Document()); });
  }

  std::string ActiveSheetName() {
    Flush();
    return session_->Call(say::Tr(LPU_TEXT("office", "Reading the active sheet")), [&] {
      const Reference<css::sheet::XSpreadsheetView> view(Controller(), UNO_QUERY_THROW);
      const Reference<css::container::XNamed> named(view->getActiveSheet(), UNO_QUERY_THROW);
      return Cp1251FromUtf8(Utf8(named->getName()));
    });
  }

 private:
  const Reference<css::sheet::XSpreadsheetDocument>& Document() const {
    if (!refs_->document.is()) throw ESpreadsheetError(say::Tr(LPU_TEXT("office", "The workbook is no longer open")));
    return refs_->document;
  }

  Reference<css::frame::XController> Controller() const {
    const Reference<css::frame::XModel> model(Document(), UNO_QUERY_THROW);
    return model->getCurrentController();
  }

  // Puts the collected cells above the given row on their way to the sheet. The office takes
  // them in while the next ones are collected; the block before is finished first, and its
  // error, if any, reaches the caller here, once these cells are on their way too.
  void FlushBefore(int row) {
    if (pending_.Empty()) return;
    session_->Call(say::Tr(LPU_TEXT("office", "Writing cells")), [&] { PrepareSheet(); });
    // Taken out first: a failed write is not tried again with every later call.
    const PendingRows cells = pending_.TakeBefore(row);
    if (cells.Empty()) return;
    auto job = std::make_shared<const BlockJob>(
        JobOf(cells, refs_->current->occupancy, *refs_->numbers.dateOffset, refs_->numbers.valueLike.get()));
    const std::exception_ptr failed = refs_->writer.Wait();
    session_->Call(say::Tr(LPU_TEXT("office", "Writing cells")), [&] {
      auto activate = ActivationJob();
      refs_->writer.Submit(
          [target = Target(), job, activate = std::move(activate), watchdog = session_->Watchdog()]() mutable {
            const CallWatchdog::Scope watched(*watchdog, say::Tr(LPU_TEXT("office", "Writing cells")),
                                              ConfiguredLimits().call);
            if (activate) activate();
            target.Write(*job);
          });
    });
    if (failed) RethrowWriteError(failed);
  }

  // Waits for the block being written; its error reaches the caller as the office's error.
  void WaitForWrites() {
    if (const std::exception_ptr failed = refs_->writer.Wait()) RethrowWriteError(failed);
    if (const auto activate =
            session_->Call(say::Tr(LPU_TEXT("office", "Activating a sheet")), [&] { return ActivationJob(); }))
      session_->Call(say::Tr(LPU_TEXT("office", "Activating a sheet")), activate);
  }

  // The sheet change still due, as a call that makes it; empty when none is due.
  std::function<void()> ActivationJob() {
    if (!refs_->activation.is()) return {};
    const Reference<css::sheet::XSpreadsheetView> view(Controller(), UNO_QUERY);
    if (!view.is()) {
      refs_->activation.clear();
      return {};
    }
    return [view, sheet = std::exchange(refs_->activation, {})] { view->setActiveSheet(sheet); };
  }

  Reference<css::sheet::XSpreadsheet> FindSheet(const OUString& name) {
    const Reference<css::sheet::XSpreadsheets> sheets = Document()->getSheets();
    Reference<css::sheet::XSpreadsheet> found;
    if (sheets->hasByName(name)) found.set(sheets->getByName(name), UNO_QUERY_THROW);
    return found;
  }

  void SetActive(const Reference<css::sheet::XSpreadsheet>& sheet) {
    const Reference<css::sheet::XSpreadsheetView> view(Controller(), UNO_QUERY);
    if (view.is()) view->setActiveSheet(sheet);
  }

  // Asks the office only when the sheets are not known yet, and then with nothing on its way.
  Reference<css::sheet::XSpreadsheet> KnownSheet(const OUString& name) {
    if (refs_->knownSheets.empty()) {
      WaitForWrites();
      session_->Call(say::Tr(LPU_TEXT("office", "Reading the sheets of the workbook")), [&] {
        const Reference<css::container::XIndexAccess> sheets(Document()->getSheets(), UNO_QUERY_THROW);
        for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
          Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
          OUString sheetName = Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName();
          refs_->knownSheets.emplace_back(std::move(sheetName), std::move(sheet));
        }
      });
    }
    for (const auto& [known, sheet] : refs_->knownSheets)
      if (known == name) return sheet;
    return {};
  }

  static ESpreadsheetError NoSheet(const std::string& name) {
    return ESpreadsheetError(
        say::Format(LPU_TEXT("office", "The workbook has no sheet \"%1\""), {Utf8FromCp1251(name)}));
  }

  void RethrowWriteError(const std::exception_ptr& failed) {
    session_->Call(say::Tr(LPU_TEXT("office", "Writing cells")), [&] { std::rethrow_exception(failed); });
  }

  // Before any ActivateSheet, writes land on the sheet the template opens with.
  const Reference<css::sheet::XSpreadsheet>& Sheet() {
    if (!refs_->sheet.is()) {
      const Reference<css::sheet::XSpreadsheetView> view(Controller(), UNO_QUERY);
      if (view.is()) refs_->sheet = view->getActiveSheet();
      if (!refs_->sheet.is()) {
        const Reference<css::container::XIndexAccess> sheets(Document()->getSheets(), UNO_QUERY_THROW);
        refs_->sheet.set(sheets->getByIndex(0), UNO_QUERY_THROW);
      }
    }
    return refs_->sheet;
  }

  // Knows the current sheet's state (made when cells first go to a sheet, with what it holds
  // then) and the workbook's day numbers. Asks the office only while no block is being written.
  void PrepareSheet() {
    if (refs_->current && refs_->numbers.dateOffset) return;
    WaitForWrites();
    if (!refs_->numbers.dateOffset) refs_->numbers.dateOffset = ReadDateOffset(Document());
    if (!refs_->numbers.valueLike) refs_->numbers.valueLike = ReadValueLikeTexts(Document(), session_->Context());
    if (refs_->current) return;
    const Reference<css::sheet::XSpreadsheet>& sheet = Sheet();
    const OUString name = Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName();
    for (const auto& known : refs_->sheets) {
      if (known->name == name) {
        refs_->current = known.get();
        return;
      }
    }
    auto state = std::make_unique<SheetState>();
    state->name = name;
    state->sheet = sheet;
    state->index = Reference<css::sheet::XCellRangeAddressable>(sheet, UNO_QUERY_THROW)->getRangeAddress().Sheet;
    const Reference<css::sheet::XCellRangesQuery> query(sheet, UNO_QUERY_THROW);
    state->occupancy = SheetOccupancy(RectsOf(query->queryContentCells(ContentFlags)->getRangeAddresses()));
    refs_->current = state.get();
    refs_->sheets.push_back(std::move(state));
  }

  SheetTarget Target() { return SheetTarget(Document(), *refs_->current, refs_->numbers); }

  std::shared_ptr<OfficeSession> session_;
  std::shared_ptr<DocumentRefs> refs_;
  PendingRows pending_;
  bool writeThrough_ = false;
};

LibreOfficeBook& Concrete(SpreadsheetBook& book) {
  auto* concrete = dynamic_cast<LibreOfficeBook*>(&book);
  if (!concrete) throw ESpreadsheetError(say::Tr(LPU_TEXT("office", "Not a LibreOffice workbook")));
  return *concrete;
}

}  // namespace

std::shared_ptr<SpreadsheetBook> OpenBook(std::shared_ptr<OfficeSession> session,
                                          Reference<css::sheet::XSpreadsheetDocument> document) {
  return std::make_shared<LibreOfficeBook>(std::move(session), std::move(document));
}

void ShowBookWindow(SpreadsheetBook& book) { Concrete(book).ShowWindow(); }

}  // namespace office

void SetPlainTextColumnsAsText(bool on) { office::plainTextColumnsAsText = on; }

std::string ActiveSheetName(SpreadsheetBook& book) { return office::Concrete(book).ActiveSheetName(); }

WorkbookCells ReadBookCells(SpreadsheetBook& book) { return office::Concrete(book).ReadCells(); }
