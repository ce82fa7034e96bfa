// The program's own texts in the user's language: the one formatter, the choice of language
// from the environment, and the Russian catalogue as lupdate collects it from the sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QFile>
#include <QXmlStreamReader>

#include "QtTestEnvironment.h"
#include "Say.h"
#include "Translations.h"

namespace {

namespace fs = std::filesystem;

// Registered during static initialisation, so it is in place before the tests run. googletest
// takes ownership of the object and deletes it.
auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new lpu_test::QtApplication("translations_test"));

// Sets variables for a scope and puts back what was there.
class Environment {
 public:
  // A null value unsets the variable, which is different from setting it to an empty string. List
  // each name once: the destructor restores in list order, so a repeated name would end with the
  // first value set here instead of the original.
  Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied into a string before the change, because the pointer from getenv
      // may not survive the setenv or unsetenv that follows.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value) {
        ::setenv(name, value, 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // Also drops an installed catalogue, so that one test's language does not carry over into the
    // next. The Catalogue test below relies on this when its inner scope ends.
    RemoveTranslations();
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Format, PutsEachArgumentInItsPlaceOnceAndMakesWindows1251Utf8) {
  EXPECT_EQ(say::Format(LPU_TEXT("test", "%2 before %1"), {"one", "two"}), "two before one");
  // An argument's own marker is not replaced again; a marker without an argument stays.
  EXPECT_EQ(say::Format(LPU_TEXT("test", "%1 and %2 and %3"), {"%2", "x"}), "%2 and x and %3");
  // A percent sign with no digit after it is ordinary text and is copied as it stands.
  EXPECT_EQ(say::Format(LPU_TEXT("test", "100% sure: %1"), {"yes"}), "100% sure: yes");
  // The argument is seven Windows-1251 bytes, one per letter, while the expected text is UTF-8
  // with two bytes per letter. The marked text itself is not converted.
  EXPECT_EQ(say::Format(LPU_TEXT("test", "table %1"), {"\xD2\xE0\xE1\xEB\xE8\xF6\xE0"}), "table Таблица");
}

TEST(MessageLanguage, FollowsTheMessagesLocaleAndLanguageAsGettextDoes) {
  struct Case {
    const char *all, *messages, *lang, *language;
    bool russian;
  };
  // A null means the variable is unset. The first one set of LC_ALL, LC_MESSAGES and LANG gives
  // the locale: in the fourth row an English LC_MESSAGES beats a Russian LANG. LANGUAGE then
  // overrides that choice, as in the sixth row, where "en_US:en" turns a Russian locale down.
  const Case cases[] = {
      {"ru_RU.UTF-8", nullptr, nullptr, nullptr, true},
      {nullptr, nullptr, "ru_RU.UTF-8", nullptr, true},
      {nullptr, "ru_RU.UTF-8", "en_US.UTF-8", nullptr, true},
      {nullptr, "en_US.UTF-8", "ru_RU.UTF-8", nullptr, false},
      {"en_US.UTF-8", "ru_RU.UTF-8", nullptr, nullptr, false},
      {"ru_RU.UTF-8", nullptr, nullptr, "en_US:en", false},
      {"en_US.UTF-8", nullptr, nullptr, "ru_RU:ru", true},
      {"C.UTF-8", nullptr, nullptr, "ru", false},  // gettext ignores LANGUAGE under C
      {nullptr, nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    // All four variables are given in each row, so nothing from the developer's own shell can
    // affect the result. They are put back before the next row.
    const Environment environment{{"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}, {"LANGUAGE", c.language}};
    EXPECT_EQ(say::RussianMessagesWanted(), c.russian)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-") << " "
        << (c.language ? c.language : "-");
  }
}

TEST(Catalogue, ServesTheQtFreeLayersAndTrUnderARussianLocaleOnly) {
  const say::Text text = LPU_TEXT("export", "no settings file \"%1\"");
  {
    // LANGUAGE is cleared because it would take precedence over LC_ALL.
    const Environment russian{{"LC_ALL", "ru_RU.UTF-8"}, {"LANGUAGE", nullptr}};
    ASSERT_TRUE(InstallTranslations());
    EXPECT_EQ(say::Format(text, {"/x/Reg.INI"}), "нет файла настроек «/x/Reg.INI»");
    // Qt's own lookup finds the same entry by context and source, but leaves %1 unfilled.
    EXPECT_EQ(QCoreApplication::translate("export", text.source), QString::fromUtf8("нет файла настроек «%1»"));
  }
  // The end of the scope has removed the catalogue, so the same Text now gives its English source
  // again.
  EXPECT_EQ(say::Format(text, {"/x/Reg.INI"}), "no settings file \"/x/Reg.INI\"");
  const Environment english{{"LC_ALL", "en_US.UTF-8"}, {"LANGUAGE", nullptr}};
  EXPECT_FALSE(InstallTranslations());
  EXPECT_EQ(say::Format(text, {"/x/Reg.INI"}), "no settings file \"/x/Reg.INI\"");
}

struct Message {
  std::string context, source, translation;
  bool finished = false;
};

// Walks the XML once, filling the latest message as its elements arrive. A context's name comes
// before its messages, so it is remembered and copied into each. Failures are recorded with
// EXPECT, since ASSERT cannot be used in a function that returns a value.
std::vector<Message> ReadCatalogue(const fs::path& path) {
  QFile file(QString::fromStdString(path.string()));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
  QXmlStreamReader xml(&file);
  std::vector<Message> messages;
  std::string context;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"name") {
      context = xml.readElementText().toStdString();
    } else if (xml.name() == u"message") {
      // Starts as finished; a message without a translation element is still caught later by its
      // empty translation.
      messages.push_back({context, {}, {}, true});
    } else if (xml.name() == u"source" && !messages.empty()) {
      messages.back().source = xml.readElementText().toStdString();
    } else if (xml.name() == u"translation" && !messages.empty()) {
      // The attribute has to be read first, because readElementText moves the reader on to the
      // closing tag. A type such as "unfinished" marks an entry that is not ready for use.
      messages.back().finished = xml.attributes().value("type").isEmpty();
      messages.back().translation = xml.readElementText().toStdString();
    }
  }
  // atEnd is also true after a parse error, so without this check a broken file would pass for a
  // short one.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return messages;
}

// The %1 ... %9 markers of a text.
std::multiset<std::string> Markers(const std::string& text) {
  // A multiset, so that a marker used twice must appear twice in the translation, while the order
  // is free.
  std::multiset<std::string> found;
  for (std::size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at + 1))
    if (text[at + 1] >= '1' && text[at + 1] <= '9') found.insert(text.substr(at, 2));
  return found;
}

// The "..." parts of a text that hold a Cyrillic letter (UTF-8 lead bytes D0 and D1).
std::vector<std::string> QuotedRussian(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t open = text.find('"'); open != std::string::npos;) {
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string quoted = text.substr(open, close - open + 1);
    if (quoted.find_first_of("\xD0\xD1") != std::string::npos) found.push_back(quoted);
    // Continues after the closing quote, so that the text between two quoted parts is not taken
    // for a quoted part itself.
    open = text.find('"', close + 1);
  }
  return found;
}

// lupdate over the sources as scripts/update-translations runs it, into a copy of the
// catalogue: every marked text is there, translated, with the same markers, and the names the
// system quotes in Russian come through byte for byte.
TEST(Catalogue, HasEveryMarkedTextTranslatedKeepingItsMarkersAndQuotedNames) {
  // The process id keeps test runs at the same time from sharing a copy, and the catalogue in the
  // source tree is left unchanged.
  const fs::path copy = fs::temp_directory_path() / ("lpu-catalogue-" + std::to_string(::getpid()) + ".ts");
  fs::copy_file(fs::path(LPU_SOURCE_DIR) / "resources/translations/lpu_ru.ts", copy,
                fs::copy_options::overwrite_existing);
  // The folders to scan are relative, hence the cd. Dropping obsolete entries means that only
  // texts still in the sources are checked below.
  const std::string command = std::string("cd '") + LPU_SOURCE_DIR + "' && '" + LPU_LUPDATE +
                              "' -silent -locations none -no-obsolete -no-ui-lines"
                              " -tr-function-alias QT_TRANSLATE_NOOP+=LPU_TEXT -extensions cpp,h"
                              " app data report dialogs tools -ts '" +
                              copy.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<Message> messages = ReadCatalogue(copy);
  fs::remove(copy);
  // With an empty list the loop below would pass without checking anything.
  EXPECT_GT(messages.size(), 20u);
  for (const Message& m : messages) {
    SCOPED_TRACE("[" + m.context + "] " + m.source);
    EXPECT_TRUE(m.finished && !m.translation.empty()) << "not translated: run scripts/update-translations and fill it in";
    EXPECT_EQ(Markers(m.translation), Markers(m.source));
    for (const std::string& quoted : QuotedRussian(m.source))
      EXPECT_NE(m.translation.find(quoted), std::string::npos) << quoted;
  }
}

}  // namespace
