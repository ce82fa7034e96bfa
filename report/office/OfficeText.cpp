/*
 * Converts text and file names between the program's byte strings and the office's UTF-16 strings
 * and file URLs, and turns bad input into ESpreadsheetError. Windows-1251 text goes through a
 * table built on first use from the data layer's own converter, so FromCp1251 costs one lookup a
 * character. FileUrlOf and CheckReadableFile use the non-throwing filesystem calls, so that a
 * caller sees the layer's own error with the path in it.
 */
#include "OfficeText.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include <osl/file.hxx>

#include "Encoding.h"
#include "Say.h"
#include "Spreadsheet.h"

namespace fs = std::filesystem;

namespace office {

namespace {

// The data layer's own table, read once: a byte is the same character in a cell as in the
// widgets. (The office's converter maps the unassigned 0x98 into the private use area.)
const std::array<sal_Unicode, 256>& Cp1251Table() {
  static const std::array<sal_Unicode, 256> table = [] {
    std::array<sal_Unicode, 256> codes{};
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      const OUString unicode = FromUtf8(Utf8FromCp1251(std::string_view(&c, 1)));
      // A byte that does not come back as exactly one UTF-16 unit gets the replacement character
      // 0xFFFD, so one byte stays one character.
      codes[static_cast<std::size_t>(byte)] = unicode.getLength() == 1 ? unicode[0] : sal_Unicode(0xFFFD);
    }
    return codes;
  }();
  return table;
}

}  // namespace

OUString FromUtf8(std::string_view s) {
  return rtl::OStringToOUString(rtl::OString(s.data(), static_cast<sal_Int32>(s.size())), RTL_TEXTENCODING_UTF8);
}
OUString FromCp1251(std::string_view s) {
  const auto& table = Cp1251Table();
  std::basic_string<sal_Unicode> unicode(s.size(), 0);
  // The cast to unsigned char matters: where char is signed, byte 0xC0 would otherwise be index
  // -64 instead of 192.
  std::transform(s.begin(), s.end(), unicode.begin(),
                 [&](char c) { return table[static_cast<unsigned char>(c)]; });
  return OUString(unicode.data(), static_cast<sal_Int32>(unicode.size()));
}
std::string Utf8(const OUString& s) {
  const rtl::OString bytes = rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string MessageOf(const uno::Exception& e) {
  const std::string message = Utf8(e.Message);
  return message.empty() ? say::Tr(LPU_TEXT("office", "the office reported an error without a text")) : message;
}

// Keeps the order of the list. Names go through createFromAscii, so they must be plain ASCII.
uno::Sequence<css::beans::PropertyValue> Properties(
    std::initializer_list<std::pair<const char*, uno::Any>> values) {
  uno::Sequence<css::beans::PropertyValue> properties(static_cast<sal_Int32>(values.size()));
  css::beans::PropertyValue* out = properties.getArray();
  for (const auto& [name, value] : values) {
    out->Name = OUString::createFromAscii(name);
    out->Value = value;
    ++out;
  }
  return properties;
}

// An absolute file URL for a UTF-8 path.
OUString FileUrlOf(const std::string& pathUtf8) {
  std::error_code ec;
  // lexically_normal below works on the text alone: "/data/a/../b.xlsx" becomes "/data/b.xlsx"
  // without a look at the disk, so the file need not exist yet.
  const fs::path absolute = fs::absolute(fs::path(pathUtf8), ec);
  OUString url;
  if (ec || osl::FileBase::getFileURLFromSystemPath(FromUtf8(absolute.lexically_normal().string()), url) !=
                osl::FileBase::E_None)
    throw ESpreadsheetError(say::Format(LPU_TEXT("office", "Not a usable file path: \"%1\""), {pathUtf8}));
  return url;
}

void CheckReadableFile(const std::string& pathUtf8, FileKind kind) {
  std::error_code ec;
  const fs::path path(pathUtf8);
  const bool isTemplate = kind == FileKind::Template;
  // The checks run from the general to the particular so that the message fits the case. A failing
  // status call counts as "does not exist" here.
  if (!fs::exists(path, ec))
    throw ESpreadsheetError(say::Format(isTemplate ? LPU_TEXT("office", "The template \"%1\" does not exist")
                                                   : LPU_TEXT("office", "The workbook \"%1\" does not exist"),
                                        {pathUtf8}));
  if (!fs::is_regular_file(path, ec))
    throw ESpreadsheetError(say::Format(isTemplate ? LPU_TEXT("office", "The template \"%1\" is not a regular file")
                                                   : LPU_TEXT("office", "The workbook \"%1\" is not a regular file"),
                                        {pathUtf8}));
  // Opening succeeds on an empty file, so peek makes a first read: no first byte means empty or
  // unreadable, and both are refused.
  std::ifstream probe(path, std::ios::binary);
  if (!probe || probe.peek() == std::ifstream::traits_type::eof())
    throw ESpreadsheetError(say::Format(isTemplate ? LPU_TEXT("office", "The template \"%1\" cannot be read")
                                                   : LPU_TEXT("office", "The workbook \"%1\" cannot be read"),
                                        {pathUtf8}));
}

}  // namespace office
