#pragma once
// The program's own texts in the user's language. A text is written in English where it is
// raised, marked with LPU_TEXT so that lupdate collects it into the Russian catalogue
// (resources/translations/lpu_ru.ts); the program's edges install the catalogue (Translations.h),
// and without one every text is its English source. No Qt here: the layer hands its texts up
// through this table, and the edges translate them. The texts the users know by heart (the
// captions, the status line, the framework's own messages) are never marked and never change.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace say {

// One text of the program: the English source in UTF-8, with %1 ... %9 standing for what the
// caller puts in (names, numbers, the client's or the office's own text).
struct Text {
  const char* context;
  const char* source;
};

// The translation of a source text, UTF-8; empty when the catalogue has none.
using Translator = std::function<std::string(const char* context, const char* source)>;
void SetTranslator(Translator translator);

// Whether the messages' locale (LC_ALL, else LC_MESSAGES, else LANG) asks for Russian; as with
// gettext, a LANGUAGE list outranks it unless the locale is C.
bool RussianMessagesWanted();

// The text in the user's language.
std::string Tr(Text text);
// The same with %1 ... %9 replaced by the arguments, in one pass (an argument's own "%1" stays).
// An argument in Windows-1251 (a database's text, a setting) is made UTF-8 first, so the whole
// message is UTF-8 whatever its parts were.
std::string Format(Text text, std::initializer_list<std::string_view> arguments);

}  // namespace say

// Marks a text for the catalogue; lupdate reads it as QT_TRANSLATE_NOOP (scripts/update-translations).
#define LPU_TEXT(context, source) (::say::Text{context, source})
