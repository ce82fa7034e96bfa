// The export's command line and the failures it meets before any office is started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ExportProcess.h"

namespace fs = std::filesystem;

namespace {

// Runs the export program with an argument list and checks its exit status and its two output
// streams. A table of bad command lines, built from one good list by With, Without and Replacing,
// feeds a parameterised test that expects status 2. The tests after it expect 0 for the help, and
// 1 where the command line is accepted but the run fails. Those runs keep their files in a
// ScratchFolder, and several compare its contents afterwards to see that nothing was added.
struct UsageCase {
  const char* what;
  std::vector<std::string> arguments;
  const char* message;  // a part of the text on standard error
};

// Options and values alternate, four pairs in eight strings. Without and Replacing step by two and
// read i + 1, so a lone flag or a glued --name=value in this list would break them.
const std::vector<std::string> kGood{"--basis", "admission", "--from", "2025-01-01", "--to", "2025-01-31",
                                     "--output", "/nonexistent-folder/out.xlsx"};

// Puts the additions last, and that place matters: With(Without("--output"), {"--output"}) ends
// the command line with an option that has nothing after it.
std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Drops the option together with its value, so Without("--to") gives six strings. A name that
// kGood lacks gives the full list back.
std::vector<std::string> Without(const std::string& option) {
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < kGood.size(); i += 2) {
    if (kGood[i] != option) arguments.insert(arguments.end(), {kGood[i], kGood[i + 1]});
  }
  return arguments;
}

// Keeps the option's place and changes its value. For a name that kGood lacks nothing changes;
// such an option has to be added by With.
std::vector<std::string> Replacing(const std::string& option, const std::string& value) {
  std::vector<std::string> arguments = kGood;
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    if (arguments[i] == option) arguments[i + 1] = value;
  }
  return arguments;
}

class ExportUsage : public testing::TestWithParam<UsageCase> {};

// Status 2 stands for a refused command line, against 1 for a run that fails later. The message is
// matched as a part of standard error, which must also mention --help.
TEST_P(ExportUsage, ExitsTwoWithAClearMessageAndWritesNothing) {
  const ExportResult result = RunExportProgram(GetParam().arguments);
  EXPECT_EQ(result.exitCode, 2) << result.standardError;
  EXPECT_NE(result.standardError.find(GetParam().message), std::string::npos) << result.standardError;
  EXPECT_NE(result.standardError.find("--help"), std::string::npos) << result.standardError;
  EXPECT_TRUE(result.standardOutput.empty());
}

// The dates are wrong in two ways: 2025-02-30 has the right form but no such day exists, while
// 2025-1-31 is a real day in the wrong form. The last two cases show that a value left out and an
// empty one after "=" get the same message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportUsage,
    testing::Values(
        UsageCase{"unknown option", With(kGood, {"--colour", "red"}), "unknown option \"--colour\""},
        UsageCase{"stray argument", With(kGood, {"report.xlsx"}), "unexpected argument \"report.xlsx\""},
        UsageCase{"first date missing", Without("--from"), "--from is missing"},
        UsageCase{"last date missing", Without("--to"), "--to is missing"},
        UsageCase{"basis missing", Without("--basis"), "--basis is missing"},
        UsageCase{"output missing", Without("--output"), "--output is missing"},
        UsageCase{"day that does not exist", Replacing("--from", "2025-02-30"), "\"2025-02-30\" is not a date"},
        UsageCase{"day first", Replacing("--from", "01.02.2025"), "\"01.02.2025\" is not a date"},
        UsageCase{"short month", Replacing("--to", "2025-1-31"), "\"2025-1-31\" is not a date"},
        UsageCase{"month thirteen", Replacing("--to", "2025-13-01"), "\"2025-13-01\" is not a date"},
        UsageCase{"trailing text", Replacing("--to", "2025-01-31x"), "\"2025-01-31x\" is not a date"},
        UsageCase{"bad basis", Replacing("--basis", "stay"), "\"stay\" is neither admission nor discharge"},
        UsageCase{"unsupported extension", Replacing("--output", "out.csv"), "must end in .xlsx, .ods or .xls"},
        UsageCase{"no extension", Replacing("--output", "out"), "must end in .xlsx, .ods or .xls"},
        UsageCase{"server wait of no seconds", With(kGood, {"--server-wait", "0"}),
                  "--server-wait: \"0\" is not a number of seconds from 1 to 86400"},
        UsageCase{"server wait not a number", With(kGood, {"--server-wait=10m"}),
                  "--server-wait: \"10m\" is not a number of seconds"},
        UsageCase{"server wait of years", With(kGood, {"--server-wait", "99999999"}),
                  "--server-wait: \"99999999\" is not a number of seconds"},
        UsageCase{"value missing at the end", With(Without("--output"), {"--output"}), "--output needs a value"},
        UsageCase{"empty glued value", With(Without("--output"), {"--output="}), "--output needs a value"}),
    [](const testing::TestParamInfo<UsageCase>& info) {
      // GoogleTest takes letters, digits and underscores here and needs unique names: "day first"
      // becomes day_first, so two cases may not differ in punctuation alone.
      std::string name = info.param.what;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Help that was asked for is a success, so its text belongs on standard output. Each word is
// searched for separately, which leaves the order and layout of the text free.
TEST(ExportHelp, DescribesEveryOptionAndExitsZero) {
  const ExportResult result = RunExportProgram({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  for (const char* option : {"--basis", "admission", "discharge", "--from", "--to", "--output", ".xlsx", ".ods",
                             ".xls", "--settings", "--template", "--via-office", "--server-wait", "Exit status"}) {
    EXPECT_NE(result.standardOutput.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(result.standardError.empty());
}

TEST(ExportOptionsForm, GluedValuesAreAccepted) {
  // Reaches the settings, which are missing: a failure of the run, not of the command line.
  const ScratchFolder folder;
  // The period ends a day before it begins, yet the run gets as far as the settings: the order of
  // the dates is not refused as a command line error.
  const ExportResult result =
      RunExportProgram({"--basis=discharge", "--from=2025-01-01", "--to=2024-12-31", "--output=" + folder.File("r.ods"),
                 "--settings=" + folder.File("none.ini")});
  EXPECT_EQ(result.exitCode, 1) << result.standardError;
  EXPECT_NE(result.standardError.find("no settings file"), std::string::npos) << result.standardError;
}

// A FIFO would hold the reading until someone writes to it: it is refused at once.
TEST(ExportFailure, ASettingsFileOrTemplateThatIsAFifoIsRefusedAtOnce) {
  const ScratchFolder folder;
  const std::string fifo = folder.File("fifo");
  // ASSERT ends the test if the FIFO cannot be made; otherwise the run would meet a missing file
  // and fail for another reason.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const ExportResult settings = RunExportProgram(With(Replacing("--output", folder.File("r.xlsx")), {"--settings", fifo}));
  EXPECT_EQ(settings.exitCode, 1) << settings.standardError;
  EXPECT_NE(settings.standardError.find("the settings file \"" + fifo + "\" is not a regular file"), std::string::npos)
      << settings.standardError;
  // Readable settings are needed to get past the first refusal. The database they name does not
  // exist either, yet the error expected is the template's.
  const std::string ini = folder.WriteFile("Reg.INI", "[options]\nDBPath=" + folder.File("none.fdb") + "\n");
  const std::string fifoTemplate = folder.File("fifo.xlsx");
  ASSERT_EQ(::mkfifo(fifoTemplate.c_str(), 0600), 0);
  const ExportResult templ =
      RunExportProgram(With(Replacing("--output", folder.File("r.xlsx")), {"--settings", ini, "--template", fifoTemplate}));
  EXPECT_EQ(templ.exitCode, 1) << templ.standardError;
  EXPECT_NE(templ.standardError.find("is not a regular file"), std::string::npos) << templ.standardError;
  EXPECT_FALSE(fs::exists(folder.File("r.xlsx")));
}

TEST(ExportFailure, AFailedMainConnectionExitsOneWithTheClientsTextAndLeavesNoFile) {
  const ScratchFolder folder;
  const std::string missing = folder.File("нет такой базы.fdb");
  const std::string settings = folder.WriteFile("Reg.INI", "[options]\nDBPath=" + missing + "\n");
  const std::string output = folder.File("report.xlsx");
  const ExportResult result = RunExportProgram({"--basis", "admission", "--from", "2025-01-01", "--to", "2025-01-31",
                                         "--output", output, "--settings", settings});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("cannot connect the main database"), std::string::npos) << result.standardError;
  // A piece of the database client's own text, which has to come through beside the program's
  // sentence.
  EXPECT_NE(result.standardError.find("I/O error during \"open\" operation for file"), std::string::npos)
      << result.standardError;
  EXPECT_NE(result.standardError.find(missing), std::string::npos) << result.standardError;
  // The exact contents of the folder: neither a report, a temporary file nor a newly made database
  // may be left beside the settings.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Reg.INI"});
}

TEST(ExportFailure, TheMessageNamesTheDatabaseInTheSettingsFilesOwnCharacters) {
  // "ü" has no place in Windows-1251: the name must not come back as "M?ller".
  const ScratchFolder folder;
  // With "ü" and Cyrillic letters in one path, neither Windows-1251 nor Windows-1252 can hold it
  // whole; UTF-8 can.
  const std::string missing = folder.File("Müller/нет.fdb");
  const std::string settings = folder.WriteFile("Reg.INI", "[options]\nDBPath=" + missing + "\n");
  const ExportResult result = RunExportProgram({"--basis", "admission", "--from", "2025-01-01", "--to", "2025-01-31",
                                         "--output", folder.File("r.xlsx"), "--settings", settings});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("main database (DBPath \"" + missing + "\")"), std::string::npos)
      << result.standardError;
}

// DBPath stands under [other] and not under [options], so it does not count, and the message shows
// an empty path.
TEST(ExportFailure, SettingsWithoutAMainDatabaseAreAnError) {
  const ScratchFolder folder;
  const std::string settings = folder.WriteFile("Reg.INI", "[other]\nDBPath=x.fdb\n");
  const ExportResult result = RunExportProgram({"--basis", "admission", "--from", "2025-01-01", "--to", "2025-01-31",
                                         "--output", folder.File("r.xls"), "--settings", settings});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("main database (DBPath \"\"): Database name is missing"), std::string::npos)
      << result.standardError;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Reg.INI"});
}

TEST(ExportFailure, AnOutputThatIsAFolderIsRefusedBeforeAnyWork) {
  const ScratchFolder folder;
  // The folder's name ends in .xlsx, so it passes the check of the extension and the refusal comes
  // from the run, with status 1.
  std::filesystem::create_directory(folder.Path() / "Отчёты.xlsx");
  // The settings are missing too: the folder is refused before they are read.
  const ExportResult result = RunExportProgram({"--basis", "admission", "--from", "2025-01-01", "--to", "2025-01-31",
                                                "--output", folder.File("Отчёты.xlsx"), "--settings",
                                                folder.File("none.ini")});
  EXPECT_EQ(result.exitCode, 1);
  const std::string refusal = std::string("\"").append(folder.File("Отчёты.xlsx")).append("\" is a folder");
  EXPECT_NE(result.standardError.find(refusal), std::string::npos)
      << result.standardError;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Отчёты.xlsx"});
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() / "Отчёты.xlsx"));
}

TEST(ExportUsage, DayZeroIsADayOfThePeriod) {
  // 30.12.1899 is the day numbered 0: taken, so the run goes on to the settings.
  const ScratchFolder folder;
  // If 0 were taken for an absent date, the status would be 2. The same day at both ends also
  // shows that a period of one day is accepted.
  const ExportResult result = RunExportProgram({"--basis", "admission", "--from", "1899-12-30", "--to", "1899-12-30",
                                                "--output", folder.File("r.xlsx"), "--settings", folder.File("none.ini")});
  EXPECT_EQ(result.exitCode, 1) << result.standardError;
  EXPECT_NE(result.standardError.find("no settings file"), std::string::npos) << result.standardError;
}

TEST(ExportFailure, TheSameDatabaseTwiceIsRefusedBeforeAnyWork) {
  const ScratchFolder folder;
  // Neither database exists: nothing is connected before the refusal.
  const std::string main = folder.File("clinic.fdb");
  // The extra "/./" makes the two strings differ although they lead to one file, so comparing them
  // as plain text would not find the match.
  const std::string second = folder.Path().string() + "/./clinic.fdb";
  const std::string settings =
      folder.WriteFile("Reg.INI", "[options]\nDBPath=" + main + "\nDBPath2=" + second + "\n");
  const ExportResult result = RunExportProgram({"--basis", "admission", "--from", "2025-01-01", "--to", "2025-01-31",
                                                "--output", folder.File("r.xlsx"), "--settings", settings});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("DBPath2 \"" + second + "\" names the same database as DBPath \"" + main + "\""),
            std::string::npos)
      << result.standardError;
  EXPECT_EQ(result.standardError.find("cannot connect"), std::string::npos) << result.standardError;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"Reg.INI"});
}

// The path comes from the command line, but a missing folder is a failure of the run, hence 1 and
// not 2.
TEST(ExportFailure, AnOutputFolderThatDoesNotExistIsAnError) {
  const ScratchFolder folder;
  const std::string settings = folder.WriteFile("Reg.INI", "[options]\nDBPath=x.fdb\n");
  const ExportResult result = RunExportProgram({"--basis", "admission", "--from", "2025-01-01", "--to", "2025-01-31",
                                         "--output", folder.File("missing/r.xlsx"), "--settings", settings});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("cannot write into the folder"), std::string::npos) << result.standardError;
}

}  // namespace
