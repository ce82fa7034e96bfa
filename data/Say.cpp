#include "Say.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "Encoding.h"

namespace say {

namespace {

// Set once at start-up, read from any thread (the report's workers raise texts too).
std::mutex& TranslatorMutex() {
  static std::mutex mutex;
  return mutex;
}
Translator& Installed() {
  static Translator translator;
  return translator;
}

std::string Utf8Argument(std::string_view argument) {
  return IsValidUtf8(argument) ? std::string(argument) : Utf8FromCp1251(argument);
}

}  // namespace

void SetTranslator(Translator translator) {
  const std::lock_guard lock(TranslatorMutex());
  Installed() = std::move(translator);
}

bool RussianMessagesWanted() {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (locale.empty() || locale == "C" || locale.starts_with("C.") || locale == "POSIX") return false;
  // As gettext has it: LANGUAGE, a list of languages by preference, outranks the locale's own.
  const char* languages = std::getenv("LANGUAGE");
  if (languages && *languages) return std::string_view(languages).starts_with("ru");
  return locale.starts_with("ru");
}

std::string Tr(Text text) {
  // Under the lock: the catalogue is not swapped or freed while a worker's text is looked up.
  const std::lock_guard lock(TranslatorMutex());
  if (const Translator& translator = Installed()) {
    if (std::string translated = translator(text.context, text.source); !translated.empty()) return translated;
  }
  return text.source;
}

std::string Format(Text text, std::initializer_list<std::string_view> arguments) {
  const std::string pattern = Tr(text);
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const char c = pattern[at];
    if (c == '%' && at + 1 < pattern.size() && pattern[at + 1] >= '1' && pattern[at + 1] <= '9') {
      const std::size_t index = static_cast<std::size_t>(pattern[at + 1] - '1');
      if (index < arguments.size()) {
        out += Utf8Argument(*(arguments.begin() + index));
        ++at;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace say
