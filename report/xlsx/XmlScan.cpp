/*
 * Runs the XML of a template part through expat and tells a visitor where elements start and end,
 * with their byte offsets in the input; the functions further down rewrite the raw text of a start
 * tag or splice replacements in by such offsets. Parse hands the bytes to expat, which calls back
 * into OnStart, OnEnd and the refusing handlers, all sharing one State. A callback records its
 * failure there and stops expat, and Parse throws it once expat has returned. Feed takes the part
 * in pieces of any size, in order, and Finish must follow the last one.
 */
#include "XmlScan.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include "Say.h"
#include "Spreadsheet.h"

namespace xlsx {
namespace {

// expat names an element "uri\1local\1prefix"; \1 can stand in no XML name or URI.
constexpr char Separator = '\x01';

struct SplitName {
  std::string_view ns, local, prefix;
};

// The Strict and the ordinary namespaces come out as one, so the code comparing names needs to
// know only MainNs and DocumentRelationshipsNs.
std::string_view Canonical(std::string_view ns) {
  if (ns == StrictMainNs) return MainNs;
  if (ns == StrictDocumentRelationshipsNs) return DocumentRelationshipsNs;
  return ns;
}

// Views into the given text, except a namespace that Canonical replaced. "u\1c\1x" gives ns u,
// local c, prefix x; "u\1c" has no prefix, and a plain "c" has neither namespace nor prefix.
SplitName Split(std::string_view qualified) {
  const std::size_t first = qualified.find(Separator);
  if (first == std::string_view::npos) return {{}, qualified, {}};
  const std::string_view ns = Canonical(qualified.substr(0, first));
  const std::string_view rest = qualified.substr(first + 1);
  const std::size_t second = rest.find(Separator);
  if (second == std::string_view::npos) return {ns, rest, {}};
  return {ns, rest.substr(0, second), rest.substr(second + 1)};
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

// ASCII letters only and independent of the locale, so "utf-8" matches "UTF-8".
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

}  // namespace

// Expat keeps the bare address of this object as its user data, so it has to stay where it is for
// as long as the parser lives.
struct XmlStream::State {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser;
  std::string partName;
  XmlVisitor* visitor = nullptr;
  bool utf8Only = false;
  bool started = false;
  // Innermost last; its size gives the depth. The tags hold views into names, so both grow and
  // shrink together.
  std::vector<XmlTag> open;
  std::deque<std::string> names;  // of the open elements; a deque keeps their views valid
  std::string refusal;            // why the part was stopped
  std::exception_ptr error;       // what a visitor raised

  bool Stopped() const { return error || !refusal.empty(); }
  // The first reason wins: a later refusal or exception changes neither refusal nor error.
  // XML_FALSE makes the stop final, not a pause.
  void Stop(std::string why) {
    if (refusal.empty() && !error) refusal = std::move(why);
    XML_StopParser(parser.get(), XML_FALSE);
  }
  // Call it only inside a catch block, where current_exception has something to keep. An exception
  // must not unwind through expat's C frames, so it waits here until Parse rethrows it.
  void Caught() {
    if (!error && refusal.empty()) error = std::current_exception();
    XML_StopParser(parser.get(), XML_FALSE);
  }
};

namespace {

XmlStream::State& StateOf(void* data) { return *static_cast<XmlStream::State*>(data); }

// Once stopped, expat may still end the element it was in: the visitor hears no more.
void OnStart(void* data, const char* name, const char** attributes) {
  auto& state = StateOf(data);
  if (state.Stopped()) return;
  try {
    XmlTag tag;
    // Stored before it is split: expat's name does not outlive the callback, while the tag's views
    // are needed until the element ends.
    state.names.emplace_back(name);
    const SplitName split = Split(state.names.back());
    tag.ns = split.ns;
    tag.name = split.local;
    tag.prefix = split.prefix;
    // Expat's own array, good only during this call; OnEnd clears the pointer before the visitor
    // gets the tag again.
    tag.attributes = attributes;
    tag.offset = static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser.get()));
    tag.length = static_cast<std::size_t>(XML_GetCurrentByteCount(state.parser.get()));
    // The root element has depth 1.
    tag.depth = static_cast<int>(state.open.size()) + 1;
    state.open.push_back(tag);
    if (state.visitor) state.visitor->Start(tag);
  } catch (...) {
    state.Caught();
  }
}

void OnEnd(void* data, const char*) {
  auto& state = StateOf(data);
  if (state.Stopped()) return;
  try {
    XmlTag start = state.open.back();
    state.open.pop_back();
    start.attributes = nullptr;
    XmlTag end = start;
    end.length = static_cast<std::size_t>(XML_GetCurrentByteCount(state.parser.get()));
    // For an empty element such as <c/> expat reports an end of zero bytes. It is then placed
    // right after the start tag: a start at 10 of length 4 gives an end at 14 of length 0, so
    // offsets work alike for both forms.
    end.offset = end.length == 0 ? start.offset + start.length : static_cast<std::size_t>(XML_GetCurrentByteIndex(state.parser.get()));
    if (state.visitor) state.visitor->End(start, end);
    // Only after the visitor has returned, since the name and prefix in both tags point into this
    // string.
    state.names.pop_back();
  } catch (...) {
    state.Caught();
  }
}

// No spreadsheet application writes a document type; its entities would expand where the
// part is copied as bytes, and its declarations could blow up in size.
void OnDoctype(void* data, const char*, const char*, const char*, int) {
  auto& state = StateOf(data);
  state.Stop(say::Format(
      LPU_TEXT(
          "xlsx",
          "The template's part %1 has a document type declaration (DOCTYPE), which no spreadsheet application writes"),
      {state.partName}));
}

void OnEntity(void* data, const char* name, int, const char*, int, const char*, const char*, const char*, const char*) {
  auto& state = StateOf(data);
  state.Stop(say::Format(
      LPU_TEXT("xlsx", "The template's part %1 declares an entity (%2), which no spreadsheet application writes"),
      {state.partName, std::string(name ? name : "")}));
}

void OnXmlDeclaration(void* data, const char*, const char* encoding, int) {
  auto& state = StateOf(data);
  // A declaration that names no encoding passes, as XML then defaults to UTF-8.
  if (state.utf8Only && encoding && !SameLetters(encoding, "UTF-8"))
    state.Stop(say::Format(
        LPU_TEXT("xlsx",
                 "The template's part %1 is written in %2, not UTF-8: store the template again from a spreadsheet"),
        {state.partName, encoding}));
}

}  // namespace

XmlStream::XmlStream(const std::string& partName, XmlVisitor* visitor, bool utf8Only) : state_(std::make_unique<State>()) {
  state_->parser.reset(XML_ParserCreateNS(nullptr, Separator));
  if (!state_->parser) throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "Out of memory reading %1"), {partName}));
  state_->partName = partName;
  state_->visitor = visitor;
  state_->utf8Only = utf8Only;
  XML_Parser parser = state_->parser.get();
  // Without this expat leaves out the prefix, and Split would find none.
  XML_SetReturnNSTriplet(parser, XML_TRUE);
  XML_SetUserData(parser, state_.get());
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
  XML_SetEntityDeclHandler(parser, OnEntity);
  XML_SetXmlDeclHandler(parser, OnXmlDeclaration);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

// Defined here because deleting the State needs its complete type.
XmlStream::~XmlStream() = default;

namespace {

void Parse(XmlStream::State& state, std::string_view piece, bool last) {
  XML_Parser parser = state.parser.get();
  if (!state.started && !piece.empty()) {
    state.started = true;
    // A byte order mark of UTF-16 (or of UTF-32, which expat does not read) before anything.
    const unsigned char first = static_cast<unsigned char>(piece[0]);
    if (state.utf8Only && (first == 0xFE || first == 0xFF || first == 0x00))
      throw ESpreadsheetError(say::Format(
          LPU_TEXT("xlsx",
                   "The template's part %1 is not written in UTF-8: store the template again from a spreadsheet"),
          {state.partName}));
  }
  // The body runs once even for an empty piece: that is how Finish tells expat the input is over.
  do {
    // XML_Parse takes its length as an int, so larger pieces go in slices of 1 GiB.
    const std::size_t size = std::min<std::size_t>(piece.size(), 1 << 30);
    const bool final = last && size == piece.size();
    const XML_Status status = XML_Parse(parser, piece.data(), static_cast<int>(size), final ? XML_TRUE : XML_FALSE);
    // Looked at before the status: a parser stopped by a callback also reports an error, and its
    // "aborted" message would hide the real cause.
    if (state.error) std::rethrow_exception(state.error);
    if (!state.refusal.empty()) throw ESpreadsheetError(state.refusal);
    if (status != XML_STATUS_OK)
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("xlsx", "The template's part %1 is not well-formed XML (line %2: %3)"),
                      {state.partName, std::to_string(XML_GetCurrentLineNumber(parser)),
                       XML_ErrorString(XML_GetErrorCode(parser))}));
    piece.remove_prefix(size);
  } while (!piece.empty());
}

}  // namespace

void XmlStream::Feed(std::string_view piece) {
  if (!piece.empty()) Parse(*state_, piece, false);
}

// An element left open by a truncated part comes to light only here, not in Feed.
void XmlStream::Finish() { Parse(*state_, {}, true); }

void ScanXml(std::string_view text, const std::string& partName, XmlVisitor& visitor, bool utf8Only) {
  XmlStream stream(partName, &visitor, utf8Only);
  stream.Feed(text);
  stream.Finish();
}

// Finds only attributes without a namespace, and only during Start. A missing attribute and an
// empty one both give an empty view; HasAttribute tells them apart.
std::string_view XmlTag::Attribute(std::string_view localName) const {
  for (const char** a = attributes; a && *a; a += 2)
    if (std::strchr(a[0], Separator) == nullptr && a[0] == localName) return a[1];
  return {};
}

bool XmlTag::HasAttribute(std::string_view localName) const {
  for (const char** a = attributes; a && *a; a += 2)
    if (std::strchr(a[0], Separator) == nullptr && a[0] == localName) return true;
  return false;
}

// The attribute's namespace is made canonical but nameSpace is not, so pass the ordinary form: a
// Strict one of the two that Canonical maps would match nothing.
std::string_view XmlTag::Attribute(std::string_view nameSpace, std::string_view localName) const {
  for (const char** a = attributes; a && *a; a += 2) {
    const SplitName split = Split(a[0]);
    if (split.ns == nameSpace && split.local == localName) return a[1];
  }
  return {};
}

// Turns <row r="3"/> into <row r="3"> so that content can follow; a tag that is already open comes
// back unchanged. The text must be a whole tag ending in '>'.
std::string OpenedTag(std::string_view tag) {
  std::size_t close = tag.size() - 1;  // the '>'
  if (close > 0 && tag[close - 1] == '/') --close;
  std::string opened(tag.substr(0, close));
  opened += '>';
  return opened;
}

namespace {

// Where an attribute stands in a start tag: from the blank before its name to its closing quote.
struct AttributeAt {
  std::size_t start = std::string_view::npos;  // the blank before the name
  std::size_t valueStart = 0;                  // after the opening quote
  std::size_t valueEnd = 0;                    // the closing quote
};

// For r in <c r="A1" s="3"/> it gives start 2, valueStart 6, valueEnd 8. The blank demanded before
// the name keeps r from matching inside x:r, and the '=' demanded after it keeps s from matching
// the start of spans. With nothing found, start stays npos.
AttributeAt FindAttribute(std::string_view startTag, std::string_view name) {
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
    return {at - 1, i + 1, valueEnd};
  }
  return {};
}

}  // namespace

// Takes the value unescaped; one already escaped would be escaped twice. Setting s to 7 turns <c
// s="3"/> into <c s="7"/> in place, keeping the quotes, and <c/> into <c s="7"/>, added before the
// '/'.
std::string WithAttribute(std::string_view startTag, std::string_view name, std::string_view value) {
  std::string escaped;
  AppendEscaped(escaped, value);
  if (const AttributeAt found = FindAttribute(startTag, name); found.start != std::string_view::npos) {
    std::string result(startTag.substr(0, found.valueStart));
    result += escaped;
    result += startTag.substr(found.valueEnd);
    return result;
  }
  std::size_t close = startTag.size() - 1;  // the '>'
  if (close > 0 && startTag[close - 1] == '/') --close;
  std::string result(startTag.substr(0, close));
  result.append(" ").append(name).append("=\"").append(escaped).append("\"");
  result += startTag.substr(close);
  return result;
}

std::string WithoutAttribute(std::string_view startTag, std::string_view name) {
  const AttributeAt found = FindAttribute(startTag, name);
  if (found.start == std::string_view::npos) return std::string(startTag);
  // The blank goes along with the attribute: <c r="A1" s="3"/> without r is <c s="3"/>.
  return std::string(startTag.substr(0, found.start)).append(startTag.substr(found.valueEnd + 1));
}

// Works byte by byte, which leaves UTF-8 intact because its multi-byte characters contain no ASCII
// bytes. The quote is escaped so that the result also fits a double-quoted attribute.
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

// Offsets refer to the original text, so no edit has to allow for another. In "abcdef", replacing
// 2 bytes at 1 by X and inserting Y at 4 gives "aXdYef". Edits must lie within the text and not
// overlap, or the subtraction below wraps round.
std::string WithEdits(std::string_view text, std::vector<TextEdit> edits) {
  // Stable, so insertions at one offset come out in the order given. An insertion sharing its
  // offset with a replacement must be listed before it.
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
