/*
 * Fills an .xlsx template and stores it as a new workbook without an office program. Opening a
 * template checks its relationships, loads the parts to be edited, and streams through the rest to
 * check them. Cells then go to one writer per sheet, while chart changes wait in a list. Storing
 * finishes the writers, applies the chart changes, and walks the template's entries in order,
 * giving out each one as written, edited or copied. Sheet names and texts are converted between
 * Windows-1251 on the caller's side and UTF-8 inside the package.
 */
#include "XlsxSpreadsheet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "CellText.h"
#include "Encoding.h"
#include "PendingFile.h"
#include "Say.h"
#include "SheetPart.h"
#include "StylesPart.h"
#include "SummaryParts.h"
#include "WorkbookParts.h"
#include "XmlScan.h"
#include "ZipPackage.h"

namespace fs = std::filesystem;

namespace {

using namespace xlsx;

// The size limits of a sheet, which WriteCell enforces; rows and columns count from 1.
constexpr int LastRow = 1048576;
constexpr int LastColumn = 16384;
// Given to the workbook part on storing if the template declares another type for it.
constexpr std::string_view WorkbookContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr std::string_view ChartContentType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";


// The short date in a workbook's own terms: an en-US code, marked as such, as the office
// writes the same format.
std::string DateFormatCode() {
  // For example "DD\.MM\.YYYY" becomes "[$-409]dd\.mm\.yyyy".
  std::string code = ShortDateFormatCode();
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return "[$-409]" + code;
}

// The dot is part of the result: "Report.XLSX" gives ".xlsx", and a name without an extension
// gives "".
std::string LowerExtension(const std::string& pathUtf8) {
  std::string extension = fs::path(pathUtf8).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A target is a URI: "%20" stands for a blank of the part's name, and "#..." is no part of it.
std::string UnescapedTarget(std::string_view target) {
  target = target.substr(0, target.find('#'));
  std::string name;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Both digits must exist and be hex: "%20" gives 2 * 16 + 0 = 32, a blank. Any other '%' is
    // kept as a plain character.
    if (target[i] == '%' && i + 2 < target.size() && HexValue(target[i + 1]) >= 0 && HexValue(target[i + 2]) >= 0) {
      name += static_cast<char>(HexValue(target[i + 1]) * 16 + HexValue(target[i + 2]));
      i += 2;
    } else {
      name += target[i];
    }
  }
  return name;
}

// "xl/workbook.xml" + "worksheets/sheet1.xml" -> "xl/worksheets/sheet1.xml"; "/x" is absolute.
// A target that climbs out of the package keeps its leading "../".
std::string ResolvePart(const std::string& fromPart, std::string_view escapedTarget) {
  const std::string target = UnescapedTarget(escapedTarget);
  // Entry names in the package have no leading slash, so it is taken off an absolute target.
  if (!target.empty() && target.front() == '/') return fs::path(target.substr(1)).lexically_normal().generic_string();
  const std::size_t slash = fromPart.rfind('/');
  // Normalising works on the text alone: "xl/worksheets/sheet1.xml" with
  // "../drawings/drawing1.xml" gives "xl/drawings/drawing1.xml".
  fs::path path = fs::path(slash == std::string::npos ? std::string() : fromPart.substr(0, slash)) / target;
  return path.lexically_normal().generic_string();
}

// "xl/_rels/workbook.xml.rels" -> "xl/workbook.xml"; "_rels/.rels" -> "" (the package).
std::string SourceOfRelationships(const std::string& relsPart) {
  // The name must end in ".rels" in some letter case, which CheckRelationships makes sure of
  // before calling. For "xl/_rels/workbook.xml.rels" the source is "workbook.xml", the folder
  // "xl/_rels" and the parent "xl".
  const std::string file = fs::path(relsPart).filename().string();
  const std::string source = file.substr(0, file.size() - 5);  // without ".rels"
  const std::size_t slash = relsPart.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : relsPart.substr(0, slash);
  const std::size_t up = folder.rfind('/');
  const std::string folderName = up == std::string::npos ? folder : folder.substr(up + 1);
  // Outside a "_rels" folder the source is taken to lie beside the file.
  if (folderName != "_rels") return folder.empty() ? source : folder + "/" + source;
  const std::string parent = up == std::string::npos ? std::string() : folder.substr(0, up);
  return parent.empty() ? source : parent + "/" + source;
}

// Only `text` is folded, so `end` has to be given in lower case.
bool EndsWithFolded(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  const std::string_view tail = text.substr(text.size() - end.size());
  return std::equal(tail.begin(), tail.end(), end.begin(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The reverse of SourceOfRelationships: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
std::string RelationshipsOf(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
}

struct Relationship {
  std::string id, type, target;
  // The target lies outside the package, so it is not looked up as a part.
  bool external = false;
  std::size_t offset = 0, length = 0;  // the element in the text
};

class RelationshipsScan final : public XmlVisitor {
 public:
  void Start(const XmlTag& tag) override {
    if (tag.depth == 2 && tag.Is(PackageRelationshipsNs, "Relationship"))
      found.push_back({std::string(tag.Attribute("Id")), std::string(tag.Attribute("Type")),
                       std::string(tag.Attribute("Target")), tag.Attribute("TargetMode") == "External", tag.offset, 0});
  }
  void End(const XmlTag& start, const XmlTag& end) override {
    // These elements sit side by side at depth 2, so the one ending is the last one added. The
    // length runs to the end of its end tag, so that cutting it out leaves nothing behind.
    if (start.depth == 2 && start.Is(PackageRelationshipsNs, "Relationship"))
      found.back().length = end.offset + end.length - start.offset;
  }
  std::vector<Relationship> found;
};

std::vector<Relationship> ReadRelationships(std::string_view xml, const std::string& name) {
  RelationshipsScan scan;
  ScanXml(xml, name, scan, true);
  return scan.found;
}

struct SheetEntry {
  std::string name;  // UTF-8
  std::string part;  // "" when it is no worksheet (a chart sheet)
};

// Collects the sheets in tab order with their relationship ids, and the place of the first
// workbook view. The ids are turned into part names later, by XlsxBook.
class WorkbookScan final : public XmlVisitor {
 public:
  void Start(const XmlTag& tag) override {
    // Remembers which child of the root is open, so that an element at depth 3 can be told by its
    // parent. A child of another namespace clears it.
    if (tag.depth == 2) section = tag.ns == MainNs ? tag.name : std::string_view();
    if (tag.depth != 3 || tag.ns != MainNs) return;
    if (section == "sheets" && tag.name == "sheet")
      sheets.push_back({std::string(tag.Attribute("name")), std::string(tag.Attribute(DocumentRelationshipsNs, "id"))});
    // Only the first view is used; a missing activeTab means the first sheet.
    if (section == "bookViews" && tag.name == "workbookView" && view == std::string::npos) {
      view = tag.offset;
      viewLength = tag.length;
      const std::string_view active = tag.Attribute("activeTab");
      activeTab = active.empty() ? 0 : std::atoi(std::string(active).c_str());
    }
  }
  void End(const XmlTag&, const XmlTag&) override {}
  std::string section;
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
  std::size_t view = std::string::npos, viewLength = 0;
  int activeTab = 0;
};

class ContentTypesScan final : public XmlVisitor {
 public:
  void Start(const XmlTag& tag) override {
    if (tag.depth == 2 && tag.Is(ContentTypesNs, "Override"))
      overrides.push_back({std::string(tag.Attribute("PartName")), std::string(tag.Attribute("ContentType")), tag.offset, tag.length, 0});
  }
  void End(const XmlTag& start, const XmlTag& end) override {
    if (start.depth == 2 && start.Is(ContentTypesNs, "Override")) overrides.back().length = end.offset + end.length - start.offset;
  }
  struct Override {
    std::string part, type;
    // Two lengths for two kinds of edit: startLength covers the start tag, to change an attribute,
    // and length the whole element, to remove it.
    std::size_t offset, startLength, length;
  };
  std::vector<Override> overrides;
};

// A workbook made from a template. Each part goes one of three ways: worksheets through a
// SheetWriter, parts held in kept_ through an edit or as held, and the rest straight from the
// template package.
class XlsxBook final : public SpreadsheetBook {
 public:
  // The order of the steps counts. The relationships are checked first, so later steps can rely on
  // their targets being there. CheckParts comes last because it passes over what the other steps
  // loaded, and it has to cover a core properties part that KeepCoreProperties gave up.
  explicit XlsxBook(const std::string& templatePathUtf8) : package_(templatePathUtf8) {
    if (!package_.Find("[Content_Types].xml"))
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("xlsx", "The template \"%1\" is no .xlsx package: it has no [Content_Types].xml"),
                      {templatePathUtf8}));
    CheckRelationships(templatePathUtf8);
    const std::string* packageRels = Find("_rels/.rels");
    if (!packageRels) throw NotAWorkbook(templatePathUtf8);
    for (const Relationship& r : ReadRelationships(*packageRels, "_rels/.rels")) {
      // Only the end of the type is compared, so types that differ in their beginning match as
      // well.
      if (EndsWith(r.type, "/officeDocument")) workbookPart_ = ResolvePart("", r.target);
      if (EndsWith(r.type, "/metadata/core-properties")) corePart_ = ResolvePart("", r.target);
    }
    if (workbookPart_.empty() || !Find(workbookPart_)) throw NotAWorkbook(templatePathUtf8);
    ReadWorkbook(templatePathUtf8);
    KeepCoreProperties();
    CheckParts(templatePathUtf8);
  }

  void ActivateSheet(const std::string& name) override {
    const std::string utf8 = Utf8FromCp1251(name);
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
      if (sheets_[i].name == utf8) {
        // The index is the tab position, which is also what activeTab counts. The flag tells the
        // storing step to write the choice; without it the template's own active sheet stays.
        active_ = i;
        activated_ = true;
        return;
      }
    }
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The workbook has no sheet \"%1\""), {utf8}));
  }

  void WriteCell(int row, int column, const CellValue& value) override {
    // Checked before the writer is asked for, so a bad position creates none.
    if (row < 1 || row > LastRow || column < 1 || column > LastColumn)
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("xlsx", "No cell at row %1, column %2"), {std::to_string(row), std::to_string(column)}));
    Writer(active_).Write(row, column, value);
  }

  void Flush() override {}  // the rows are on their way already

  // An unknown sheet gives no value, while a sheet without cells, such as a chart sheet, gives an
  // empty list.
  std::optional<std::vector<SheetText>> SheetTexts(const std::string& name) override {
    const std::string utf8 = Utf8FromCp1251(name);
    for (const SheetEntry& entry : sheets_) {
      if (entry.name != utf8) continue;
      std::vector<SheetText> texts;
      if (entry.part.empty()) return texts;
      // The shared strings are read on the first call and kept for the next ones. A workbook
      // without that part gets an empty list, so this is not tried again.
      if (!sharedStrings_) {
        const std::string* shared = sharedStringsPart_.empty() ? nullptr : Find(sharedStringsPart_);
        sharedStrings_ = shared ? ReadSharedStrings(*shared, sharedStringsPart_) : std::vector<std::string>();
      }
      // The template's own texts of the sheet, read once more (within the package's limits).
      texts = ReadSheetTexts(package_.ReadWhole(*package_.Find(entry.part)), entry.part, *sharedStrings_);
      for (SheetText& text : texts) text.text = Cp1251FromUtf8(text.text);
      return texts;
    }
    return std::nullopt;
  }

  // The chart parts are edited when the workbook is stored.
  void PointCharts(const ChartRows& rows) override {
    // Converted here because the chart parts are UTF-8 and sheet names are compared byte by byte.
    ChartRows utf8 = rows;
    utf8.sheet = Utf8FromCp1251(rows.sheet);
    for (std::string& name : utf8.names) name = Utf8FromCp1251(name);
    chartRows_.push_back(std::move(utf8));
  }

  void StoreAs(const std::string& pathUtf8) override {
    // Tested before the writers are finished, so a refused name leaves the workbook as it was.
    if (LowerExtension(pathUtf8) != ".xlsx")
      throw ESpreadsheetError(say::Format(
          LPU_TEXT("xlsx", "Cannot store the workbook as \"%1\": without the office only .xlsx can be written"),
          {pathUtf8}));
    // Writer creates a missing writer, so sheets that nothing was written to pass through one as
    // well. Otherwise they would be copied raw and miss the selection that goes with the active
    // sheet.
    for (std::size_t i = 0; i < sheets_.size(); ++i)
      if (!sheets_[i].part.empty()) Writer(i).Finish();
    PointChartParts();
    // Commit is reached only after the whole package is written; an exception on the way skips it.
    PendingFile file(pathUtf8);
    WritePackage(file.WritePath());
    file.Commit();
  }

 private:
  static ESpreadsheetError NotAWorkbook(const std::string& path) {
    return ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template \"%1\" is not an .xlsx workbook"), {path}));
  }

  // A part the writer edits, read whole (the package's limits bound it).
  std::string* Find(const std::string& name) {
    // Loading a part has a lasting effect: WritePackage then writes it from kept_, and CheckParts
    // passes over it. Pointers handed out stay valid while other parts are added, as a std::map
    // does not move its elements; only erasing the part ends them. Null means the package has no
    // such part.
    if (const auto kept = kept_.find(name); kept != kept_.end()) return &kept->second;
    const TemplatePackage::Entry* entry = package_.Find(name);
    if (!entry) return nullptr;
    return &kept_.emplace(name, package_.ReadWhole(*entry)).first->second;
  }

  // The core properties get the run's time when they can be edited; else they are checked
  // and copied as every other part is.
  void KeepCoreProperties() {
    if (corePart_.empty()) return;
    try {
      if (const std::string* core = Find(corePart_)) {
        // A trial run: the result is dropped, and only whether it throws matters. A part that
        // cannot be edited is thus found on opening and not while the file is being written.
        WithCreatedAndModified(*core, corePart_, {});
        return;
      }
    } catch (const ESpreadsheetError&) {
      // Once forgotten here, the part is streamed by CheckParts and copied unchanged by
      // WritePackage.
      kept_.erase(corePart_);
    }
    corePart_.clear();
  }

  // Every relationship inside the package names a part that is there.
  void CheckRelationships(const std::string& templatePath) {
    // Find keeps each relationships part it reads, so all of them end up in kept_.
    for (const TemplatePackage::Entry& entry : package_.Entries()) {
      if (!EndsWithFolded(entry.name, ".rels")) continue;
      // Targets are relative to the part that owns the relationships, or to the package root where
      // the source is "".
      const std::string source = SourceOfRelationships(entry.name);
      for (const Relationship& r : ReadRelationships(*Find(entry.name), entry.name)) {
        if (r.external) continue;
        const std::string target = ResolvePart(source, r.target);
        // Normalising has folded the inner "..", so one that is left at the front leads out of the
        // package.
        if (target.starts_with("../") || target == "..")
          throw ESpreadsheetError(say::Format(
              LPU_TEXT("xlsx", "The template \"%1\": the relationships %2 name \"%3\", outside the package"),
              {templatePath, entry.name, r.target}));
        if (!package_.HasPart(target))
          throw ESpreadsheetError(say::Format(
              LPU_TEXT("xlsx",
                       "The template \"%1\": the relationships %2 name the part \"%3\", which the package lacks"),
              {templatePath, entry.name, target}));
      }
    }
  }

  // Every other XML part is well-formed and without a DOCTYPE, read as a stream; every part's
  // checksum holds.
  void CheckParts(const std::string&) {
    ContentTypesScan types;
    // Nothing is taken from the result here: the scan is for its errors. Find also puts the part
    // in kept_, where WritePackage needs it for its edit.
    ScanXml(*Find("[Content_Types].xml"), "[Content_Types].xml", types, true);
    for (const TemplatePackage::Entry& entry : package_.Entries()) {
      // These were loaded by the earlier steps of the constructor.
      if (kept_.count(entry.name) || templates_.count(entry.name)) continue;
      if (EndsWithFolded(entry.name, ".xml")) {
        // Fed piece by piece, so a large part need not be held whole. Finish closes the check, as
        // only then is it known that nothing more follows.
        XmlStream xml(entry.name, nullptr);
        package_.Read(entry, [&xml](std::string_view piece) { xml.Feed(piece); });
        xml.Finish();
      } else {
        package_.Read(entry, [](std::string_view) {});
      }
    }
  }

  void ReadWorkbook(const std::string& templatePath) {
    WorkbookScan workbook;
    ScanXml(*Find(workbookPart_), workbookPart_, workbook, true);
    // These offsets are used again when storing, so the kept workbook text must stay unchanged
    // until then.
    workbookView_ = workbook.view;
    workbookViewLength_ = workbook.viewLength;
    const std::string relsName = RelationshipsOf(workbookPart_);
    const std::string* rels = Find(relsName);
    if (!rels) throw NotAWorkbook(templatePath);
    workbookRels_ = ReadRelationships(*rels, relsName);
    std::string stylesPart;
    for (const Relationship& r : workbookRels_) {
      if (EndsWith(r.type, "/styles")) stylesPart = ResolvePart(workbookPart_, r.target);
      if (EndsWith(r.type, "/calcChain")) calcChain_ = ResolvePart(workbookPart_, r.target);
      if (EndsWith(r.type, "/sharedStrings")) sharedStringsPart_ = ResolvePart(workbookPart_, r.target);
    }
    // The styles are required because each SheetWriter is built on them.
    const std::string* styles = stylesPart.empty() ? nullptr : Find(stylesPart);
    if (!styles)
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("xlsx", "The template \"%1\" has no cell formats (styles)"), {templatePath}));
    stylesPart_ = stylesPart;
    styles_ = std::make_unique<StylesPart>(*styles, DateFormatCode());
    for (const auto& [name, id] : workbook.sheets) {
      // A sheet whose relationship is no worksheet keeps an empty part but still joins the list,
      // so that the indexes go on matching the tab positions.
      SheetEntry entry{name, {}};
      for (const Relationship& r : workbookRels_)
        if (r.id == id && EndsWith(r.type, "/worksheet")) entry.part = ResolvePart(workbookPart_, r.target);
      if (!entry.part.empty()) {
        const TemplatePackage::Entry* part = package_.Find(entry.part);
        if (!part)
          throw ESpreadsheetError(
              say::Format(LPU_TEXT("xlsx", "The template \"%1\" lacks its sheet \"%2\""), {templatePath, name}));
        // Templates and writers are found by part name, so two sheets on one part would write into
        // each other.
        if (templates_.count(entry.part))
          throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template \"%1\" names its sheet %2 twice"),
                                              {templatePath, entry.part}));
        templates_.emplace(entry.part, std::make_unique<SheetTemplate>(package_, *part, name));
      }
      sheets_.push_back(std::move(entry));
    }
    if (sheets_.empty()) throw NotAWorkbook(templatePath);
    // The number comes from the file and may be out of range: 7 in a workbook of 3 sheets becomes
    // 2. The list is known not to be empty here, which the upper bound needs.
    active_ = static_cast<std::size_t>(std::clamp(workbook.activeTab, 0, static_cast<int>(sheets_.size()) - 1));
  }

  SheetWriter& Writer(std::size_t sheet) {
    const SheetEntry& entry = sheets_[sheet];
    if (entry.part.empty())
      throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The sheet \"%1\" holds no cells"), {entry.name}));
    // The writer is made on first use. The template lookup finds its entry because ReadWorkbook
    // adds one for each sheet that has a part.
    std::unique_ptr<SheetWriter>& writer = writers_[entry.part];
    if (!writer) writer = std::make_unique<SheetWriter>(*templates_.at(entry.part), *styles_);
    return *writer;
  }

  // A template's content type becomes a workbook's; a calculation chain that the written
  // cells may contradict is left out (the spreadsheet rebuilds it).
  std::string ContentTypes(const std::string& xml) const {
    ContentTypesScan scan;
    ScanXml(xml, "[Content_Types].xml", scan, true);
    std::vector<TextEdit> edits;
    for (const auto& o : scan.overrides) {
      // Part names are absolute here, "/xl/workbook.xml", and are brought to the form of the entry
      // names before comparing.
      const std::string part = ResolvePart("", o.part);
      if (part == workbookPart_ && o.type != WorkbookContentType) {
        const std::string_view tag(xml.data() + o.offset, o.startLength);
        edits.push_back({o.offset, o.startLength, WithAttribute(tag, "ContentType", WorkbookContentType)});
      } else if (!calcChain_.empty() && part == calcChain_) {
        // The whole element goes, since the part it describes is not written.
        edits.push_back({o.offset, o.length, {}});
      }
    }
    return WithEdits(xml, std::move(edits));
  }

  // The offsets were taken when the template was opened, so this has to be given that same text.
  std::string WorkbookRelationships(const std::string& xml) const {
    std::vector<TextEdit> edits;
    for (const Relationship& r : workbookRels_)
      if (!calcChain_.empty() && EndsWith(r.type, "/calcChain")) edits.push_back({r.offset, r.length, {}});
    return WithEdits(xml, std::move(edits));
  }

  // The active sheet; and the template's formulas, which see the written cells only once worked out again.
  std::string Workbook(const std::string& xml) const {
    std::string workbook = xml;
    // Without a chosen sheet, or without a view to hold the choice, the workbook text stays as it
    // is.
    if (activated_ && workbookView_ != std::string::npos) {
      const std::string_view tag(xml.data() + workbookView_, workbookViewLength_);
      workbook = WithEdits(xml, {{workbookView_, workbookViewLength_, WithAttribute(tag, "activeTab", std::to_string(active_))}});
    }
    const bool formulas = std::any_of(templates_.begin(), templates_.end(),
                                      [](const auto& entry) { return entry.second->HasFormulas(); });
    // Runs on the text already edited and scans it anew, so the view's change of length does no
    // harm.
    return formulas ? WithFullCalcOnLoad(workbook, workbookPart_) : workbook;
  }

  // No value means no sheet was activated. Otherwise it is true for the active sheet's part and
  // false for the others, so that the template's selection does not remain beside the new one.
  std::optional<bool> Selected(const std::string& part) const {
    if (!activated_) return std::nullopt;
    return sheets_[active_].part == part;
  }

  // Each chart part, read whole, shows the rows it was pointed at; it then goes out as an
  // edited part.
  void PointChartParts() {
    if (chartRows_.empty()) return;
    ContentTypesScan types;
    ScanXml(*Find("[Content_Types].xml"), "[Content_Types].xml", types, true);
    // Charts are found by their declared content type and not through the sheets that show them.
    for (const auto& o : types.overrides) {
      if (o.type != ChartContentType) continue;
      const std::string part = ResolvePart("", o.part);
      std::string* xml = Find(part);
      if (!xml) continue;
      // Each request works on the result of the one before. The pointer leads into kept_, so the
      // changed text is what WritePackage writes.
      for (const ChartRows& rows : chartRows_) *xml = PointedChart(*xml, part, rows);
    }
    chartRows_.clear();
  }

  void WritePackage(const std::string& path) {
    // Taken once, so the creation and the last change carry the same time.
    const std::string storedAt = W3cdtfNow();
    PackageWriter package(path);
    const std::string workbookRels = RelationshipsOf(workbookPart_);
    for (const TemplatePackage::Entry& entry : package_.Entries()) {
      const std::string& name = entry.name;
      // Goes together with ContentTypes and WorkbookRelationships, which remove the mentions of
      // this part. Leaving it out in one place only would make the package contradict itself.
      if (name == calcChain_) continue;
      const auto writer = writers_.find(name);
      const auto kept = kept_.find(name);
      // Worksheets come first, then parts that were never loaded, which are streamed across. The
      // remaining cases all have their text in kept_.
      if (writer != writers_.end()) {
        package.AddDeflated(writer->second->Part(Selected(name)));
      } else if (kept == kept_.end()) {
        package.Begin(name, entry.size);
        package_.Read(entry, [&package](std::string_view piece) { package.Write(piece); });
        package.End();
      } else if (name == "[Content_Types].xml") {
        package.Add(name, ContentTypes(kept->second));
      } else if (name == workbookPart_) {
        package.Add(name, Workbook(kept->second));
      } else if (name == workbookRels) {
        package.Add(name, WorkbookRelationships(kept->second));
      } else if (name == stylesPart_) {
        package.Add(name, styles_->Render());
      } else if (name == corePart_) {
        package.Add(name, WithCreatedAndModified(kept->second, name, storedAt));
      } else {
        package.Add(name, kept->second);
      }
    }
    package.Close();
  }

  TemplatePackage package_;
  std::map<std::string, std::string> kept_;  // the parts the writer edits, by name
  std::string workbookPart_, stylesPart_, calcChain_, sharedStringsPart_, corePart_;
  // Without a value until SheetTexts is first called.
  std::optional<std::vector<std::string>> sharedStrings_;
  std::vector<ChartRows> chartRows_;  // texts in UTF-8
  std::vector<Relationship> workbookRels_;
  std::size_t workbookView_ = std::string::npos, workbookViewLength_ = 0;
  std::unique_ptr<StylesPart> styles_;
  std::vector<SheetEntry> sheets_;
  // Declared before the writers and so destroyed after them, as each writer is built on its
  // template and on styles_. In the same way package_, which the templates are built on, outlives
  // both.
  std::map<std::string, std::unique_ptr<SheetTemplate>> templates_;  // by part
  std::map<std::string, std::unique_ptr<SheetWriter>> writers_;      // by part
  std::size_t active_ = 0;
  bool activated_ = false;
};

// Stands in for the office application where workbooks are written directly, so there is nothing
// to show and nothing to quit.
class XlsxApp final : public SpreadsheetApp {
 public:
  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string& pathUtf8) override {
    return std::make_shared<XlsxBook>(XlsxTemplateFor(pathUtf8));
  }
  void Show() override {
    throw ESpreadsheetError(
        say::Tr(LPU_TEXT("xlsx", "The workbook is written without the office: there is no window to show")));
  }
  void Quit() override {}
};

}  // namespace

// Building the book runs all the checks of its constructor, which throws on a bad template. The
// book is then dropped and nothing is written.
void CheckXlsxTemplate(const std::string& xlsxPathUtf8) { const XlsxBook book(xlsxPathUtf8); }

std::shared_ptr<SpreadsheetApp> MakeXlsxSpreadsheetApp() { return std::make_shared<XlsxApp>(); }
