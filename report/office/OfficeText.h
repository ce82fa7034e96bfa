#pragma once
// Text, call properties and file names at the edge to the office. For the office layer's own
// files only: it shows UNO types.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

namespace office {

// The UNO names every file of the layer uses.
namespace uno = css::uno;
using rtl::OUString;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

rtl::OUString FromUtf8(std::string_view s);
// By the data layer's table, so that a byte is the same character in a cell as in the widgets.
rtl::OUString FromCp1251(std::string_view s);
std::string Utf8(const rtl::OUString& s);
std::string Quoted(const std::string& s);
// An office error's own text, or a word that it had none.
std::string MessageOf(const css::uno::Exception& e);

css::uno::Sequence<css::beans::PropertyValue> Properties(
    std::initializer_list<std::pair<const char*, css::uno::Any>> values);

// An absolute file URL for a UTF-8 path; ESpreadsheetError when there is none.
rtl::OUString FileUrlOf(const std::string& pathUtf8);
// ESpreadsheetError naming the file ("The template ...") unless it is a readable, non-empty file.
enum class FileKind { Template, Workbook };
void CheckReadableFile(const std::string& pathUtf8, FileKind kind);

}  // namespace office
