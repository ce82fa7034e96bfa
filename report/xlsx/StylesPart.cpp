/*
 * Reads the template's xl/styles.xml once, hands out cell formats that show dates, and renders the
 * part with whatever had to be added. The constructor scans the text into byte offsets and judges
 * for each cell format whether it already shows a date. DateFormatFor then answers from that list
 * or reserves the number of a new variant, without touching the text. Render splices the reserved
 * variants into the original text, so it has to run after the last DateFormatFor call whose number
 * is used in a sheet.
 */
#include "StylesPart.h"

#include <cctype>
#include <algorithm>
#include <charconv>

#include "Say.h"
#include "Spreadsheet.h"
#include "XmlScan.h"

namespace xlsx {
namespace {

// from_chars leaves the value alone when it cannot parse, so missing, malformed or overflowing
// text yields the fallback. Trailing characters are ignored: "12x" gives 12.
int ToInt(std::string_view text, int otherwise = 0) {
  int value = otherwise;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Built-in formats need no numFmt element in the part, so only their number tells that they show a
// date or time.
bool IsBuiltInDateFormat(int id) { return (id >= 14 && id <= 22) || (id >= 45 && id <= 47); }

}  // namespace

// Looks for a date or time letter outside literals. In "[Red]0.00" the d is skipped with its
// bracket, and in "0 \d" it is escaped, so both give false; "dd.mm.yyyy" gives true at its first
// letter. An unclosed quote or bracket ends the search with false.
bool FormatShowsDate(int numFmtId, const std::string& code) {
  if (IsBuiltInDateFormat(numFmtId)) return true;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(code[i])));
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown, padded or repeated as it is
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string::npos) return false;
      const std::string inside = code.substr(i + 1, close - i - 1);
      // [h], [mm], [ss]: elapsed time. Colours, conditions and locales show nothing.
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string::npos) return true;
      i = close;
    } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's') {
      return true;
    }
  }
  return false;
}

// Records positions rather than copies, so the offsets hold only for the exact text scanned. A
// cell format's index in xfNumFmt and xfs is its style number.
class StylesScan : public XmlVisitor {
 public:
  void Start(const XmlTag& tag) override {
    if (tag.depth == 1) {
      if (!tag.Is(MainNs, "styleSheet"))
        throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "The template's part xl/styles.xml holds no cell formats")));
      rootPrefix = tag.QualifiedPrefix();
    }
    // Taken before the namespace check, since a new numFmts has to precede the first child
    // whatever namespace that has.
    if (tag.depth == 2 && firstChild == std::string::npos) firstChild = tag.offset;
    if (tag.ns != MainNs) {
      // Otherwise the children of a foreign element would count towards the section before it.
      if (tag.depth == 2) section_.clear();
      return;
    }
    if (tag.depth == 2) section_ = tag.name;
    if (tag.depth == 2 && tag.name == "numFmts") {
      hasNumFmts = true;
      numFmtsStart = tag.offset;
      numFmtsStartLength = tag.length;
      numFmtsPrefix = tag.QualifiedPrefix();
    } else if (tag.depth == 2 && tag.name == "cellXfs") {
      cellXfsStart = tag.offset;
      cellXfsStartLength = tag.length;
    } else if (tag.depth == 3 && section_ == "numFmts" && tag.name == "numFmt") {
      // The section matters here and below: cellStyleXfs also holds xf elements at this depth, and
      // counting them would shift the style numbers.
      numberFormats[ToInt(tag.Attribute("numFmtId"), -1)] = std::string(tag.Attribute("formatCode"));
    } else if (tag.depth == 3 && section_ == "cellXfs" && tag.name == "xf") {
      xfNumFmt.push_back(ToInt(tag.Attribute("numFmtId")));
    }
  }
  void End(const XmlTag& start, const XmlTag& end) override {
    if (start.depth == 1) {
      rootEnd = end.offset;
    } else if (start.ns != MainNs) {
      return;
    } else if (start.depth == 3 && section_ == "cellXfs" && start.name == "xf") {
      xfs.push_back({start.offset, end.offset + end.length - start.offset, start.length});
    } else if (start.depth == 2 && start.name == "numFmts") {
      numFmtsEnd = end.offset;
      numFmtsSelfClosed = end.length == 0;
    } else if (start.depth == 2 && start.name == "cellXfs") {
      cellXfsEnd = end.offset;
      cellXfsSelfClosed = end.length == 0;
    }
  }

  std::string section_;
  std::string rootPrefix, numFmtsPrefix;  // "" or "x:"
  bool hasNumFmts = false, numFmtsSelfClosed = false, cellXfsSelfClosed = false;
  std::size_t numFmtsStart = 0, numFmtsStartLength = 0, numFmtsEnd = 0;
  std::size_t cellXfsStart = std::string::npos, cellXfsStartLength = 0, cellXfsEnd = 0;
  std::size_t firstChild = std::string::npos, rootEnd = 0;
  std::map<int, std::string> numberFormats;
  std::vector<int> xfNumFmt;
  struct XfRange {
    std::size_t offset, length, startTagLength;
  };
  std::vector<XfRange> xfs;
};

struct StylesPart::Scan : StylesScan {};

StylesPart::StylesPart(std::string xml, std::string dateFormatCode)
    : xml_(std::move(xml)), dateFormatCode_(std::move(dateFormatCode)), scan_(std::make_unique<Scan>()) {
  ScanXml(xml_, "xl/styles.xml", *scan_, true);
  if (scan_->cellXfsStart == std::string::npos || scan_->xfs.empty())
    throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "The template's part xl/styles.xml has no cell formats")));
  // Custom format ids start at 164, so a template without any gets 164, and one whose highest is
  // 170 gets 171.
  int largest = 163;
  for (const auto& [id, code] : scan_->numberFormats) {
    // The map runs by ascending id, so the lowest id with the same code is reused.
    if (code == dateFormatCode_ && dateFormatId_ == 0) dateFormatId_ = id;
    largest = std::max(largest, id);
  }
  if (dateFormatId_ == 0) {
    dateFormatId_ = largest + 1;
    addFormat_ = true;
  }
  for (std::size_t i = 0; i < scan_->xfs.size(); ++i) {
    const int id = scan_->xfNumFmt[i];
    const auto custom = scan_->numberFormats.find(id);
    showsDate_.push_back(FormatShowsDate(id, custom == scan_->numberFormats.end() ? std::string() : custom->second));
  }
}

// Defined here, where Scan is a complete type, as the unique_ptr needs to delete it.
StylesPart::~StylesPart() = default;

int StylesPart::Count() const { return static_cast<int>(showsDate_.size()); }

// With 10 template formats, asking for style 3, then 5, then 3 again gives 10, 11 and 10. Numbers
// outside the template's formats, variants included, are treated as style 0, which exists because
// the constructor refuses a part without formats.
int StylesPart::DateFormatFor(int style) {
  if (style < 0 || style >= static_cast<int>(showsDate_.size())) style = 0;
  if (showsDate_[static_cast<std::size_t>(style)]) return style;
  const auto found = dateVariants_.find(style);
  if (found != dateVariants_.end()) return found->second;
  const int variant = static_cast<int>(showsDate_.size() + added_.size());
  dateVariants_.emplace(style, variant);
  added_.push_back(style);
  return variant;
}

std::string StylesPart::Render() const {
  // Without variants nothing refers to the date format, so it is not added either.
  if (added_.empty()) return xml_;
  const Scan& s = *scan_;
  std::vector<TextEdit> edits;
  // New elements take the prefix the main namespace has where they go.
  const auto format = [this](const std::string& prefix) {
    std::string text = "<" + prefix + "numFmt numFmtId=\"" + std::to_string(dateFormatId_) + "\" formatCode=\"";
    AppendEscaped(text, dateFormatCode_);
    return text + "\"/>";
  };
  if (addFormat_) {
    const std::string count = std::to_string(s.numberFormats.size() + 1);
    if (!s.hasNumFmts) {
      // numFmts comes first in the style sheet.
      const std::string& p = s.rootPrefix;
      edits.push_back({s.firstChild == std::string::npos ? s.rootEnd : s.firstChild, 0,
                       "<" + p + "numFmts count=\"1\">" + format(p) + "</" + p + "numFmts>"});
    } else if (s.numFmtsSelfClosed) {
      const std::string_view start(xml_.data() + s.numFmtsStart, s.numFmtsStartLength);
      edits.push_back({s.numFmtsStart, s.numFmtsStartLength,
                       OpenedTag(WithAttribute(start, "count", "1")) + format(s.numFmtsPrefix) + "</" + s.numFmtsPrefix + "numFmts>"});
    } else {
      const std::string_view start(xml_.data() + s.numFmtsStart, s.numFmtsStartLength);
      edits.push_back({s.numFmtsStart, s.numFmtsStartLength, WithAttribute(start, "count", count)});
      edits.push_back({s.numFmtsEnd, 0, format(s.numFmtsPrefix)});
    }
  }
  std::string variants;
  // Appended in the order reserved, which makes each position match the number DateFormatFor
  // returned. Each copy keeps the font, fill, border and child elements of its source and changes
  // only the number format.
  for (const int style : added_) {
    const auto& xf = s.xfs[static_cast<std::size_t>(style)];
    const std::string_view start(xml_.data() + xf.offset, xf.startTagLength);
    std::string tag = WithAttribute(start, "numFmtId", std::to_string(dateFormatId_));
    tag = WithAttribute(tag, "applyNumberFormat", "true");
    variants += tag;
    variants.append(xml_, xf.offset + xf.startTagLength, xf.length - xf.startTagLength);
  }
  const std::string_view cellXfsStart(xml_.data() + s.cellXfsStart, s.cellXfsStartLength);
  edits.push_back({s.cellXfsStart, s.cellXfsStartLength,
                   WithAttribute(cellXfsStart, "count", std::to_string(showsDate_.size() + added_.size()))});
  // A zero length inserts before the closing tag, after the template's own formats, whose numbers
  // therefore stay valid.
  edits.push_back({s.cellXfsEnd, 0, variants});
  return WithEdits(xml_, std::move(edits));
}

}  // namespace xlsx
