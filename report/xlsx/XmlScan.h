#pragma once
// Walks an XML part with expat and reports each element with the byte range of its tags, so
// that a part can be copied through and only the pieces that change rewritten. Elements are
// known by namespace and local name, whatever prefix the part gives them; a part with a
// document type declaration (and so with entities of its own) is refused.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// The namespaces the writer reads.
inline constexpr std::string_view MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view DocumentRelationshipsNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view PackageRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr std::string_view ContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
// A workbook stored as "Strict Open XML" names the same elements in namespaces of its own; a
// tag reports them as the ones above.
inline constexpr std::string_view StrictMainNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr std::string_view StrictDocumentRelationshipsNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";

struct XmlTag {
  std::string_view ns;      // namespace URI, "" for none
  std::string_view name;    // local name
  std::string_view prefix;  // as the part writes it, "" for none
  const char** attributes = nullptr;  // expat's pairs: qualified names, values
  std::size_t offset = 0;  // of the tag's '<' in the text
  std::size_t length = 0;  // of the tag; 0 for the end of an empty element (<x/>)
  int depth = 0;           // 1 for the root
  bool Is(std::string_view nameSpace, std::string_view localName) const { return name == localName && ns == nameSpace; }
  // "x:" for the prefix x, "" for none: what a new element of the same namespace here takes.
  std::string QualifiedPrefix() const { return prefix.empty() ? std::string() : std::string(prefix) + ":"; }
  // An attribute without a namespace; "" when absent.
  std::string_view Attribute(std::string_view localName) const;
  bool HasAttribute(std::string_view localName) const;
  // An attribute of a namespace (r:id).
  std::string_view Attribute(std::string_view nameSpace, std::string_view localName) const;
};

class XmlVisitor {
 public:
  virtual ~XmlVisitor() = default;
  virtual void Start(const XmlTag& tag) = 0;
  // start: the element's start tag again (attributes no longer available).
  virtual void End(const XmlTag& start, const XmlTag& end) = 0;
};

// A part fed in pieces as it is inflated; offsets count from the part's first byte.
// ESpreadsheetError naming the part when it is not well-formed or has a DOCTYPE.
class XmlStream {
 public:
  // utf8Only: the part is to be edited, so its bytes must be UTF-8 as the edits are.
  XmlStream(const std::string& partName, XmlVisitor* visitor, bool utf8Only = false);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;
  void Feed(std::string_view piece);
  void Finish();

  struct State;  // the parser's own, for its callbacks

 private:
  std::unique_ptr<State> state_;
};

void ScanXml(std::string_view text, const std::string& partName, XmlVisitor& visitor, bool utf8Only = false);

// Sets (or adds) one attribute in a start tag's text, e.g. tabSelected="1" in <sheetView ...>.
std::string WithAttribute(std::string_view startTag, std::string_view name, std::string_view value);
// The start tag without that attribute (as it was when it has none).
std::string WithoutAttribute(std::string_view startTag, std::string_view name);

// A self-closed start tag (<x:sheetData/>) as an opening one (<x:sheetData>), declarations kept.
std::string OpenedTag(std::string_view selfClosedTag);

// Appends text escaped for an attribute value or element content.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace xlsx

namespace xlsx {

// One change to a text: the bytes [offset, offset + length) become `text`.
struct TextEdit {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string text;
};
// The text with the edits applied; they must not overlap.
std::string WithEdits(std::string_view text, std::vector<TextEdit> edits);

}  // namespace xlsx
