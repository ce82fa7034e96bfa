// Each failure of the export says what happened in the user's language: under a Russian locale
// the text outside the quoted names has Russian words, under an English one none; and each says
// what the case is (the parts asserted in both languages). LPU_MESSAGES_TABLE=<file> appends
// the messages as the rows of a table (case | ru_RU | en_US) to that file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExportProcess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Both variables are set because GNU gettext lets LANGUAGE outrank LC_ALL; a value left over in
// the caller's environment could otherwise choose the language of the messages.
const std::vector<std::string> kRussian{"LC_ALL=ru_RU.UTF-8", "LANGUAGE=ru"};
const std::vector<std::string> kEnglish{"LC_ALL=en_US.UTF-8", "LANGUAGE=en"};

// The demo databases, made once for the binary.
const ScratchFolder& Demo() {
  // Made at the first call and not at program start. The cases below call Demo() only inside their
  // functions, so listing the tests makes no databases. The tests share this folder and must not
  // change it; one that needs to change or lock a file works on a copy.
  static const std::unique_ptr<ScratchFolder> folder = [] {
    auto made = std::make_unique<ScratchFolder>();
    MakeDemoDatabases(*made, 20, 3);
    return made;
  }();
  return *folder;
}

// The text without what stands in quotes ("..." or «...»): names, paths, the user's input.
std::string OutsideQuotes(const std::string& text) {
  std::string out;
  // The UTF-8 bytes of the two angle quotes. Each takes two bytes, so they are compared as
  // strings, while the plain quote is a single character.
  const std::string open = "\xC2\xAB", close = "\xC2\xBB";
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '"') {
      const std::size_t end = text.find('"', at + 1);
      // Jumps past the closing quote. If there is none, the rest of the text counts as quoted and
      // is dropped.
      at = end == std::string::npos ? text.size() : end + 1;
    } else if (text.compare(at, open.size(), open) == 0) {
      const std::size_t end = text.find(close, at + open.size());
      // Steps over both bytes of the closing quote. For example, «a.ini» between two words
      // vanishes and leaves the two spaces around it.
      at = end == std::string::npos ? text.size() : end + close.size();
    } else {
      // Copies byte by byte; a Cyrillic letter's two bytes are copied in two turns and stay
      // together in the result.
      out += text[at++];
    }
  }
  return out;
}

// Words of three or more Cyrillic letters (UTF-8: D0 90..D1 8F, Ё and ё).
int RussianWords(const std::string& text) {
  // `letters` is the length of the current run of Cyrillic letters. A run becomes a word only when
  // it ends, so short words do not count: "нет файла" gives 2, "в базе" gives 1.
  int words = 0, letters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Where plain char is signed, a byte such as 0xD0 is negative and would never equal the
    // constant, hence the conversion.
    const auto c = static_cast<unsigned char>(text[at]);
    const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    // The ranges begin at Ё (D0 81) and end at ё (D1 91). These two lie outside the unbroken run
    // from А to я, so the bounds are wider than that run.
    const bool cyrillic = (c == 0xD0 && next >= 0x81 && next <= 0xBF) || (c == 0xD1 && next >= 0x80 && next <= 0x91);
    if (cyrillic) {
      ++letters;
      // Skips the letter's second byte, which the loop would otherwise take for a character of its
      // own and so for the end of the word.
      ++at;
    } else {
      if (letters >= 3) ++words;
      letters = 0;
    }
  }
  // A word that reaches the end of the text has no character after it to close it, so it is
  // counted here.
  return words + (letters >= 3 ? 1 : 0);
}

// Does nothing unless the variable is set and not empty, so an ordinary test run writes no table.
void AddToTable(const std::string& name, const std::string& russian, const std::string& english) {
  const char* table = std::getenv("LPU_MESSAGES_TABLE");
  if (!table || !*table) return;
  // Makes a text fit one table cell: line ends at the end are dropped, those inside become a break
  // mark, and bars are escaped so that they do not start a new cell.
  const auto cell = [](std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) text.replace(at, 1, "<br>");
    // The step of 2 passes both the backslash and the bar just written. With a smaller step the
    // search would find the same bar again and never end.
    for (std::size_t at = 0; (at = text.find('|', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\|");
    return text;
  };
  // Opened for appending, so each test adds its row to those already there. The table's heading is
  // not written here.
  std::ofstream(table, std::ios::app) << "| " << name << " | " << cell(russian) << " | " << cell(english) << " |\n";
}

// One way for the export to fail, with what it must say in both languages. Arguments that are
// refused outright give exit code 2, and the other failures give 1.
struct FailureCase {
  // Also serves as the test's name once each character other than a letter or digit has become an
  // underscore, "no --basis" turning into "no___basis". Names must still differ from each other
  // after that.
  const char* name;
  int exitCode;
  // The arguments, made in the case's own folder.
  std::function<std::vector<std::string>(const ScratchFolder&)> arguments;
  // Each part must occur somewhere in the text, in any order. Parts leave out the paths, which
  // change from run to run.
  std::vector<std::string> russian, english;  // parts of each text
};

std::vector<std::string> Period(const std::string& output, const std::string& settings) {
  return WholePeriodArguments(output, settings);
}

// Settings naming `main` as DBPath, the demo's other two as they are, and more lines.
std::string SettingsWith(const ScratchFolder& folder, const std::string& main, const std::string& more = {}) {
  // Writes Reg.INI into the case's own folder and gives back its path. `more` is added as it
  // stands, still under [options], so it has to bring its own line ends.
  return folder.WriteFile("Reg.INI", "[options]\nDBPath=" + main + "\nDBPath2=" + Demo().File("clinic2.fdb") +
                                         "\nDBPath_Lab=" + Demo().File("lab.fdb") + "\n" + more);
}

// Built once and kept, because the tests hold only an index into this list and refer to its
// entries. A new case needs no more than an entry here; the suite below takes its size from the
// list.
const std::vector<FailureCase>& Cases() {
  static const std::vector<FailureCase> cases{
      {"unknown option", 2,
       [](const ScratchFolder& f) {
         // Starts from a complete and valid set of arguments, so the unknown option is the only
         // thing left to complain about.
         auto a = Period(f.File("out.xlsx"), Demo().File("Reg.INI"));
         a.push_back("--colour");
         return a;
       },
       {"неизвестный параметр «--colour»", "Справка"},
       {"unknown option \"--colour\"", "Try"}},
      {"a date that does not exist", 2,
       [](const ScratchFolder& f) {
         // The text has the right form but February has no 31st day, so a check of the form alone
         // would let it through.
         return std::vector<std::string>{"--basis", "admission", "--from", "2026-02-31", "--to", "2026-03-01",
                                         "--output", f.File("out.xlsx")};
       },
       {"«2026-02-31» не дата"},
       {"\"2026-02-31\" is not a date"}},
      {"no --basis", 2,
       [](const ScratchFolder& f) {
         return std::vector<std::string>{"--from", "2026-01-01", "--to", "2026-01-02", "--output", f.File("out.xlsx")};
       },
       {"не задан --basis"},
       {"--basis is missing"}},
      {"an output of no known format", 2,
       [](const ScratchFolder& f) { return Period(f.File("out.txt"), Demo().File("Reg.INI")); },
       {"должно оканчиваться на .xlsx, .ods или .xls"},
       {"must end in .xlsx, .ods or .xls"}},
      {"no settings file", 1,
       [](const ScratchFolder& f) { return Period(f.File("out.xlsx"), f.File("absent.ini")); },
       {"нет файла настроек"},
       {"no settings file"}},
      {"settings without DBPath", 1,
       [](const ScratchFolder& f) { return Period(f.File("out.xlsx"), f.WriteFile("Reg.INI", "[options]\nDBUser=x\n")); },
       {"не удалось подключиться к основной базе данных", "Database name is missing", "нет DBPath в разделе [options]"},
       {"cannot connect the main database", "Database name is missing", "has no DBPath in [options]"}},
      {"a main database file that is not there", 1,
       [](const ScratchFolder& f) { return Period(f.File("out.xlsx"), SettingsWith(f, f.File("absent.fdb"))); },
       {"не удалось подключиться к основной базе данных (DBPath «"},
       {"cannot connect the main database (DBPath \""}},
      {"DBPath a device (/dev/zero)", 1,
       [](const ScratchFolder& f) { return Period(f.File("out.xlsx"), SettingsWith(f, "/dev/zero")); },
       {"DBPath «/dev/zero» — устройство, а не файл базы данных"},
       {"DBPath \"/dev/zero\" is a device, not a database file"}},
      {"DBPath a FIFO", 1,
       [](const ScratchFolder& f) {
         ::mkfifo(f.File("pipe.fdb").c_str(), 0600);
         // Opening a FIFO for reading normally waits until someone writes to it. The kind of the
         // file therefore has to be found out before it is opened, or this case would hang instead
         // of failing.
         return Period(f.File("out.xlsx"), SettingsWith(f, f.File("pipe.fdb")));
       },
       {"именованный канал (FIFO), а не файл базы данных"},
       {"is a FIFO (a named pipe), not a database file"}},
      {"DBPath a folder", 1,
       [](const ScratchFolder& f) { return Period(f.File("out.xlsx"), SettingsWith(f, f.Path().string())); },
       {"— папка, а не файл базы данных"},
       {"is a folder, not a database file"}},
      {"a database of another schema", 1,
       [](const ScratchFolder& f) { return Period(f.File("out.xlsx"), SettingsWith(f, Demo().File("lab.fdb"))); },
       {"в базе данных DBPath «", "нет таблицы", "это база данных другой схемы"},
       {"the database DBPath \"", "has no table", "not a database of this program's schema"}},
      {"a second database that is not there", 1,
       [](const ScratchFolder& f) {
         // Writes its own settings, because SettingsWith fills in a working second database and
         // here that one has to be missing.
         return Period(f.File("out.xlsx"),
                       f.WriteFile("Reg.INI", "[options]\nDBPath=" + Demo().File("clinic.fdb") + "\nDBPath2=" + f.File("absent.fdb") + "\n"));
       },
       {"не удалось подключиться ко второй базе данных (DBPath2 «"},
       {"cannot connect the second database (DBPath2 \""}},
      {"an empty password file", 1,
       [](const ScratchFolder& f) {
         // The file is given mode 0600, so that its emptiness is the only reason to refuse it and
         // not its permissions.
         const std::string password = f.WriteFile("password", "");
         ::chmod(password.c_str(), 0600);
         return Period(f.File("out.xlsx"), SettingsWith(f, Demo().File("clinic.fdb"), "DBPasswordFile=" + password + "\n"));
       },
       {"нет пароля: его первая строка пуста"},
       {"has no password: its first line is empty"}},
      {"a password file that is a folder", 1,
       [](const ScratchFolder& f) {
         return Period(f.File("out.xlsx"), SettingsWith(f, Demo().File("clinic.fdb"), "DBPasswordFile=" + f.Path().string() + "\n"));
       },
       {"— папка, а не обычный файл"},
       {"is a folder, not a regular file"}},
      {"a password file others may read", 1,
       [](const ScratchFolder& f) {
         // Here the password itself is fine and mode 0644, which lets the group and others read
         // the file, is the one reason for the refusal. The message has to show that mode and the
         // command that corrects it.
         const std::string password = f.WriteFile("password", "s3cret\n");
         ::chmod(password.c_str(), 0644);
         return Period(f.File("out.xlsx"), SettingsWith(f, Demo().File("clinic.fdb"), "DBPasswordFile=" + password + "\n"));
       },
       {"доступен другим пользователям (права 644)", "chmod 600"},
       {"may be read by other users (mode 644)", "chmod 600"}},
      {"a template that is not there", 1,
       [](const ScratchFolder& f) {
         auto a = Period(f.File("out.xlsx"), Demo().File("Reg.INI"));
         a.insert(a.end(), {"--template", f.File("absent.xlt")});
         return a;
       },
       {"Шаблон «"},
       {"The template \""}},
      {"an output folder that is not there", 1,
       [](const ScratchFolder& f) { return Period(f.File("absent/out.xlsx"), Demo().File("Reg.INI")); },
       {"не удалось записать в папку"},
       {"cannot write into the folder"}},
      {"an output that is a folder", 1,
       [](const ScratchFolder& f) {
         // Takes the output's own name for a folder, so the name passes the check of its ending
         // and the failure comes from what stands there.
         fs::create_directory(f.File("out.xlsx"));
         return Period(f.File("out.xlsx"), Demo().File("Reg.INI"));
       },
       {"— папка; укажите файл"},
       {"is a folder; name the file to write"}},
      {"the second database the same as the main one", 1,
       [](const ScratchFolder& f) {
         return Period(f.File("out.xlsx"), f.WriteFile("Reg.INI", "[options]\nDBPath=" + Demo().File("clinic.fdb") +
                                                                      "\nDBPath2=" + Demo().File("clinic.fdb") + "\n"));
       },
       {"указывает ту же базу данных, что и DBPath"},
       {"names the same database as DBPath"}},
      {"a sheet past the rows its file holds", 1,
       [](const ScratchFolder& f) {
         // Lowers the limit to 8 rows, so the small demo databases are enough to overfill a sheet.
         auto a = Period(f.File("out.xlsx"), Demo().File("Reg.INI"));
         a.insert(a.end(), {"--row-limit", "8"});
         return a;
       },
       {"а лист файла .xlsx вмещает 8 строк"},
       {"but a sheet of an .xlsx file holds 8 rows"}},
      {"a read-only output file", 1,
       [](const ScratchFolder& f) {
         // Replacing a file by a rename needs write permission on its folder and not on the file,
         // so mode 0444 would not stop it by itself. The refusal has to come from the program
         // looking at the mode.
         const std::string output = f.WriteFile("out.xlsx", "kept");
         ::chmod(output.c_str(), 0444);
         return Period(output, Demo().File("Reg.INI"));
       },
       {"доступен только для чтения, поэтому он не заменяется"},
       {"is read-only, so it is not replaced"}},
  };
  return cases;
}

// The parameter is an index into Cases(), not the case itself.
class ExportMessages : public testing::TestWithParam<std::size_t> {};

TEST_P(ExportMessages, ARussianLocaleGetsRussianWordsOutsideTheQuotedNamesAndAnEnglishOneNone) {
  const FailureCase& c = Cases()[GetParam()];
  // Index 0 holds the Russian text and 1 the English one, the order in which AddToTable takes
  // them.
  std::string texts[2];
  for (const bool russian : {true, false}) {
    // A new folder for each language: a case writes its files afresh, and nothing left by the
    // first run can influence the second.
    const ScratchFolder folder;
    const ExportResult result = RunExportProgram(c.arguments(folder), russian ? kRussian : kEnglish);
    const std::string& text = result.standardError;
    texts[russian ? 0 : 1] = text;
    SCOPED_TRACE(std::string(c.name) + (russian ? " (ru_RU)" : " (en_US)") + ":\n" + text);
    EXPECT_EQ(result.exitCode, c.exitCode);
    for (const std::string& part : russian ? c.russian : c.english) EXPECT_NE(text.find(part), std::string::npos) << part;
    if (russian) {
      // Quoted names are taken out first, since a path or the user's own input may be in either
      // language and says nothing about the language of the message.
      EXPECT_GE(RussianWords(OutsideQuotes(text)), 2);
    } else {
      EXPECT_EQ(RussianWords(OutsideQuotes(text)), 0);
    }
    // The export's hidden staging files begin with this prefix, and a failed run must not leave
    // one next to the output.
    for (const std::string& entry : folder.Entries()) EXPECT_FALSE(entry.starts_with(".lpu-report-export-")) << entry;
  }
  AddToTable(c.name, texts[0], texts[1]);
}

// The end of the range is exclusive, so the indexes run from 0 to the last case. GoogleTest allows
// only letters, digits and underscores in a test's name, hence the replacement in the function
// below.
INSTANTIATE_TEST_SUITE_P(Failures, ExportMessages, testing::Range<std::size_t>(0, Cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           std::string name = Cases()[info.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// A child that holds an embedded database file open (isql with a pause) until it is ended.
class DatabaseHolder {
 public:
  // The child becomes the leader of its own process group and then a shell. The shell pipes two
  // lines into isql: a select, whose output shows that the database is open, and a sleep of 60
  // seconds, during which isql keeps it open. The single quotes around the printf text keep the
  // shell from expanding the $ in rdb$database.
  explicit DatabaseHolder(const std::string& database, const std::string& output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const std::string script = "printf 'select 1 from rdb$database;\\nshell sleep 60;\\n' | isql-fb -user sysdba '" +
                                 database + "' >'" + output + "' 2>&1";
      ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // The negative number addresses the whole process group, so the shell, isql and the sleep end
  // together; killing the shell alone would leave isql holding the file. waitpid then collects the
  // shell so that it does not stay behind as a zombie.
  ~DatabaseHolder() {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would signal and wait for the same process a second time, so copying is ruled out.
  DatabaseHolder(const DatabaseHolder&) = delete;
  DatabaseHolder& operator=(const DatabaseHolder&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST(ExportMessagesInUse, AnEmbeddedFileOpenInAnotherProgramSaysToCloseItOrUseAServer) {
  const ScratchFolder folder;
  const std::string copy = folder.File("clinic.fdb");
  // The holder opens a copy, so the shared demo database stays free for the other tests.
  fs::copy_file(Demo().File("clinic.fdb"), copy);
  const std::string shown = folder.File("isql.out");
  const DatabaseHolder holder(copy, shown);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits for the line of equals signs that isql prints under a column heading. From then on the
  // file is surely open; without the wait the export could get to it first. The wait ends after 10
  // seconds at the latest.
  while (ReadWholeFile(shown).find("=====") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  // Fails with whatever isql printed, for instance when the shell could not find the program.
  ASSERT_NE(ReadWholeFile(shown).find("====="), std::string::npos) << ReadWholeFile(shown);

  std::string texts[2];
  for (const bool russian : {true, false}) {
    const ScratchFolder run;
    const ExportResult result = RunExportProgram(Period(run.File("out.xlsx"), SettingsWith(run, copy)), russian ? kRussian : kEnglish);
    const std::string& text = result.standardError;
    texts[russian ? 0 : 1] = text;
    EXPECT_EQ(result.exitCode, 1) << text;
    if (russian) {
      EXPECT_NE(text.find("открыт другой программой; встроенную базу данных открывает одна программа за раз"), std::string::npos) << text;
      EXPECT_NE(text.find("используйте сервер баз данных"), std::string::npos) << text;
      EXPECT_GE(RussianWords(OutsideQuotes(text)), 3) << text;
    } else {
      EXPECT_NE(text.find("is open in another program; an embedded database is opened by one program at a time"), std::string::npos) << text;
      EXPECT_EQ(RussianWords(OutsideQuotes(text)), 0) << text;
    }
    // The client's own text follows as a detail.
    EXPECT_NE(text.find("Database already opened with engine instance"), std::string::npos) << text;
  }
  AddToTable("an embedded database file open in another program", texts[0], texts[1]);
}

// Only root can make a file of another user; the export then runs as that other user.
TEST(ExportMessagesSticky, AnOutputThatCannotBeReplacedIsRefusedBeforeAnyWork) {
  // Root is needed twice: to own a file that another user may not replace, and to start the export
  // as that other user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  const uid_t nobody = 65534;
  const ScratchFolder folder;
  ::chmod(folder.Path().c_str(), 0755);
  // With mode 01777 anyone may create files in this folder, but the sticky bit lets only a file's
  // owner, the folder's owner or root rename or delete it. The folder above is opened to 0755 so
  // that the other user can reach this one.
  const fs::path sticky = folder.Path() / "shared";
  fs::create_directory(sticky);
  ::chmod(sticky.c_str(), 01777);
  const std::string output = (sticky / "report.xlsx").string();
  std::ofstream(output) << "root's";
  ::chmod(output.c_str(), 0666);  // writable by all, yet not replaceable by another user
  std::string texts[2];
  for (const bool russian : {true, false}) {
    // The child's messages go to a file, a separate one for each language, which the parent reads
    // after the child has ended.
    const std::string errors = (sticky / (russian ? "ru.err" : "en.err")).string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("LC_ALL", russian ? "ru_RU.UTF-8" : "en_US.UTF-8", 1);
      ::setenv("LANGUAGE", russian ? "ru" : "en", 1);
      ::setenv("HOME", sticky.c_str(), 1);
      // Opened while the child is still root. The descriptor stays usable after the change of
      // user, so the messages arrive whatever that user may write.
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ::dup2(fd, STDERR_FILENO);
      // The group has to be changed first, because after setuid the process no longer has the
      // right to change it. Exit code 126 marks a failure here and 127 a program that could not be
      // started, both distinct from the expected 1.
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(126);
      const std::string program = ExportProgramPath();
      // The settings are never read: the refusal comes first.
      ::execl(program.c_str(), program.c_str(), "--basis", "admission", "--from", "2026-01-01", "--to", "2026-01-02",
              "--output", output.c_str(), "--settings", "/nonexistent/Reg.INI", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string text = ReadWholeFile(errors);
    texts[russian ? 0 : 1] = text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << text;
    EXPECT_NE(text.find(russian ? "принадлежит другому пользователю" : "belongs to another user"), std::string::npos) << text;
    // The settings file named above does not exist. If the message about it appeared, the settings
    // would have been looked for before the output was checked.
    EXPECT_EQ(text.find(russian ? "нет файла настроек" : "no settings file"), std::string::npos) << "refused after the settings";
  }
  // Neither run may have touched the file, although its mode 0666 would have let the other user
  // write into it.
  EXPECT_EQ(ReadWholeFile(output), "root's");
  AddToTable("another user's output in a sticky folder", texts[0], texts[1]);
}

// The office written cell by cell is slow enough to be stopped in the middle of a sheet.
TEST(ExportMessagesStop, TheStopMessageHasALineOfItsOwnAfterAnOpenProgressLine) {
  const ScratchFolder folder;
  const std::string output = folder.File("out.ods");
  const std::string settings = Demo().File("Reg.INI");
  std::vector<std::string> words{"--slow-way"};
  for (const std::string& a : Period(output, settings)) words.push_back(a);
  // The function below is handed everything shown so far each time it is called, so the text it
  // looks for stays there. The flag makes sure that SIGINT is sent once.
  bool signalled = false;
  // If no progress shows within 60 seconds the signal is sent all the same, and the check for
  // progress further down then reports what went wrong.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  const TerminalRun run =
      RunExportOnATerminal(words, {{"LC_ALL", "ru_RU.UTF-8"}, {"LANGUAGE", "ru"}}, [&](const std::string& shown, pid_t pid) {
        // Matches any row count that begins with 1, such as 1, 10 or 150, so the signal goes out
        // once the fill is known to have begun.
        if (!signalled && (shown.find("строк: 1") != std::string::npos || std::chrono::steady_clock::now() > deadline)) {
          ::kill(pid, SIGINT);
          signalled = true;
        }
      });
  const std::string& shown = run.shown;
  const int status = run.status;
  // The program must end by itself with code 1. A process killed by the signal would not satisfy
  // WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
  const std::size_t stop = shown.find("lpu-report-export: остановлено сигналом SIGINT; отчёт не записан");
  ASSERT_NE(stop, std::string::npos) << shown;
  // The next check reads the character before the message, so the message must not stand at the
  // very beginning.
  ASSERT_GT(stop, 0u);
  EXPECT_TRUE(shown[stop - 1] == '\n') << shown;  // the terminal shows "\r\n"
  // Looks only at what was shown before the stop message. Without an open progress line there, the
  // check of the line end would prove nothing.
  EXPECT_NE(shown.substr(0, stop).find("строк: "), std::string::npos) << "stopped before any progress: " << shown;
  // This case runs in Russian alone, so the English cell of its row stays empty.
  AddToTable("stopped by SIGINT during the fill (a terminal)", shown.substr(stop), "");
}

}  // namespace
