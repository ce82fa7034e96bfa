/*
 * Finds places in the workbook and core properties parts by scanning them, then changes just those
 * places in the text. The scanners record byte offsets, which hold only for the very text that was
 * scanned. Each function therefore scans and edits in one go, and gives the text back unchanged
 * where it finds no place for its edit. W3cdtfNow supplies the time in the form that the core
 * properties take.
 */
#include "WorkbookParts.h"

#include <ctime>
#include <string_view>
#include <vector>

#include "XmlScan.h"

namespace xlsx {
namespace {

constexpr std::string_view DcTermsNs = "http://purl.org/dc/terms/";

// What comes after calcPr in a workbook: a new one goes before the first of these.
bool ComesAfterCalcPr(std::string_view name) {
  // The schema fixes the order of a workbook's children, so a calcPr put behind one of these would
  // make the part invalid.
  for (const std::string_view later : {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                                       "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"})
    if (name == later) return true;
  return false;
}

// Looks for the first calcPr and, in case there is none, for the place where one may go. The
// prefix of the root is kept for writing a new element.
class CalcScan final : public XmlVisitor {
 public:
  void Start(const XmlTag& tag) override {
    if (tag.depth == 1) prefix = tag.QualifiedPrefix();
    if (tag.depth != 2) return;
    if (tag.Is(MainNs, "calcPr") && calcPr == std::string::npos) {
      calcPr = tag.offset;
      calcPrLength = tag.length;
    } else if (tag.ns == MainNs && ComesAfterCalcPr(tag.name) && insertAt == std::string::npos) {
      insertAt = tag.offset;
    }
  }
  void End(const XmlTag& start, const XmlTag& end) override {
    // None of the later elements is there, so the new one goes right before the root's end tag.
    if (start.depth == 1 && insertAt == std::string::npos) insertAt = end.offset;
  }
  std::string prefix;
  std::size_t calcPr = std::string::npos, calcPrLength = 0;
  std::size_t insertAt = std::string::npos;
};

// The two dates of the core properties, each as its element's range.
class CoreScan final : public XmlVisitor {
 public:
  struct Element {
    std::size_t start = std::string::npos, end = 0;  // the whole element
    std::size_t contentStart = 0, contentEnd = 0;
    bool selfClosed = false;
  };
  void Start(const XmlTag& tag) override {
    if (tag.depth == 2 && tag.ns == DcTermsNs) {
      // Only the first element of each name is recorded; a repeated one is ignored.
      if (Element* element = Which(tag.name); element && element->start == std::string::npos) {
        element->start = tag.offset;
        element->contentStart = tag.offset + tag.length;
        current_ = element;
      }
    }
  }
  void End(const XmlTag& start, const XmlTag& end) override {
    if (start.depth == 1) rootEnd = end.offset;
    if (start.depth == 2 && current_) {
      current_->contentEnd = end.offset;
      current_->end = end.offset + end.length;
      current_->selfClosed = end.length == 0;
      // A self-closed element has no end tag, so it ends where its start tag does.
      if (current_->selfClosed) current_->end = current_->contentStart;
      current_ = nullptr;
    }
  }
  Element created, modified;
  std::size_t rootEnd = std::string::npos;

 private:
  Element* Which(std::string_view name) {
    if (name == "created") return &created;
    if (name == "modified") return &modified;
    return nullptr;
  }
  // The date element now open, pointing at one of the two members above; null between them.
  Element* current_ = nullptr;
};

// A date element that declares what it uses, so that it stands wherever it goes.
std::string DateElement(std::string_view name, const std::string& time) {
  std::string element = "<dcterms:";
  element.append(name).append(" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"dcterms:W3CDTF\">");
  AppendEscaped(element, time);
  return element.append("</dcterms:").append(name).append(">");
}

}  // namespace

std::string WithFullCalcOnLoad(const std::string& workbookXml, const std::string& partName) {
  CalcScan scan;
  ScanXml(workbookXml, partName, scan, true);
  if (scan.calcPr != std::string::npos) {
    // Just the start tag is handed on, with the attributes it already has.
    const std::string_view tag(workbookXml.data() + scan.calcPr, scan.calcPrLength);
    return WithEdits(workbookXml, {{scan.calcPr, scan.calcPrLength, WithAttribute(tag, "fullCalcOnLoad", "1")}});
  }
  if (scan.insertAt == std::string::npos) return workbookXml;
  // A length of 0 replaces nothing and so inserts. The root's prefix puts the element in the
  // workbook's namespace.
  return WithEdits(workbookXml, {{scan.insertAt, 0, "<" + scan.prefix + "calcPr fullCalcOnLoad=\"1\"/>"}});
}

std::string WithCreatedAndModified(const std::string& coreXml, const std::string& partName, const std::string& time) {
  CoreScan scan;
  ScanXml(coreXml, partName, scan, true);
  if (scan.rootEnd == std::string::npos) return coreXml;  // a root without an end: nothing to put in
  std::vector<TextEdit> edits;
  std::string missing;
  for (const auto& [element, name] : {std::pair{&scan.created, "created"}, std::pair{&scan.modified, "modified"}}) {
    if (element->start == std::string::npos) {
      missing += DateElement(name, time);
    } else if (element->selfClosed) {
      // There is no content range to fill between tags, so the whole element is replaced.
      edits.push_back({element->start, element->end - element->start, DateElement(name, time)});
    } else {
      std::string escaped;
      AppendEscaped(escaped, time);
      // Only the text changes; the element keeps its own tags and attributes.
      edits.push_back({element->contentStart, element->contentEnd - element->contentStart, escaped});
    }
  }
  // Missing dates go in as one edit, which keeps "created" before "modified" at the shared offset.
  if (!missing.empty()) edits.push_back({scan.rootEnd, 0, missing});
  return WithEdits(coreXml, std::move(edits));
}

std::string W3cdtfNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The form takes 20 characters and the closing zero, so 32 is enough.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace xlsx
