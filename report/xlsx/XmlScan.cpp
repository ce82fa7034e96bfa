#include "XmlScan.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "Spreadsheet.h"

namespace xlsx {
namespace {

std::string_view LocalName(const char* qualified) {
  const std::string_view name(qualified);
  const std::size_t space = name.rfind(' ');
  return space == std::string_view::npos ? name : name.substr(space + 1);
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

struct ScanState {
  XML_Parser parser = nullptr;
  XmlVisitor* visitor = nullptr;
  std::vector<XmlTag> open;
  std::deque<std::string> names;  // of the open elements; a deque keeps their views valid
};

void OnStart(void* data, const char* name, const char** attributes) {
  auto& state = *static_cast<ScanState*>(data);
  XmlTag tag;
  state.names.emplace_back(LocalName(name));
  tag.name = state.names.back();
  tag.attributes = attributes;
  tag.offset = static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser));
  tag.length = static_cast<std::size_t>(XML_GetCurrentByteCount(state.parser));
  tag.depth = static_cast<int>(state.open.size()) + 1;
  state.open.push_back(tag);
  state.visitor->Start(tag);
}

void OnEnd(void* data, const char*) {
  auto& state = *static_cast<ScanState*>(data);
  XmlTag start = state.open.back();
  state.open.pop_back();
  start.attributes = nullptr;
  const std::string name = std::move(state.names.back());
  state.names.pop_back();
  start.name = name;
  XmlTag end = start;
  end.length = static_cast<std::size_t>(XML_GetCurrentByteCount(state.parser));
  end.offset = end.length == 0 ? start.offset + start.length : static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser));
  state.visitor->End(start, end);
}

}  // namespace

std::string_view XmlTag::Attribute(std::string_view localName) const {
  for (const char** a = attributes; a && *a; a += 2)
    if (LocalName(a[0]) == localName) return a[1];
  return {};
}

bool XmlTag::HasAttribute(std::string_view localName) const {
  for (const char** a = attributes; a && *a; a += 2)
    if (LocalName(a[0]) == localName) return true;
  return false;
}

void ScanXml(std::string_view text, const std::string& partName, XmlVisitor& visitor) {
  const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS(nullptr, ' '));
  if (!parser) throw ESpreadsheetError("Out of memory reading " + partName);
  ScanState state;
  state.parser = parser.get();
  state.visitor = &visitor;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK) {
    throw ESpreadsheetError("The template's part " + partName + " is not well-formed XML (line " +
                            std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                            XML_ErrorString(XML_GetErrorCode(parser.get())) + ")");
  }
}

std::string WithAttribute(std::string_view startTag, std::string_view name, std::string_view value) {
  std::string escaped;
  AppendEscaped(escaped, value);
  // The attribute is found after a blank, followed by optional blanks, '=' and a quote.
  for (std::size_t at = startTag.find(name); at != std::string_view::npos; at = startTag.find(name, at + 1)) {
    const char before = at == 0 ? '<' : startTag[at - 1];
    if (before != ' ' && before != '\t' && before != '\n' && before != '\r') continue;
    std::size_t i = at + name.size();
    while (i < startTag.size() && (startTag[i] == ' ' || startTag[i] == '\t' || startTag[i] == '\n' || startTag[i] == '\r')) ++i;
    if (i >= startTag.size() || startTag[i] != '=') continue;
    ++i;
    while (i < startTag.size() && startTag[i] != '"' && startTag[i] != '\'') ++i;
    if (i >= startTag.size()) break;
    const char quote = startTag[i];
    const std::size_t valueEnd = startTag.find(quote, i + 1);
    if (valueEnd == std::string_view::npos) break;
    std::string result(startTag.substr(0, i + 1));
    result += escaped;
    result += startTag.substr(valueEnd);
    return result;
  }
  std::size_t close = startTag.size() - 1;  // the '>'
  if (close > 0 && startTag[close - 1] == '/') --close;
  std::string result(startTag.substr(0, close));
  result.append(" ").append(name).append("=\"").append(escaped).append("\"");
  result += startTag.substr(close);
  return result;
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace xlsx

namespace xlsx {

std::string WithEdits(std::string_view text, std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.offset < b.offset; });
  std::string result;
  result.reserve(text.size() + 256);
  std::size_t at = 0;
  for (const TextEdit& edit : edits) {
    result.append(text.substr(at, edit.offset - at));
    result += edit.text;
    at = edit.offset + edit.length;
  }
  result.append(text.substr(at));
  return result;
}

}  // namespace xlsx
