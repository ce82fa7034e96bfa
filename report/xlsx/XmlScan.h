#pragma once
// Walks an XML part with expat and reports each element with the byte range of its tags, so
// that a part can be copied through and only the pieces that change rewritten.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

struct XmlTag {
  std::string_view name;  // local name, without namespace
  const char** attributes = nullptr;  // expat's pairs: namespace-qualified names ("uri local"), values
  std::size_t offset = 0;  // of the tag's '<' in the text
  std::size_t length = 0;  // of the tag; 0 for the end of an empty element (<x/>)
  int depth = 0;           // 1 for the root
  std::string_view Attribute(std::string_view localName) const;  // "" when absent
  bool HasAttribute(std::string_view localName) const;
};

class XmlVisitor {
 public:
  virtual ~XmlVisitor() = default;
  virtual void Start(const XmlTag& tag) = 0;
  // start: the element's start tag again (attributes no longer available).
  virtual void End(const XmlTag& start, const XmlTag& end) = 0;
};

// ESpreadsheetError naming the part when the text is not well-formed.
void ScanXml(std::string_view text, const std::string& partName, XmlVisitor& visitor);

// Sets (or adds) one attribute in a start tag's text, e.g. tabSelected="1" in <sheetView ...>.
std::string WithAttribute(std::string_view startTag, std::string_view name, std::string_view value);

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
