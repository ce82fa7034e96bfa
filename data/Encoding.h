#pragma once
// Windows-1251 is the text of the databases, the settings file and the report cells.
// It is turned into Unicode only at the edges (widgets, the spreadsheet).
#include <string>
#include <string_view>

std::string Utf8FromCp1251(std::string_view cp1251);
// Characters that Windows-1251 cannot hold become '?'.
std::string Cp1251FromUtf8(std::string_view utf8);
bool IsValidUtf8(std::string_view text);
// One code point as UTF-8, appended.
void AppendUtf8(std::string& out, char32_t code);
