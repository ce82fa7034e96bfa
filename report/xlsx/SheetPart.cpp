/*
 * Builds a worksheet's XML by merging written cells into the template's sheet, without holding the
 * sheet in memory. The SheetTemplate constructor scans the template once and notes the byte
 * offsets of its rows and cells, keeping just the text up to the cell data. SheetWriter holds the
 * latest rows open; a row that falls behind is merged with the template's row, unchanged bytes
 * being copied by offset, and goes to the compressing thread. The opening, with the used range, is
 * made in Part because the range is known only at the end, so Finish comes before Part.
 */
#include "SheetPart.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

#include "CellText.h"
#include "Encoding.h"
#include "Say.h"
#include "StylesPart.h"
#include "XmlScan.h"

namespace xlsx {
namespace {

constexpr std::size_t ChunkSize = 1 << 20;

// Reads leading digits and ignores what follows: "12ab" gives 12. Text without a number, or one
// too large for int, gives otherwise, because from_chars leaves the value alone on failure.
int ToInt(std::string_view text, int otherwise = 0) {
  int value = otherwise;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void AppendInteger(std::string& out, long long value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// to_chars ignores the locale, so the decimal mark is a point as XML needs it. The longest
// shortest form of a double takes 24 characters.
void AppendNumber(std::string& out, double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);  // shortest that reads back exactly
  out.append(digits, result.ptr);
}

// Letters are digits from 1 to 26 with no zero, hence the column - 1. For 28: 27 % 26 = 1 gives
// 'B', 27 / 26 = 1 gives 'A', and the reversed output is "AB".
void AppendColumnName(std::string& out, int column) {
  char letters[4];
  int n = 0;
  while (column > 0) {
    letters[n++] = static_cast<char>('A' + (column - 1) % 26);
    column = (column - 1) / 26;
  }
  while (n > 0) out += letters[--n];
}

// prefix: "" or "x:", the prefix the main namespace has where the cell goes.
void AppendCellStart(std::string& out, std::string_view prefix, int row, int column, int style) {
  out += '<';
  out += prefix;
  out += "c r=\"";
  AppendColumnName(out, column);
  AppendInteger(out, row);
  out += '"';
  // Style 0 is what a reader assumes without the attribute, so it is left out.
  if (style != 0) {
    out += " s=\"";
    AppendInteger(out, style);
    out += '"';
  }
}

// What each Windows-1251 byte becomes in cell text: its UTF-8, escaped for XML. Characters
// that XML 1.0 does not allow are written the way spreadsheets escape them ("_x0001_"),
// which reads back as the character; a carriage return as a reference, so that no reader
// turns it into a line feed.
struct ByteForm {
  // Eight bytes hold the longest form, the seven of "_x0001_".
  std::array<char, 8> text{};
  std::uint8_t length = 0;
};

std::array<ByteForm, 256> MakeTextTable() {
  std::array<ByteForm, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    std::string form;
    if (b == '&') form = "&amp;";
    else if (b == '<') form = "&lt;";
    else if (b == '>') form = "&gt;";
    else if (b == '\r') form = "&#13;";
    else if (b < 0x20 && b != '\t' && b != '\n') {
      static const char hex[] = "0123456789ABCDEF";
      // The two hex digits of the byte: 0x1F becomes "_x001F_". Tab and line feed are allowed in
      // XML and go as they are.
      form = std::string("_x00") + hex[b >> 4] + hex[b & 15] + "_";
    } else {
      form = Utf8FromCp1251(std::string_view(&byte, 1));
    }
    std::copy(form.begin(), form.end(), table[static_cast<std::size_t>(b)].text.begin());
    table[static_cast<std::size_t>(b)].length = static_cast<std::uint8_t>(form.size());
  }
  return table;
}

const std::array<ByteForm, 256>& TextTable() {
  static const std::array<ByteForm, 256> table = MakeTextTable();
  return table;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "_x0041_" in a text would read back as "A": its underscore is escaped itself. LibreOffice
// also reads shorter forms ("_x12_" as the character 0x12), so one to four digits count.
bool LooksLikeEscape(std::string_view text, std::size_t at) {
  // at is the place of an underscore. In "_x12_" two digits are counted and an underscore follows:
  // true. "_x_" has no digit, and in "_x12345_" counting stops at four with '5' next: both false.
  if (at + 1 >= text.size() || text[at + 1] != 'x') return false;
  std::size_t digits = 0;
  while (digits < 4 && at + 2 + digits < text.size() && IsHexDigit(text[at + 2 + digits])) ++digits;
  return digits > 0 && at + 2 + digits < text.size() && text[at + 2 + digits] == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Writes the text inside the cell itself, so no shared string table has to be kept. The text must
// not be empty, since its first and last characters are looked at.
void AppendTextCell(std::string& out, std::string_view prefix, int row, int column, int style, std::string_view cp1251) {
  AppendCellStart(out, prefix, row, column, style);
  // Most parts name the main namespace without a prefix: one piece each for them.
  if (prefix.empty()) {
    out += " t=\"inlineStr\"><is><";
  } else {
    out.append(" t=\"inlineStr\"><").append(prefix).append("is><").append(prefix);
  }
  // Blanks at either end would be dropped by a reader without xml:space.
  out += IsBlank(cp1251.front()) || IsBlank(cp1251.back()) ? "t xml:space=\"preserve\">" : "t>";
  const std::array<ByteForm, 256>& table = TextTable();
  for (std::size_t i = 0; i < cp1251.size(); ++i) {
    const char c = cp1251[i];
    // "_x0041_" goes out as "_x005F_x0041_": a reader turns the first escape back into "_" and
    // leaves the rest as text.
    if (c == '_' && LooksLikeEscape(cp1251, i)) {
      out += "_x005F_";
      continue;
    }
    const ByteForm& form = table[static_cast<unsigned char>(c)];
    out.append(form.text.data(), form.length);
  }
  if (prefix.empty()) out += "</t></is></c>";
  else out.append("</").append(prefix).append("t></").append(prefix).append("is></").append(prefix).append("c>");
}

template <class Number>
void AppendNumberCell(std::string& out, std::string_view prefix, int row, int column, int style, Number value) {
  AppendCellStart(out, prefix, row, column, style);
  if (prefix.empty()) out += "><v>";
  else out.append("><").append(prefix).append("v>");
  // Integers skip the conversion to double, which would round values beyond 2^53.
  if constexpr (std::is_same_v<Number, long long>) AppendInteger(out, value);
  else AppendNumber(out, value);
  if (prefix.empty()) out += "</v></c>";
  else out.append("</").append(prefix).append("v></").append(prefix).append("c>");
}

}  // namespace

// ---- bounds ----------------------------------------------------------------------------

void CellBounds::Add(int row, int column) {
  // Rows count from 1, so top == 0 marks bounds that hold no cell yet.
  if (top == 0) {
    top = bottom = row;
    left = right = column;
    return;
  }
  top = std::min(top, row);
  bottom = std::max(bottom, row);
  left = std::min(left, column);
  right = std::max(right, column);
}

std::string CellBounds::Reference() const {
  // An empty sheet is given as "A1". A single cell is named once, as "B2", and a wider area as
  // "B2:D9".
  if (top == 0) return "A1";
  std::string text;
  AppendColumnName(text, left);
  AppendInteger(text, top);
  if (top == bottom && left == right) return text;
  text += ':';
  AppendColumnName(text, right);
  AppendInteger(text, bottom);
  return text;
}

// ---- the template's part ---------------------------------------------------------------

namespace {

constexpr int LastRow = 1048576;
constexpr int LastColumn = 16384;

// A whole number of digits only, within 1..limit; 0 otherwise.
int StrictNumber(std::string_view text, int limit) {
  // Nine digits at most keep the value within int, so ToInt cannot overflow. Signs, blanks and
  // trailing letters give 0, where ToInt alone would accept "12ab".
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  const int value = ToInt(text);
  return value >= 1 && value <= limit ? value : 0;
}

// "2:5 8:9" -> {2, 5}, {8, 9}; a range that does not read is left out.
std::vector<std::pair<int, int>> ReadSpans(std::string_view spans) {
  std::vector<std::pair<int, int>> ranges;
  while (!spans.empty()) {
    const std::size_t blank = spans.find(' ');
    const std::string_view range = spans.substr(0, blank);
    spans = blank == std::string_view::npos ? std::string_view() : spans.substr(blank + 1);
    const std::size_t colon = range.find(':');
    if (range.empty() || colon == std::string_view::npos) continue;
    const int first = ToInt(range.substr(0, colon));
    const int last = ToInt(range.substr(colon + 1));
    if (first >= 1 && last >= first) ranges.emplace_back(first, last);
  }
  return ranges;
}

}  // namespace

bool SheetTemplate::Row::Spans(int column) const {
  for (const auto& [first, last] : spans)
    if (column >= first && column <= last) return true;
  return false;
}

// Collects offsets while the template is streamed through the XML reader. It goes by depth: the
// worksheet is 1, its sections 2, rows 3, cells 4 and formulas 5, with section_ naming the section
// just entered. The row and cell last added are the ones open, so End completes them through
// back().
class SheetTemplateScan final : public XmlVisitor {
 public:
  explicit SheetTemplateScan(SheetTemplate& sheet) : sheet_(sheet) {}

  void Start(const XmlTag& tag) override {
    if (tag.depth == 1) {
      if (!tag.Is(MainNs, "worksheet")) throw Refusal(say::Tr(LPU_TEXT("xlsx", "is no worksheet")));
      return;
    }
    if (tag.ns != MainNs) {
      // A foreign element at section level ends the section before it; otherwise main-namespace
      // elements inside it could be taken for rows or columns of that section.
      if (tag.depth == 2) section_.clear();
      return;
    }
    if (tag.depth == 2) {
      section_ = tag.name;
      if (tag.name == "dimension") {
        sheet_.dimension_ = tag.offset;
        sheet_.dimensionLength_ = tag.length;
      } else if (tag.name == "sheetData") {
        // The offset stays npos until cell data is found, so a second block is noticed here and a
        // missing one in the constructor.
        if (sheet_.dataStart_ != std::string::npos) throw Refusal(say::Tr(LPU_TEXT("xlsx", "has its cell data twice")));
        sheet_.dataStart_ = tag.offset;
        sheet_.dataStartLength_ = tag.length;
        sheet_.mainPrefix_ = tag.QualifiedPrefix();
      }
    } else if (tag.depth == 3 && section_ == "sheetViews" && tag.name == "sheetView" && sheet_.sheetView_ == std::string::npos) {
      sheet_.sheetView_ = tag.offset;
      sheet_.sheetViewLength_ = tag.length;
    } else if (tag.depth == 3 && section_ == "cols" && tag.name == "col") {
      sheet_.columns_.push_back({ToInt(tag.Attribute("min")), ToInt(tag.Attribute("max")), ToInt(tag.Attribute("style"))});
    } else if (tag.depth == 3 && section_ == "sheetData" && tag.name == "row") {
      StartRow(tag);
    } else if (tag.depth == 4 && inRow_ && tag.name == "c") {
      StartCell(tag);
    } else if (tag.depth == 5 && inRow_ && tag.name == "f") {
      sheet_.hasFormulas_ = true;
    }
  }

  void End(const XmlTag& start, const XmlTag& end) override {
    if (start.ns != MainNs) return;
    if (start.depth == 2 && start.name == "sheetData") {
      sheet_.dataEnd_ = end.offset;
      sheet_.selfClosedData_ = end.length == 0;
    } else if (start.depth == 3 && inRow_ && start.name == "row") {
      SheetTemplate::Row& row = sheet_.rows_.back();
      // The length runs from the start tag to the end of the end tag: a row at 1000 whose
      // six-character end tag is at 1190 is 196 bytes long. An end tag of length 0 marks a
      // self-closed element.
      row.length = end.offset + end.length - row.offset;
      row.selfClosed = end.length == 0;
      inRow_ = false;
    } else if (start.depth == 4 && inRow_ && start.name == "c") {
      SheetTemplate::Cell& cell = sheet_.rows_.back().cells.back();
      cell.length = end.offset + end.length - cell.offset;
    }
  }

 private:
  ESpreadsheetError Refusal(const std::string& what) const {
    return ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template's sheet \"%1\" (%2) %3"),
                                         {sheet_.sheetName_, sheet_.partName_, what}));
  }

  // The writer merges its rows in among the template's: they must come in ascending order,
  // each once, within the format's limits.
  void StartRow(const XmlTag& tag) {
    SheetTemplate::Row row;
    if (tag.HasAttribute("r")) {
      row.row = StrictNumber(tag.Attribute("r"), LastRow);
      if (row.row == 0)
        throw Refusal(say::Format(LPU_TEXT("xlsx", "has a row numbered \"%1\" (rows are 1 to %2)"),
                                  {std::string(tag.Attribute("r")), std::to_string(LastRow)}));
    } else {
      // A row without a number follows the one before it, so the first such row is 1.
      row.row = lastRow_ + 1;
      if (row.row > LastRow)
        throw Refusal(say::Format(LPU_TEXT("xlsx", "has a row past row %1"), {std::to_string(LastRow)}));
    }
    if (row.row == lastRow_)
      throw Refusal(say::Format(LPU_TEXT("xlsx", "has row %1 twice"), {std::to_string(row.row)}));
    if (row.row < lastRow_)
      throw Refusal(say::Format(LPU_TEXT("xlsx", "has row %1 after row %2: its rows must be in ascending order"),
                                {std::to_string(row.row), std::to_string(lastRow_)}));
    const std::string_view custom = tag.Attribute("customFormat");
    // The row's style counts just when customFormat says so.
    if (custom == "1" || custom == "true") row.style = ToInt(tag.Attribute("s"));
    row.offset = tag.offset;
    row.startTagLength = tag.length;
    row.prefix = tag.QualifiedPrefix();
    row.spans = ReadSpans(tag.Attribute("spans"));
    sheet_.rows_.push_back(std::move(row));
    lastRow_ = sheet_.rows_.back().row;
    lastColumn_ = 0;
    inRow_ = true;
  }

  void StartCell(const XmlTag& tag) {
    const int row = sheet_.rows_.back().row;
    SheetTemplate::Cell cell;
    if (tag.HasAttribute("r")) {
      const std::string_view reference = tag.Attribute("r");
      std::size_t letters = 0;
      while (letters < reference.size() && letters < 3 && reference[letters] >= 'A' && reference[letters] <= 'Z') ++letters;
      int column = 0;
      // Base 26 with A as 1: "AB" is 1 * 26 + 2 = 28, and "XFD" is 16384, the last column.
      // Lower-case letters are not read, so such a name is refused below.
      for (std::size_t i = 0; i < letters; ++i) column = column * 26 + (reference[i] - 'A' + 1);
      const int cellRow = StrictNumber(reference.substr(letters), LastRow);
      if (letters == 0 || column > LastColumn || cellRow == 0)
        throw Refusal(say::Format(LPU_TEXT("xlsx", "has in row %1 a cell named \"%2\""),
                                  {std::to_string(row), std::string(reference)}));
      if (cellRow != row)
        throw Refusal(
            say::Format(LPU_TEXT("xlsx", "has in row %1 the cell %2"), {std::to_string(row), std::string(reference)}));
      cell.column = column;
    } else {
      cell.column = lastColumn_ + 1;
      if (cell.column > LastColumn)
        throw Refusal(
            say::Format(LPU_TEXT("xlsx", "has in row %1 a cell past the last column"), {std::to_string(row)}));
    }
    // WriteOut merges a row's cells in one forward pass, which works only if columns strictly
    // ascend. lastColumn_ goes back to 0 with each row.
    if (cell.column <= lastColumn_) {
      std::string name;
      AppendColumnName(name, cell.column);
      AppendInteger(name, row);
      throw Refusal(say::Format(cell.column == lastColumn_
                                    ? LPU_TEXT("xlsx", "has in row %1 the cell %2 twice")
                                    : LPU_TEXT("xlsx", "has in row %1 the cell %2 after a cell further right: a "
                                                       "row's cells must be in ascending order"),
                                {std::to_string(row), name}));
    }
    cell.style = ToInt(tag.Attribute("s"));
    cell.offset = tag.offset;
    sheet_.rows_.back().cells.push_back(cell);
    lastColumn_ = cell.column;
  }

  SheetTemplate& sheet_;
  std::string section_;
  bool inRow_ = false;
  int lastRow_ = 0;
  int lastColumn_ = 0;
};

SheetTemplate::SheetTemplate(TemplatePackage& package, const TemplatePackage::Entry& part, std::string sheetName)
    : package_(package), part_(part), partName_(part.name), sheetName_(std::move(sheetName)) {
  SheetTemplateScan scan(*this);
  XmlStream stream(partName_, &scan, true);
  bool keeping = true;
  package.Read(part, [&](std::string_view piece) {
    if (keeping) head_.append(piece);
    stream.Feed(piece);
    // Offsets count from the part's first byte, as head_ does, so they index it directly. A piece
    // may reach into the rows; what lies past the sheetData start tag is cut off, and later pieces
    // are scanned without being kept.
    if (keeping && dataStart_ != std::string::npos && head_.size() >= dataStart_ + dataStartLength_) {
      head_.resize(dataStart_ + dataStartLength_);
      keeping = false;
    }
  });
  stream.Finish();
  if (dataStart_ == std::string::npos)
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "The template's sheet \"%1\" (%2) has no cell data"), {sheetName_, partName_}));
  for (const Row& row : rows_)
    for (const Cell& cell : row.cells) bounds_.Add(row.row, cell.column);
  // Looked up for every written cell: one entry a column.
  for (const ColumnRange& range : columns_) {
    // A range past the last column is cut to it, which also limits the table's size. A range 3 to
    // 5 with style 7 makes the table six long and fills entries 3, 4 and 5; index 0 goes unused.
    const int last = std::min(range.last, LastColumn);
    if (range.first < 1 || last < range.first) continue;
    if (static_cast<int>(columnStyles_.size()) <= last) columnStyles_.resize(static_cast<std::size_t>(last) + 1, 0);
    std::fill(columnStyles_.begin() + range.first, columnStyles_.begin() + last + 1, range.style);
  }
}

int SheetTemplate::ColumnStyle(int column) const {
  return column < static_cast<int>(columnStyles_.size()) ? columnStyles_[static_cast<std::size_t>(column)] : 0;
}

// Makes the text up to and including the sheetData start tag, with the new used range and, if
// asked, the tab's selected state. It changes nothing in the template, so it can be called again
// with other values.
std::string SheetTemplate::Opening(const CellBounds& bounds, std::optional<bool> selected) const {
  std::vector<TextEdit> edits;
  if (dimension_ != std::string::npos) {
    const std::string_view tag(head_.data() + dimension_, dimensionLength_);
    edits.push_back({dimension_, dimensionLength_, WithAttribute(tag, "ref", bounds.Reference())});
  }
  if (selected && sheetView_ != std::string::npos) {
    const std::string_view tag(head_.data() + sheetView_, sheetViewLength_);
    edits.push_back({sheetView_, sheetViewLength_, WithAttribute(tag, "tabSelected", *selected ? "true" : "false")});
  }
  // A self-closed sheetData has no room for rows: the text is cut before it and an opened form of
  // the same tag is put in its place.
  const std::size_t end = selfClosedData_ ? dataStart_ : dataStart_ + dataStartLength_;
  std::string opening = WithEdits(std::string_view(head_).substr(0, end), std::move(edits));
  if (selfClosedData_) opening += OpenedTag(std::string_view(head_).substr(dataStart_, dataStartLength_));
  return opening;
}


// ---- the writer ------------------------------------------------------------------------

SheetWriter::SheetWriter(const SheetTemplate& sheet, StylesPart& styles)
    : sheet_(sheet), styles_(styles), reader_(sheet.Reader()), bounds_(sheet.Bounds()) {
  spareRows_.reserve(OpenRows + 1);
  // A chunk is sent after it has passed ChunkSize, so a quarter more is reserved to let the
  // overshoot fit without a reallocation.
  chunk_.reserve(ChunkSize + (ChunkSize >> 2));
}

const SheetTemplate::Row* SheetWriter::TemplateRowAt(int row) const {
  const std::vector<SheetTemplate::Row>& rows = sheet_.Rows();
  // The binary search relies on the strictly ascending rows that the template scan enforces.
  const auto found = std::lower_bound(rows.begin(), rows.end(), row,
                                      [](const SheetTemplate::Row& r, int number) { return r.row < number; });
  return found != rows.end() && found->row == row ? &*found : nullptr;
}

// A written cell takes the format of the template's cell at its place, else the row's, else
// the column's: what the spreadsheet shows there before anything is typed.
int SheetWriter::StyleAt(const SheetTemplate::Row* templateRow, int column) const {
  if (templateRow) {
    for (const SheetTemplate::Cell& cell : templateRow->cells)
      if (cell.column == column) return cell.style;
    if (templateRow->style >= 0) return templateRow->style;
  }
  return sheet_.ColumnStyle(column);
}

// Finds or opens the row to write to, and lets older rows go. If OpenRows were 3, a first write to
// row 10 would write out the open rows below 7 and leave 7 to 10 open. Repeated writes to the same
// row return at once.
SheetWriter::OpenRow& SheetWriter::RowFor(int row) {
  if (row == currentRow_) return *current_;
  // The test is against the last row written out, not the distance: a row further back is still
  // taken while no row at or after it has gone out.
  if (row <= lastRowOut_)
    throw ESpreadsheetError(say::Format(
        LPU_TEXT(
            "xlsx",
            "Row %1 comes after row %2: this writer takes a sheet's rows from top to bottom, at most %3 rows back"),
        {std::to_string(row), std::to_string(highestRow_), std::to_string(OpenRows)}));
  if (row > highestRow_) {
    highestRow_ = row;
    WriteOutBefore(row - OpenRows);
  }
  auto found = open_.find(row);
  if (found == open_.end()) {
    if (spareRows_.empty()) {
      found = open_.emplace(row, OpenRow{}).first;
    } else {
      // Reuses the map node of a row already written, with the capacity of its text and entries,
      // so steady filling hardly allocates. The key may be changed because the node is outside the
      // map.
      OpenRowMap::node_type node = std::move(spareRows_.back());
      spareRows_.pop_back();
      node.key() = row;
      node.mapped().xml.clear();
      node.mapped().entries.clear();
      found = open_.insert(std::move(node)).position;
    }
  }
  currentRow_ = row;
  // Map nodes do not move when others come or go, so the pointer holds until this row is written
  // out, where WriteOutBefore clears it.
  current_ = &found->second;
  currentTemplate_ = TemplateRowAt(row);
  return *current_;
}

void SheetWriter::Write(int row, int column, const CellValue& value) {
  if (finished_)
    throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "The workbook was stored: no more cells can be written to it")));
  OpenRow& open = RowFor(row);
  std::string& xml = open.xml;
  // Cells are appended in the order of the calls; the entry made at the end records where this one
  // lies, so that WriteOut can put them in column order.
  const std::size_t start = xml.size();
  const int style = StyleAt(currentTemplate_, column);
  const std::string& prefix = currentTemplate_ ? currentTemplate_->prefix : sheet_.MainPrefix();
  bool holdsValue = true;
  if (const long long* integer = std::get_if<long long>(&value)) {
    AppendNumberCell(xml, prefix, row, column, style, *integer);
  } else if (const CellDate* date = std::get_if<CellDate>(&value)) {
    // The day number is the serial from 01.03.1900 on; an earlier day goes as its text.
    if (ClassifyCellDate(date->day).kind == CellInput::Kind::Date) {
      AppendNumberCell(xml, prefix, row, column, styles_.DateFormatFor(style), static_cast<long long>(date->day));
    } else {
      AppendTextCell(xml, prefix, row, column, style, EarlyDateText(date->day));
    }
  } else {
    const std::string& text = std::get<std::string>(value);
    const CellInput input = ClassifyCellText(text);
    // Text that reads as a number or a date is stored as one, so formulas can reckon with it; the
    // length limit concerns what stays text.
    if (input.kind == CellInput::Kind::Number) {
      AppendNumberCell(xml, prefix, row, column, style, input.number);
    } else if (input.kind == CellInput::Kind::Date) {
      AppendNumberCell(xml, prefix, row, column, styles_.DateFormatFor(style), input.number);
    } else if (ExceedsCellLimit(text)) {
      AppendTextCell(xml, prefix, row, column, style, CutToCellLimit(text));
    } else if (!text.empty()) {
      AppendTextCell(xml, prefix, row, column, style, text);
    } else {
      // An empty text empties the cell, as typing one would; its format stays.
      holdsValue = false;
      if (style != 0) {
        AppendCellStart(xml, prefix, row, column, style);
        xml += "/>";
      }
    }
  }
  // Recorded even when nothing was appended: an entry of length 0 makes WriteOut drop the
  // template's cell, or an earlier write, at that column.
  open.entries.push_back({column, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(xml.size() - start)});
  // An emptied cell does not widen the used range.
  if (holdsValue) bounds_.Add(row, column);
}

// Copies the template rows that nothing was written to. nextTemplateRow_ only moves forward, so no
// template row is output twice.
void SheetWriter::CopyTemplateRowsBefore(int row) {
  const std::vector<SheetTemplate::Row>& rows = sheet_.Rows();
  for (; nextTemplateRow_ < rows.size() && rows[nextTemplateRow_].row < row; ++nextTemplateRow_)
    CopyTemplate(rows[nextTemplateRow_].offset, rows[nextTemplateRow_].length);
}

void SheetWriter::WriteOutBefore(int row) {
  // The map is ordered by row, so taking the first again and again gives ascending output whatever
  // order the rows were opened in.
  while (!open_.empty() && open_.begin()->first < row) {
    const auto first = open_.begin();
    WriteOut(first->first, first->second);
    lastRowOut_ = first->first;
    if (currentRow_ == first->first) {
      currentRow_ = 0;
      current_ = nullptr;
    }
    spareRows_.push_back(open_.extract(first));
  }
  if (chunk_.size() >= ChunkSize) Send();
}

// Merges one written row with the template's row of the same number, both in column order.
// Template rows before it go first, since the sheet's rows must ascend.
void SheetWriter::WriteOut(int row, OpenRow& cells) {
  CopyTemplateRowsBefore(row);
  const std::vector<SheetTemplate::Row>& rows = sheet_.Rows();
  const SheetTemplate::Row* templateRow =
      nextTemplateRow_ < rows.size() && rows[nextTemplateRow_].row == row ? &rows[nextTemplateRow_] : nullptr;
  std::vector<Entry>& entries = cells.entries;
  // Cells of a row mostly come left to right; the last write to a cell wins.
  const auto byColumn = [](const Entry& a, const Entry& b) { return a.column < b.column; };
  // The sort has to be stable: writes to the same column keep their order, and the merge below
  // takes the last of them.
  if (!std::is_sorted(entries.begin(), entries.end(), byColumn)) std::stable_sort(entries.begin(), entries.end(), byColumn);
  // A row that only had cells emptied and is not in the template is left out altogether.
  const bool anything = templateRow || std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.length > 0; });
  if (anything) {
    if (templateRow) {
      std::string start;
      reader_->Copy(templateRow->offset, templateRow->startTagLength, [&start](std::string_view piece) { start += piece; });
      // The row's spans would tell a reader its cells end where written ones go on.
      const auto outside = [templateRow](const Entry& e) { return e.length > 0 && !templateRow->Spans(e.column); };
      if (!templateRow->spans.empty() && std::any_of(entries.begin(), entries.end(), outside))
        start = WithoutAttribute(start, "spans");
      // A self-closed template row becomes an open tag, since cells and an end tag follow.
      chunk_ += templateRow->selfClosed ? OpenedTag(start) : start;
    } else {
      chunk_ += '<';
      chunk_ += sheet_.MainPrefix();
      chunk_ += "row r=\"";
      AppendInteger(chunk_, row);
      chunk_ += "\">";
    }
    static const std::vector<SheetTemplate::Cell> none;
    const std::vector<SheetTemplate::Cell>& templateCells = templateRow ? templateRow->cells : none;
    std::size_t t = 0;
    // With template cells in columns 2, 4 and 6 and writes to 4 and 5: cell 2 is copied, 4 is
    // skipped for the written one, 5 is added, and the loop after this one copies 6.
    for (std::size_t i = 0; i < entries.size(); ++i) {
      while (i + 1 < entries.size() && entries[i + 1].column == entries[i].column) ++i;
      const Entry& entry = entries[i];
      for (; t < templateCells.size() && templateCells[t].column < entry.column; ++t)
        CopyTemplate(templateCells[t].offset, templateCells[t].length);
      if (t < templateCells.size() && templateCells[t].column == entry.column) ++t;  // replaced
      chunk_.append(cells.xml, entry.offset, entry.length);
    }
    for (; t < templateCells.size(); ++t) CopyTemplate(templateCells[t].offset, templateCells[t].length);
    chunk_.append("</").append(templateRow ? templateRow->prefix : sheet_.MainPrefix()).append("row>");
  }
  if (templateRow) ++nextTemplateRow_;
}

void SheetWriter::CopyTemplate(std::size_t offset, std::size_t length) {
  reader_->Copy(offset, length, [this](std::string_view piece) { chunk_ += piece; });
}

void SheetWriter::Send() {
  // Push gives back an empty buffer, often a used one that already has the capacity; for a new one
  // the reserve makes it.
  std::string next = worker_.Push(std::move(chunk_));
  chunk_ = std::move(next);
  chunk_.reserve(ChunkSize + (ChunkSize >> 2));
}

// Drains the open rows, then the template rows after them, closes the cell data and copies what
// the template has behind it. The order is that of the part. finished_ is set last, and a second
// call does nothing.
void SheetWriter::Finish() {
  if (finished_) return;
  WriteOutBefore(INT_MAX);
  CopyTemplateRowsBefore(INT_MAX);
  chunk_ += sheet_.ClosingPrefix();
  // No receiver is given, so nothing of this stretch is added to the chunk; CopyRest then goes on
  // from the closing offset.
  reader_->CopyUntil(sheet_.ClosingOffset(), {});
  reader_->CopyRest([this](std::string_view piece) {
    chunk_ += piece;
    if (chunk_.size() >= ChunkSize) Send();
  });
  Send();
  worker_.Finish();
  finished_ = true;
}

// Needs Finish first, for the worker's CRC, size and file are final only then. Head and tail are
// two pieces of one deflate stream: the tail was compressed on its own and never refers back into
// the head.
DeflatedPart SheetWriter::Part(std::optional<bool> selected) const {
  const std::string opening = sheet_.Opening(bounds_, selected);
  DeflatedPart part;
  part.name = sheet_.PartName();
  part.head = DeflateOpening(opening);
  const auto openingCrc = crc32_z(0, reinterpret_cast<const Bytef*>(opening.data()), opening.size());
  // Gives the CRC of the opening followed by the rows from their separate CRCs and the length of
  // the second, without reading the rows again. Both CRC and size concern the uncompressed text.
  part.crc = static_cast<std::uint32_t>(crc32_combine64(openingCrc, worker_.Crc(), static_cast<z_off64_t>(worker_.Size())));
  part.size = opening.size() + worker_.Size();
  part.tail = worker_.Compressed();
  return part;
}

}  // namespace xlsx
