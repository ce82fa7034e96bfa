/*
 * Reads texts out of the shared strings and worksheet parts, and points chart series at a given
 * block of rows. Each entry point runs a visitor over its part with ScanXml and then takes what
 * the visitor gathered. Shared strings have to be read before the sheets, since a cell of type "s"
 * holds just an index into them. For a chart the visitor collects edits by byte offset while the
 * text stays unchanged, and they are applied together after the scan.
 */
#include "SummaryParts.h"

#include <cstdlib>
#include <optional>

#include "Encoding.h"
#include "XmlScan.h"

namespace xlsx {

namespace {

constexpr std::string_view ChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// Element content as the parser gave it, its references resolved (the parser has checked them).
std::string Unescaped(std::string_view raw) {
  // For "&#x41;" the name is "#x41", the digits "41" read as hex give 65, and "A" is added. A name
  // that matches no case adds nothing, and a '&' without a later ';' keeps the rest of the text as
  // it stands.
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      text += raw[i];
      continue;
    }
    const std::size_t end = raw.find(';', i);
    if (end == std::string_view::npos) {
      text += raw.substr(i);
      break;
    }
    const std::string_view name = raw.substr(i + 1, end - i - 1);
    if (name == "amp") text += '&';
    else if (name == "lt") text += '<';
    else if (name == "gt") text += '>';
    else if (name == "quot") text += '"';
    else if (name == "apos") text += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits(name.substr(hex ? 2 : 1));
      const unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
      // Unicode ends at 0x10FFFF, so a larger number adds nothing. That includes one too long for
      // strtoul, which returns its largest value.
      if (code < 0x110000) AppendUtf8(text, static_cast<char32_t>(code));
    }
    i = end;
  }
  return text;
}

// The content is a view into xml and lasts no longer than that text. An end tag of length 0 means
// a self-closed element, which has no content.
std::string_view Between(std::string_view xml, const XmlTag& start, const XmlTag& end) {
  const std::size_t from = start.offset + start.length;
  return end.length == 0 || end.offset < from ? std::string_view() : xml.substr(from, end.offset - from);
}

// "B12" -> row 12, column 2; nothing for anything else.
bool ParseReference(std::string_view reference, int& row, int& column) {
  // Letters count in base 26 without a zero: "AB12" gives 1, then 1 * 26 + 2 = 28, and row 12. The
  // limits are checked inside the loops, so a long run of letters or digits is refused before the
  // int can overflow. A '$' may stand before either half.
  std::size_t i = 0;
  column = 0;
  row = 0;
  if (i < reference.size() && reference[i] == '$') ++i;
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
    column = column * 26 + (reference[i] - 'A' + 1);
    if (column > 16384) return false;
  }
  if (i < reference.size() && reference[i] == '$') ++i;
  for (; i < reference.size() && reference[i] >= '0' && reference[i] <= '9'; ++i) {
    row = row * 10 + (reference[i] - '0');
    if (row > 1048576) return false;
  }
  return i == reference.size() && row > 0 && column > 0;
}

// The reverse of the letters in ParseReference. For 28, (28 - 1) % 26 = 1 gives "B" and (28 - 1) /
// 26 = 1 gives "A" in front of it: "AB".
std::string ColumnLetters(int column) {
  std::string letters;
  for (; column > 0; column = (column - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
  return letters;
}

// Collects the string cells of a sheet, or the items of the shared strings part.
class TextsScan final : public XmlVisitor {
 public:
  // A null `shared` means the part is the shared strings themselves and each finished item is
  // kept. Otherwise the part is a sheet, and indexes are looked up in `shared`, which must outlive
  // the scan.
  TextsScan(std::string_view xml, const std::vector<std::string>* shared) : xml_(xml), shared_(shared) {}

  void Start(const XmlTag& tag) override {
    if (tag.ns != MainNs) return;
    if (tag.name == "row") {
      const std::string row(tag.Attribute("r"));
      // The position may be left out: a row then follows the one before it, and a cell takes the
      // next column. That is why the column goes back to 0 at each row.
      row_ = row.empty() ? row_ + 1 : std::atoi(row.c_str());
      column_ = 0;
    } else if (tag.name == "c") {
      int row = 0, column = 0;
      if (ParseReference(tag.Attribute("r"), row, column)) {
        row_ = row;
        column_ = column;
      } else {
        ++column_;
      }
      type_ = std::string(tag.Attribute("t"));
      value_.clear();
      inCell_ = true;
    } else if (tag.name == "si") {
      value_.clear();
    } else if (tag.name == "rPh") {
      // Phonetic runs carry a reading aid and not the text itself, so End passes over their "t"
      // elements while this is above 0.
      ++phonetic_;
    }
  }

  void End(const XmlTag& start, const XmlTag& end) override {
    if (start.ns != MainNs) return;
    if (start.name == "rPh") {
      --phonetic_;
    } else if (start.name == "t" && phonetic_ == 0) {
      // Added rather than assigned, because rich text is split into runs: "Ab" and "cd" in two
      // runs make "Abcd".
      value_ += Unescaped(Between(xml_, start, end));
    } else if (start.name == "v" && inCell_) {
      value_ = Unescaped(Between(xml_, start, end));
    } else if (start.name == "si" && !shared_) {
      // Empty items are kept too. Dropping one would shift the index of each string after it.
      strings.push_back(std::move(value_));
      value_.clear();
    } else if (start.name == "c") {
      inCell_ = false;
      std::optional<std::string> text;
      if (type_ == "s" && shared_) {
        const long index = std::atol(value_.c_str());
        // An index outside the shared strings leaves `text` unset, and the cell is left out
        // instead of failing the read.
        if (index >= 0 && static_cast<std::size_t>(index) < shared_->size()) text = (*shared_)[static_cast<std::size_t>(index)];
      } else if (type_ == "inlineStr" || type_ == "str") {
        text = value_;
      }
      // Numbers, booleans and other types never set `text`, so they are not reported, and neither
      // are empty strings.
      if (text && !text->empty()) cells.push_back({row_, column_, std::move(*text)});
    }
  }

  std::vector<std::string> strings;
  std::vector<SheetText> cells;

 private:
  std::string_view xml_;
  const std::vector<std::string>* shared_;
  int row_ = 0, column_ = 0;
  std::string type_, value_;
  bool inCell_ = false;
  int phonetic_ = 0;
};

// A chart formula that names one column of a sheet: 'Сводка'!$B$23:$B$40.
struct ColumnRange {
  // Without its outer quotes and with doubled quotes made single, to compare directly with the
  // sheet name in ChartRows.
  std::string sheet;
  int column = 0;
};

std::optional<ColumnRange> ParseColumnRange(std::string_view formula) {
  while (!formula.empty() && formula.front() == '(' && formula.back() == ')') formula = formula.substr(1, formula.size() - 2);
  // The last '!' is the separator, since a quoted sheet name may contain one.
  const std::size_t bang = formula.rfind('!');
  if (bang == std::string_view::npos) return std::nullopt;
  std::string_view sheet = formula.substr(0, bang);
  std::string name;
  if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
    sheet = sheet.substr(1, sheet.size() - 2);
    for (std::size_t i = 0; i < sheet.size(); ++i) {
      name += sheet[i];
      // A quote inside a quoted name is written twice: 'It''s' is read as It's.
      if (sheet[i] == '\'' && i + 1 < sheet.size() && sheet[i + 1] == '\'') ++i;
    }
  } else {
    name = std::string(sheet);
  }
  const std::string_view range = formula.substr(bang + 1);
  const std::size_t colon = range.find(':');
  int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
  // Without a colon substr takes the whole range, so "$B$23" is read as a range of one cell.
  if (!ParseReference(range.substr(0, colon), firstRow, firstColumn)) return std::nullopt;
  if (colon == std::string_view::npos) {
    lastRow = firstRow;
    lastColumn = firstColumn;
  } else if (!ParseReference(range.substr(colon + 1), lastRow, lastColumn)) {
    return std::nullopt;
  }
  if (firstColumn != lastColumn) return std::nullopt;
  return ColumnRange{std::move(name), firstColumn};
}

// The content of a series' categories or values: a reference to the rows and a copy of them.
std::string SeriesData(const std::string& prefix, const ChartRows& rows, bool categories) {
  const int column = categories ? rows.nameColumn : rows.countColumn;
  // With no rows (lastRow below firstRow) the formula still names the first row, as a range must
  // not run backwards. The copy then has a count of 0 and no points.
  const int lastRow = rows.lastRow >= rows.firstRow ? rows.lastRow : rows.firstRow;
  std::string sheet;
  for (const char c : rows.sheet) {
    sheet += c;
    if (c == '\'') sheet += '\'';
  }
  const std::string letters = "$" + ColumnLetters(column) + "$";
  std::string formula = "'" + sheet + "'!" + letters + std::to_string(rows.firstRow) + ":" + letters + std::to_string(lastRow);
  // The prefix is joined on directly, so it has to bring its own colon. It keeps the new elements
  // in the chart's namespace.
  const auto element = [&](const char* name) { return prefix + name; };
  // Both ends count: rows 23 to 40 are 18 points.
  const std::size_t count = rows.lastRow >= rows.firstRow ? static_cast<std::size_t>(rows.lastRow - rows.firstRow + 1) : 0;
  std::string out = "<" + element(categories ? "strRef" : "numRef") + "><" + element("f") + ">";
  AppendEscaped(out, formula);
  out += "</" + element("f") + "><" + element(categories ? "strCache" : "numCache") + ">";
  if (!categories) out += "<" + element("formatCode") + ">General</" + element("formatCode") + ">";
  out += "<" + element("ptCount") + " val=\"" + std::to_string(count) + "\"/>";
  for (std::size_t i = 0; i < count; ++i) {
    out += "<" + element("pt") + " idx=\"" + std::to_string(i) + "\"><" + element("v") + ">";
    if (categories) {
      // Each row gets a point even where the lists are shorter: a missing name is empty and a
      // missing count is 0.
      AppendEscaped(out, i < rows.names.size() ? rows.names[i] : std::string());
    } else {
      out += std::to_string(i < rows.counts.size() ? rows.counts[i] : 0);
    }
    out += "</" + element("v") + "></" + element("pt") + ">";
  }
  out += "</" + element(categories ? "strCache" : "numCache") + "></" + element(categories ? "strRef" : "numRef") + ">";
  return out;
}

// Keeps the path of open elements to recognise "cat" and "val" directly under "ser". While inside
// one it remembers the formula, and at its end it decides whether the content is replaced.
class ChartScan final : public XmlVisitor {
 public:
  ChartScan(std::string_view xml, const ChartRows& rows) : xml_(xml), rows_(rows) {}

  void Start(const XmlTag& tag) override {
    // An element of another namespace goes in as an empty name, so the depth stays right but it
    // can match nothing.
    path_.emplace_back(tag.ns == ChartNs ? tag.name : std::string_view());
    const std::size_t depth = path_.size();
    if (tag.ns == ChartNs && (tag.name == "cat" || tag.name == "val") && depth >= 2 && path_[depth - 2] == "ser") {
      prefix_ = tag.QualifiedPrefix();  // the tag's views last only as long as the element's start
      dataDepth_ = depth;
      formula_.clear();
    }
  }

  void End(const XmlTag& start, const XmlTag& end) override {
    const std::size_t depth = path_.size();
    path_.pop_back();
    if (dataDepth_ == 0) return;
    // Two levels down is the formula of the reference itself, as in cat/strRef/f. One nested
    // deeper is ignored.
    if (start.Is(ChartNs, "f") && depth == dataDepth_ + 2) formula_ = Unescaped(Between(xml_, start, end));
    if (depth != dataDepth_ || end.length == 0) return;
    dataDepth_ = 0;
    const bool categories = start.name == "cat";
    const std::optional<ColumnRange> range = ParseColumnRange(formula_);
    // Both sheet and column must match, and categories are held against the name column, values
    // against the count column. The rows of the old formula play no part.
    if (!range || range->sheet != rows_.sheet || range->column != (categories ? rows_.nameColumn : rows_.countColumn)) return;
    const std::size_t from = start.offset + start.length;
    // Covers only what lies between the tags, so the "cat" or "val" element itself stays.
    edits.push_back({from, end.offset - from, SeriesData(prefix_, rows_, categories)});
  }

  std::vector<TextEdit> edits;

 private:
  std::string_view xml_;
  const ChartRows& rows_;
  std::vector<std::string> path_;
  std::string prefix_;
  std::size_t dataDepth_ = 0;
  std::string formula_;
};

}  // namespace

std::vector<std::string> ReadSharedStrings(std::string_view xml, const std::string& partName) {
  TextsScan scan(xml, nullptr);
  ScanXml(xml, partName, scan);
  return std::move(scan.strings);
}

std::vector<SheetText> ReadSheetTexts(std::string_view xml, const std::string& partName,
                                      const std::vector<std::string>& sharedStrings) {
  TextsScan scan(xml, &sharedStrings);
  ScanXml(xml, partName, scan);
  return std::move(scan.cells);
}

std::string PointedChart(std::string_view xml, const std::string& partName, const ChartRows& rows) {
  ChartScan scan(xml, rows);
  ScanXml(xml, partName, scan, true);
  if (scan.edits.empty()) return std::string(xml);
  return WithEdits(xml, std::move(scan.edits));
}

}  // namespace xlsx
