// The main window: its make-up, the start-up and close sequences on real database files, the
// default error report, and the program entry's fatal error.
#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <functional>

#include <QAction>
#include <QImage>
#include <QMessageBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>

#include "AppTestSupport.h"
#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "Period.h"
#include "Program.h"
#include "Rekvizit.h"
#include "TitleWidth.h"
#include "Translations.h"
#include "ProgressBarIndicator.h"

namespace {

using namespace app_test;

// Compared whole with the box text, so one changed character fails the tests. The same wording is
// expected whether the main or the second database refuses the connection.
const QString LoginFailureText = QStringLiteral("Неверно введен пароль или имя пользователя.");
// Held as UTF-8 because it goes into an SQL script. The caption is compared after
// QString::fromUtf8 and the global LpuFullName after Cp1251FromUtf8, so one constant serves both
// forms. The guillemets and the numero sign exist in Windows-1251, which lets the WIN1251 database
// store them.
const char* FullNameUtf8 = "ГБУЗ «Городская больница № 1»";

// Built at each call rather than kept as a constant, since the line ends with the current date.
QString SuccessStatus() {
  return QStringLiteral("Успешное подключение к базе данных ") + QString::fromStdString(ShortDateText(Today()));
}

// Gives each test its own temporary folder and the same Russian formats, whatever the machine's
// locale. The application object is shared by the whole process, because Qt allows only one.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: widgets and timers need a live application object. The first call creates
    // it and later calls return the same one.
    Application();
    WorkstationFormats russian;
    // A fatal failure in SetUp keeps the test body from running, so a machine without this locale
    // gives one plain failure here instead of many odd ones about dates.
    ASSERT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", russian));
    SetWorkstationFormats(russian);
  }

  // Writes the settings file with its section header already in place, so the body is only
  // "Key=value" lines, each with its own line end. The path is the same at each call: a second
  // call in one test replaces the first file. An empty body gives a section with no keys.
  std::string Ini(const std::string& body) {
    const std::string path = folder_ / "Reg.INI";
    WriteFile(path, "[options]\n" + body);
    return path;
  }

  // A fixture member, so it outlives the windows and connections that are local to a test body.
  // The folder is removed only after those have let go of the database files in it.
  TempFolder folder_;
};

// The window is built but never shown, so the start-up sequence does not run, no database is
// needed and no dialog has to be answered.
TEST_F(MainWindowTest, LooksAsTheProgramShowsIt) {
  MainWindowUnderTest program(Ini(""));
  TForm1& w = program.Window();
  EXPECT_EQ(w.windowTitle(), ApplicationTitle());
  EXPECT_EQ(w.frameGeometry().size(), QSize(594, 410));
  EXPECT_FALSE(w.Image1->Picture().isNull());
  // The size of the picture itself, not of the widget that shows it; the widget is stretched by
  // the layout, which the next test measures.
  EXPECT_EQ(w.Image1->Picture().size(), QSize(474, 248));
  // isHidden() asks for the bar's own hidden state. isVisible() would be false for any child here,
  // as the window has not been shown.
  EXPECT_TRUE(w.ProgressBar1->isHidden());
  EXPECT_EQ(w.ProgressBar1->height(), 17);
  EXPECT_EQ(w.StatusBar1->height(), 20);
  EXPECT_EQ(w.StatusText(), QString());

  const QList<QAction*> top = w.MainMenu1->actions();
  // Fatal, because the lines below index the list. The first entry opens a submenu and is compared
  // through menu(); the other two are plain actions that run directly.
  ASSERT_EQ(top.size(), 3);
  EXPECT_EQ(top[0]->text(), QStringLiteral("Отчет для руководителя"));
  EXPECT_EQ(top[0]->menu(), w.N1);
  EXPECT_EQ(top[1], w.ifnotAssignedForm20then1);
  EXPECT_EQ(top[1]->text(), QStringLiteral("Реквизиты леч. учреждения"));
  EXPECT_EQ(top[2], w.N2);
  EXPECT_EQ(top[2]->text(), QStringLiteral("Выход"));
  const QList<QAction*> report = w.N1->actions();
  ASSERT_EQ(report.size(), 2);
  EXPECT_EQ(report[0], w.N3);
  EXPECT_EQ(report[0]->text(), QStringLiteral("по дате поступления"));
  EXPECT_EQ(report[1], w.N4);
  EXPECT_EQ(report[1]->text(), QStringLiteral("по дате выписки"));
}

TEST_F(MainWindowTest, PictureFillsTheAreaAboveProgressBarAndStatusLine) {
  ModalAnswerer answers;
  MainWindowUnderTest program(Ini("DBPath=" + ClinicalDatabase(folder_, "main.fdb", FullNameUtf8) + "\n"));
  TForm1& w = program.Window();
  // The bar is hidden by default, so it is shown here to give it a place in the layout that can be
  // measured against its neighbours.
  w.ProgressBar1->show();
  ASSERT_TRUE(program.ShowAndStart());
  EXPECT_EQ(w.Image1->width(), w.centralWidget()->width());
  // QRect::bottom() is the last row inside the rectangle, so one is added to get the first row
  // below it: a widget at y = 0 with height 248 has bottom() 247, and its neighbour must start at
  // 248. Equality means neither gap nor overlap.
  EXPECT_EQ(w.Image1->geometry().bottom() + 1, w.ProgressBar1->geometry().top());
  EXPECT_EQ(w.ProgressBar1->geometry().bottom() + 1, w.centralWidget()->height());
  // These two are measured in the main window's coordinates, while the picture and the bar above
  // are measured inside the central widget; the two systems must not be mixed in one comparison.
  EXPECT_EQ(w.centralWidget()->geometry().bottom() + 1, w.StatusBar1->geometry().top());
}

// Which optional databases the settings name besides the main one, which is present in each case.
// The flags are also the expected Connected() states of the second and laboratory connections.
struct GoodStart {
  const char* name;
  bool second;
  bool laboratory;
};

// WithParamInterface adds only the parameter. Deriving from TestWithParam as well would bring in a
// second ::testing::Test base beside the one MainWindowTest has.
class GoodStartTest : public MainWindowTest, public ::testing::WithParamInterface<GoodStart> {};

TEST_P(GoodStartTest, CaptionAndStatusLine) {
  const GoodStart& c = GetParam();
  std::string ini = "DBPath=" + ClinicalDatabase(folder_, "main.fdb", FullNameUtf8) + "\n";
  // The second database carries a different name in its details row, so the caption check below
  // also proves that the name is read from the main database.
  if (c.second) ini += "DBPath2=" + ClinicalDatabase(folder_, "second.fdb", "Вторая") + "\n";
  if (c.laboratory) ini += "DBPath_Lab=" + LaboratoryDatabase(folder_, "lab.fdb") + "\n";
  // With no answer queued, a dialog that appears is recorded, reported as a failure and closed, so
  // a broken start-up fails the test instead of hanging on a modal box.
  ModalAnswerer answers;  // no dialog expected
  MainWindowUnderTest program(Ini(ini));
  ASSERT_TRUE(program.ShowAndStart());

  EXPECT_TRUE(answers.Seen().empty());
  EXPECT_EQ(program.Window().windowTitle(), QString::fromUtf8(FullNameUtf8));
  // The caption is Unicode, but the global keeps the database's own Windows-1251 bytes, hence the
  // two different conversions of one constant.
  EXPECT_EQ(LpuFullName, Cp1251FromUtf8(FullNameUtf8));
  EXPECT_EQ(program.Window().StatusText(), SuccessStatus());
  TDMv& dm = program.Data();
  EXPECT_TRUE(dm.IBDatabase1.Connected());
  EXPECT_EQ(dm.IBDatabase2.Connected(), c.second);
  EXPECT_EQ(dm.IBDatabase3.Connected(), c.laboratory);
  EXPECT_FALSE(dm.IBDatabase1.LoginPrompt);
  EXPECT_FALSE(dm.IBDatabase2.LoginPrompt);
  EXPECT_TRUE(dm.IBTransaction1.InTransaction()) << "the start-up leaves its transaction active";
  EXPECT_FALSE(dm.IBQuery2.Active());
}

// The name field becomes the suffix of the test name, so it must be unique within the suite and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Databases, GoodStartTest,
                         ::testing::Values(GoodStart{"main_only", false, false}, GoodStart{"main_and_second", true, false},
                                           GoodStart{"all_three", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each form of the file, with a folder name it can hold: the client gets the name as written.
TEST_F(MainWindowTest, DatabasePathsReachTheClientInTheFilesOwnCharacters) {
  // The flag tells only how the settings file is encoded. The expected database name is the UTF-8
  // path in all three cases, as the check on DatabaseName() shows.
  const struct {
    const char* what;
    const char* folder;
    bool windows1251;
  } cases[] = {
      {"UTF-8, a letter Windows-1251 has not", "Müller", false},
      {"UTF-8, Cyrillic", "Сидоров", false},
      {"Windows-1251, Cyrillic", "Петров", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder has to exist before the database is made, since creating a database file does not
    // create its parent folders.
    fs::create_directories(folder_.Path() / c.folder);
    const std::string path = ClinicalDatabase(folder_, std::string(c.folder) + "/clinic.fdb", FullNameUtf8);
    const std::string ini = folder_ / "Reg.INI";
    // Written directly instead of through Ini(), to control the encoding of the path and to use CR
    // LF line ends; neither may end up in the database name.
    WriteFile(ini, "[options]\r\nDBPath=" + (c.windows1251 ? Cp1251FromUtf8(path) : path) + "\r\n");
    ModalAnswerer answers;
    MainWindowUnderTest program(ini);
    ASSERT_TRUE(program.ShowAndStart());
    // The streamed part is evaluated only when the check fails, so Seen()[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(answers.Seen().empty()) << answers.Seen()[0].text.toStdString();
    EXPECT_EQ(program.Data().IBDatabase1.DatabaseName(), path);
    EXPECT_EQ(program.Window().windowTitle(), QString::fromUtf8(FullNameUtf8));
  }
}

// Here the Cyrillic part is the file name itself, directly in the test folder, rather than a
// folder on the way to it.
TEST_F(MainWindowTest, CyrillicDatabasePathInAWindows1251File) {
  const std::string path = ClinicalDatabase(folder_, "больница.fdb", FullNameUtf8);
  const std::string ini = folder_ / "Reg.INI";
  WriteFile(ini, "[options]\r\nDBPath=" + Cp1251FromUtf8(path) + "\r\n");
  ModalAnswerer answers;
  MainWindowUnderTest program(ini);
  ASSERT_TRUE(program.ShowAndStart());
  EXPECT_TRUE(answers.Seen().empty());
  EXPECT_EQ(program.Window().windowTitle(), QString::fromUtf8(FullNameUtf8));
}

// A table without rows is not an error: the start-up goes through, the caption becomes empty
// instead of keeping the application title, and the status line still reports success. A missing
// table, tested further down, is reported and leaves both unchanged.
TEST_F(MainWindowTest, EmptyDetailsTableGivesAnEmptyCaption) {
  const std::string path = folder_ / "empty.fdb";
  MakeDatabase(path, RecvStTable);
  ModalAnswerer answers;
  MainWindowUnderTest program(Ini("DBPath=" + path + "\n"));
  ASSERT_TRUE(program.ShowAndStart());
  EXPECT_TRUE(answers.Seen().empty());
  EXPECT_EQ(program.Window().windowTitle(), QString());
  EXPECT_EQ(LpuFullName, "");
  EXPECT_EQ(program.Window().StatusText(), SuccessStatus());
}

struct MainFailure {
  const char* name;
  bool withDbPath;  // a wrong path, else no DBPath at all
};

// Both causes must lead through the same two dialogs and leave the window in the same state; only
// the text of the final report differs.
class MainConnectionFails : public MainWindowTest, public ::testing::WithParamInterface<MainFailure> {};

TEST_P(MainConnectionFails, AnsweredOkTriesAgainAndReportsTheError) {
  const std::string ini = GetParam().withDbPath ? Ini("DBPath=" + (folder_ / "absent.fdb") + "\n") : Ini("");
  ModalAnswerer answers;
  // Two answers, in the order the boxes come: OK on the login failure makes the program try again,
  // and the error of that second try arrives in the default report, which is dismissed with its
  // only button.
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  MainWindowUnderTest program(ini);
  ASSERT_TRUE(program.ShowAndStart());

  ASSERT_EQ(answers.Seen().size(), 2u);
  const SeenDialog& login = answers.Seen()[0];
  EXPECT_EQ(login.text, LoginFailureText);
  EXPECT_EQ(login.icon, QMessageBox::Critical);
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma. The
  // one-button list further down has no comma and does without them.
  EXPECT_EQ(login.buttons, (QStringList{"OK", "Cancel"}));
  const SeenDialog& report = answers.Seen()[1];
  EXPECT_EQ(report.objectName, "DefaultErrorReport");
  EXPECT_EQ(report.title, ApplicationTitle());
  EXPECT_EQ(report.icon, QMessageBox::Critical);
  EXPECT_EQ(report.buttons, QStringList{"OK"});
  if (GetParam().withDbPath) {
    EXPECT_TRUE(report.text.contains("I/O error")) << report.text.toStdString();
    EXPECT_TRUE(report.text.contains("absent.fdb")) << report.text.toStdString();
    // The setting and the database are named first.
    EXPECT_TRUE(report.text.startsWith(QString::fromStdString("DBPath \"" + (folder_ / "absent.fdb") + "\": ")))
        << report.text.toStdString();
  } else {
    // With no path set there is nothing to connect to, so the report names the settings file, the
    // key and the section. The whole text is compared, as no part of it comes from the database
    // client.
    EXPECT_EQ(report.text, QString::fromStdString("Database name is missing: the settings file \"" +
                                                  (folder_ / "Reg.INI") + "\" has no DBPath in [options]."));
  }

  TForm1& w = program.Window();
  EXPECT_FALSE(w.TerminationRequested());
  // Caption and status line keep their initial values, because the sequence stopped before it had
  // read the details or could report success.
  EXPECT_EQ(w.windowTitle(), ApplicationTitle());
  EXPECT_EQ(w.StatusText(), QString());
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.N1->isEnabled() && w.N3->isEnabled() && w.N2->isEnabled());
  // The menu still works: "Выход" closes the window.
  w.N2->trigger();
  EXPECT_FALSE(w.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Causes, MainConnectionFails,
                         ::testing::Values(MainFailure{"missing_file", true}, MainFailure{"no_database_name", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Shows the order main, second, laboratory, and that OK means something else here than for the
// main database: there is no second try and no error report, the caption and success line still
// appear, and the laboratory step is skipped.
TEST_F(MainWindowTest, SecondDatabaseFailingAnsweredOkLeavesTheLaboratoryUntried) {
  std::string ini = "DBPath=" + ClinicalDatabase(folder_, "main.fdb", FullNameUtf8) + "\n";
  ini += "DBPath2=" + (folder_ / "absent.fdb") + "\n";
  // This path is a working database, so a closed laboratory connection can only mean that it was
  // skipped, not that it failed.
  ini += "DBPath_Lab=" + LaboratoryDatabase(folder_, "lab.fdb") + "\n";
  ModalAnswerer answers;
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  MainWindowUnderTest program(Ini(ini));
  ASSERT_TRUE(program.ShowAndStart());

  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, LoginFailureText);
  EXPECT_EQ(program.Window().windowTitle(), QString::fromUtf8(FullNameUtf8));
  EXPECT_EQ(program.Window().StatusText(), SuccessStatus());
  EXPECT_TRUE(program.Data().IBDatabase1.Connected());
  EXPECT_FALSE(program.Data().IBDatabase2.Connected());
  EXPECT_FALSE(program.Data().IBDatabase3.Connected());
  EXPECT_EQ(program.Data().IBDatabase3.DatabaseName(), "") << "the laboratory database was not even tried";
}

// The connection itself succeeds and the reading of the details fails, so there is no login
// question: the first and only dialog is the default error report.
TEST_F(MainWindowTest, MissingDetailsTableIsReportedWithCaptionAndStatusUnchanged) {
  const std::string path = folder_ / "bare.fdb";
  MakeDatabase(path, "CREATE TABLE OTHER (A INTEGER);\n");
  ModalAnswerer answers;
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  MainWindowUnderTest program(Ini("DBPath=" + path + "\n"));
  ASSERT_TRUE(program.ShowAndStart());
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "DefaultErrorReport");
  EXPECT_TRUE(answers.Seen()[0].text.contains("RECV_ST")) << answers.Seen()[0].text.toStdString();
  // It names the database by its setting, and what that means.
  EXPECT_TRUE(answers.Seen()[0].text.contains(QString::fromStdString("the database DBPath \"" + path + "\" has no table RECV_ST")))
      << answers.Seen()[0].text.toStdString();
  EXPECT_EQ(program.Window().windowTitle(), ApplicationTitle());
  EXPECT_EQ(program.Window().StatusText(), QString());
}

// Under a Russian locale the window's own texts are Russian; the client's follows as it is.
TEST_F(MainWindowTest, UnderARussianLocaleTheMissingTableIsSaidInRussian) {
  const std::string path = folder_ / "bare.fdb";
  MakeDatabase(path, "CREATE TABLE OTHER (A INTEGER);\n");
  // The messages' language is read from the environment: Russian for this test alone.
  const char* saved = std::getenv("LANGUAGE");
  const char* savedAll = std::getenv("LC_ALL");
  // The values are copied before the environment changes, since the pointers getenv returned may
  // no longer hold them afterwards. From here on those pointers serve only to tell "was set" from
  // "was not set".
  const std::string savedLanguage = saved ? saved : "", savedLocale = savedAll ? savedAll : "";
  ::unsetenv("LANGUAGE");
  ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
  ASSERT_TRUE(InstallTranslations());
  ModalAnswerer answers;
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  {
    // The inner block destroys the window while the Russian texts are still installed;
    // RemoveTranslations runs only after it is gone.
    MainWindowUnderTest program(Ini("DBPath=" + path + "\n"));
    ASSERT_TRUE(program.ShowAndStart());
  }
  RemoveTranslations();
  // LANGUAGE was removed above, so it needs restoring only if it had a value. LC_ALL was
  // overwritten, so it must be either restored or removed again.
  if (saved) ::setenv("LANGUAGE", savedLanguage.c_str(), 1);
  if (savedAll) {
    ::setenv("LC_ALL", savedLocale.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  // Checked after the environment is put back: a fatal failure at this point returns early but
  // leaves no Russian setting to the tests that follow.
  ASSERT_EQ(answers.Seen().size(), 1u);
  const QString text = answers.Seen()[0].text;
  EXPECT_TRUE(text.contains(QString::fromStdString("в базе данных DBPath «" + path + "» нет таблицы RECV_ST"))) << text.toStdString();
  // The database client's own words stay in English inside the Russian report.
  EXPECT_TRUE(text.contains("Table unknown")) << text.toStdString();
}

TEST_F(MainWindowTest, ReadablePasswordFileIsRefusedBeforeConnecting) {
  const std::string passwordFile = folder_ / "password";
  WriteFile(passwordFile, "s3cret\n");
  // Mode 0644 lets the group and others read the file, which is the reason for the refusal. It is
  // set explicitly so that the result does not depend on the umask.
  std::filesystem::permissions(passwordFile, std::filesystem::perms(0644));
  // The database is a good one, so the password file is the only thing that can stop the start-up.
  const std::string db = ClinicalDatabase(folder_, "main.fdb", FullNameUtf8);
  ModalAnswerer answers;
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  MainWindowUnderTest program(Ini("DBPath=" + db + "\nDBPasswordFile=" + passwordFile + "\n"));
  ASSERT_TRUE(program.ShowAndStart());
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "DefaultErrorReport");
  EXPECT_TRUE(answers.Seen()[0].text.contains(QString::fromStdString(passwordFile)));
  // The report may name the file but must not repeat what is in it.
  EXPECT_FALSE(answers.Seen()[0].text.contains("s3cret"));
  EXPECT_FALSE(program.Data().IBDatabase1.Connected());
  EXPECT_EQ(program.Window().StatusText(), QString());
}

TEST_F(MainWindowTest, PrivatePasswordFileIsAccepted) {
  const std::string passwordFile = folder_ / "password";
  WriteFile(passwordFile, "s3cret\n");
  // The one difference from the refused case is mode 0600, readable and writable by the owner
  // alone; with it the same settings start without a dialog.
  std::filesystem::permissions(passwordFile, std::filesystem::perms(0600));
  const std::string db = ClinicalDatabase(folder_, "main.fdb", FullNameUtf8);
  ModalAnswerer answers;
  MainWindowUnderTest program(Ini("DBPath=" + db + "\nDBPasswordFile=" + passwordFile + "\n"));
  ASSERT_TRUE(program.ShowAndStart());
  EXPECT_TRUE(answers.Seen().empty());
  EXPECT_EQ(program.Window().StatusText(), SuccessStatus());
}

// Proves the commit by its effect: a row is inserted into the transaction the start-up left
// active, the window is closed through its menu, and a separate connection then looks for the row.
TEST_F(MainWindowTest, ExitCommitsTheActiveTransactionThenClosesTheConnections) {
  const std::string db = folder_ / "main.fdb";
  MakeDatabase(db, std::string(RecvStTable) + "INSERT INTO RECV_ST (COD, NAME_FULL) VALUES (1, 'x');\nCREATE TABLE NOTES (A VARCHAR(10));\n");
  ModalAnswerer answers;
  {
    MainWindowUnderTest program(Ini("DBPath=" + db + "\n"));
    ASSERT_TRUE(program.ShowAndStart());
    TDMv& dm = program.Data();
    // A precondition of the test: the insert below starts no transaction and relies on this one
    // being active.
    ASSERT_TRUE(dm.IBTransaction1.InTransaction());
    dm.IBSQL1.Close();
    dm.IBSQL1.SQL.Clear();
    dm.IBSQL1.SQL.Add("insert into NOTES values ('kept')");
    dm.IBSQL1.ExecQuery();

    program.Window().N2->trigger();
    EXPECT_FALSE(program.Window().isVisible());
    // The data module still exists at this point, as only the window was closed, so these states
    // come from the close sequence and not from destructors.
    EXPECT_FALSE(dm.IBTransaction1.InTransaction());
    EXPECT_FALSE(dm.IBDatabase1.Connected());
    EXPECT_TRUE(answers.Seen().empty());
  }
  // Read back through a connection of its own.
  TDMv reader;
  // Turned off so that opening the connection asks no login question; this data module stands
  // alone, without a main window.
  reader.IBDatabase1.LoginPrompt = false;
  reader.IBDatabase1.SetDatabaseName(db);
  reader.IBDatabase1.Open();
  reader.IBTransaction1.StartTransaction();
  reader.IBSQL1.SQL.Add("select count(*) as N from NOTES where A = 'kept'");
  reader.IBSQL1.ExecQuery();
  // A rollback at exit would give "0" here.
  EXPECT_EQ(reader.IBSQL1.FieldByName("N").AsString(), "1");
}

// The commit trigger refuses while FAIL_COMMIT holds a row. The table is empty during the
// start-up, so the refusal can be switched on by an insert and off again by a delete.
TEST_F(MainWindowTest, FailingCommitKeepsTheWindowOpenWithTheErrorShown) {
  const std::string db = DatabaseWithFailingCommit(folder_);
  ModalAnswerer answers;
  MainWindowUnderTest program(Ini("DBPath=" + db + "\n"));
  ASSERT_TRUE(program.ShowAndStart());
  TDMv& dm = program.Data();
  // The row is not committed, yet the trigger sees it, because it runs inside the very transaction
  // that is being committed.
  RunStatement(dm.IBSQL1, "insert into FAIL_COMMIT values (1)");

  // Queued only after the start-up, so that an unexpected earlier dialog cannot use up this
  // answer.
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  program.Window().close();  // the title bar's close runs the same sequence
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "DefaultErrorReport");
  EXPECT_EQ(answers.Seen()[0].title, ApplicationTitle());
  EXPECT_TRUE(answers.Seen()[0].text.contains("Commit refused by the test")) << answers.Seen()[0].text.toStdString();
  EXPECT_TRUE(program.Window().isVisible());
  EXPECT_TRUE(dm.IBDatabase1.Connected()) << "the closes after a failed commit are skipped";

  // The user can try again once the cause is gone.
  RunStatement(dm.IBSQL1, "delete from FAIL_COMMIT");
  // The refused commit left the transaction active, so the delete ran in it and removed the row.
  // This commit passes, and the dialog count below stays at one.
  program.Window().N2->trigger();
  EXPECT_FALSE(program.Window().isVisible());
  EXPECT_FALSE(dm.IBDatabase1.Connected());
  EXPECT_EQ(answers.Seen().size(), 1u);
}

// The window's own close sequence commits the second and the laboratory transactions itself,
// as a report that failed on one of those databases leaves them active: a commit that is
// refused there is shown and keeps the window open (closing the connection would commit or
// roll back silently instead).
TEST_F(MainWindowTest, ExitCommitsTheSecondAndLaboratoryTransactionsItself) {
  // Pointers to members let one loop body work on either set of transaction, cursor and database;
  // key is the setting that points the chosen connection at the refusing database.
  const struct {
    const char* which;
    const char* key;
    TIBTransaction TDMv::*transaction;
    TIBSQL TDMv::*cursor;
    TIBDatabase TDMv::*database;
  } cases[] = {
      {"second", "DBPath2", &TDMv::IBTransaction2, &TDMv::IBSQL3, &TDMv::IBDatabase2},
      {"laboratory", "DBPath_Lab", &TDMv::IBTransaction3, &TDMv::IBSQL5, &TDMv::IBDatabase3},
  };
  const std::string main = ClinicalDatabase(folder_, "main.fdb", FullNameUtf8);
  // Every read-only transaction's commit is refused (as the second and laboratory ones are).
  const std::string refusing = folder_ / "refusing.fdb";
  // The trigger looks up the current transaction in the monitoring tables and objects only if it
  // is read-only, so the read-write work of making this database can itself be committed.
  MakeDatabase(refusing, std::string(RecvStTable) + "CREATE EXCEPTION E_NO_COMMIT 'Commit refused by the test';\n",
               "SET TERM ^ ;\nCREATE TRIGGER T_NO_COMMIT ON TRANSACTION COMMIT AS BEGIN\n"
               "  IF (EXISTS(SELECT 1 FROM MON$TRANSACTIONS WHERE MON$TRANSACTION_ID = CURRENT_TRANSACTION\n"
               "             AND MON$READ_ONLY = 1)) THEN EXCEPTION E_NO_COMMIT;\nEND^\nSET TERM ; ^\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.which);
    ModalAnswerer answers;
    // Only one optional database is set in each round, so the refusal shown can come from no other
    // connection.
    MainWindowUnderTest program(Ini("DBPath=" + main + "\n" + c.key + "=" + refusing + "\n"));
    ASSERT_TRUE(program.ShowAndStart());
    TDMv& dm = program.Data();
    // What a report that stopped on this database leaves: its transaction active, a cursor open.
    (dm.*c.transaction).StartTransaction();
    // The result is not fetched or closed, so the cursor is still open when the window is asked to
    // close.
    RunStatement(dm.*c.cursor, "select count(*) from RECV_ST");

    answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
    program.Window().N2->trigger();
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_TRUE(answers.Seen()[0].text.contains("Commit refused by the test")) << answers.Seen()[0].text.toStdString();
    EXPECT_TRUE(program.Window().isVisible());
    // The commits run main first, then the optional ones. The failure therefore comes after the
    // main transaction has ended but before any connection is closed.
    EXPECT_FALSE(dm.IBTransaction1.InTransaction()) << "the main transaction was committed first";
    EXPECT_TRUE((dm.*c.transaction).InTransaction());
    EXPECT_TRUE((dm.*c.database).Connected()) << "the closes after a failed commit are skipped";
  }
}

// With no second or laboratory database, the window's close sequence has nothing to do there.
TEST_F(MainWindowTest, ExitWithoutSecondAndLaboratoryDatabases) {
  ModalAnswerer answers;
  MainWindowUnderTest program(Ini("DBPath=" + ClinicalDatabase(folder_, "main.fdb", FullNameUtf8) + "\n"));
  ASSERT_TRUE(program.ShowAndStart());
  program.Window().N2->trigger();
  EXPECT_FALSE(program.Window().isVisible());
  EXPECT_TRUE(answers.Seen().empty());
  // The main connection was closed by the sequence; the other two were never opened, as the
  // settings do not name them.
  for (const TIBDatabase* database : {&program.Data().IBDatabase1, &program.Data().IBDatabase2, &program.Data().IBDatabase3})
    EXPECT_FALSE(database->Connected());
}

TEST_F(MainWindowTest, DetailsItemShowsTheEditorAndMakesANewOneAfterItClosed) {
  ModalAnswerer answers;
  MainWindowUnderTest program(Ini("DBPath=" + ClinicalDatabase(folder_, "main.fdb", FullNameUtf8) + "\n"));
  ASSERT_TRUE(program.ShowAndStart());
  Form20 = new TForm20(&program.Window());  // as the program entry makes it: parent-owned
  // A QPointer turns null by itself when its object is deleted, so it can show that the editor was
  // freed where a plain pointer would dangle.
  const QPointer<TForm20> made = Form20;
  std::vector<QPointer<QWidget>> shown;
  // Notes the editor before closing it, since closing frees it. The menu item returns only once
  // the modal editor has closed, so the results can be checked right after trigger().
  const auto closeEditor = [&](QWidget& editor) {
    shown.emplace_back(&editor);
    editor.close();
  };
  answers.Then(closeEditor);
  program.Window().ifnotAssignedForm20then1->trigger();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(answers.Seen()[0].className, "TForm20");
  EXPECT_TRUE(made.isNull()) << "the editor that existed was shown, and it freed itself when closed";
  EXPECT_EQ(Form20, nullptr);

  answers.Then(closeEditor);
  // Form20 is null now, so the same item has to create an editor before showing it, and the
  // pointer must be null again after that one closes.
  program.Window().ifnotAssignedForm20then1->trigger();
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[1].className, "TForm20");
  EXPECT_EQ(Form20, nullptr);
}

// As on the platform the program comes from: Alt or F10 highlights the first item of the menu
// bar, the arrows walk it, Enter runs the highlighted item.
TEST_F(MainWindowTest, TheMenuIsReachedAndWalkedFromTheKeyboard) {
  MainWindowUnderTest program(Ini("DBPath=" + ClinicalDatabase(folder_, "main.fdb", FullNameUtf8) + "\n"));
  ASSERT_TRUE(program.ShowAndStart());
  TForm1& w = program.Window();
  w.activateWindow();
  // Key events and focus depend on the window being active, and activation is asynchronous, so it
  // is waited for and not assumed.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  const struct {
    const char* what;
    std::function<void()> enterTheMenu;
  } ways[] = {
      {"F10", [&] { QTest::keyClick(&w, Qt::Key_F10); }},
      {"Alt pressed and released", [&] {
         // The press carries the Alt modifier and the release none, as from a real keyboard: by
         // the time the key is up, Alt is no longer held. No other key comes between, which is
         // what makes it a menu key and not a shortcut.
         QTest::keyPress(&w, Qt::Key_Alt, Qt::AltModifier);
         QTest::keyRelease(&w, Qt::Key_Alt, Qt::NoModifier);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    // Repeated in each round because the editor opened in the round before took the activation
    // away from the window.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ModalAnswerer answers;
    answers.Then([](QWidget& editor) { editor.close(); });
    way.enterTheMenu();
    EXPECT_EQ(w.MainMenu1->activeAction(), w.N1->menuAction());
    // Fatal, because the next keys are sent to whichever widget has the focus; they must reach the
    // menu bar.
    ASSERT_EQ(QApplication::focusWidget(), w.MainMenu1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // One step right of the first item is the details item. It has no submenu, so Enter runs it at
    // once and the editor appears.
    EXPECT_EQ(w.MainMenu1->activeAction(), w.ifnotAssignedForm20then1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::qWait(50);
    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].className, "TForm20");
    EXPECT_EQ(w.MainMenu1->activeAction(), nullptr);
  }
  // Down opens the report submenu; Enter runs its first item, which asks for the period.
  TForm4 period(&w);
  // The global points at a local object for the rest of this test, so it is cleared again below,
  // before that object is destroyed.
  Form4 = &period;
  PeriodFrom = PeriodTo = 0;
  ModalAnswerer answers;
  answers.Then([](QWidget& dialog) { dialog.close(); });
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_F10);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  // The submenu is a popup that opens through the event loop, so its visibility is waited for
  // before its active item is read and Enter is sent to it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.N1->isVisible(); }));
  EXPECT_EQ(w.N1->activeAction(), w.N3);
  QTest::keyClick(w.N1, Qt::Key_Return);
  QTest::qWait(50);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].className, "TForm4");
  Form4 = nullptr;
  // The captions stay as they are: no mnemonic marks.
  for (const QAction* item : {w.N1->menuAction(), w.N3, w.N4, w.ifnotAssignedForm20then1, w.N2})
    EXPECT_FALSE(item->text().contains('&')) << item->text().toStdString();
}

// A way of refusing to go on, kept as a ready-made answer so that one test body covers them all.
struct CancelAnswer {
  const char* name;
  ModalAnswerer::Answer answer;
};

class LoginFailureCancelled : public MainWindowTest, public ::testing::WithParamInterface<CancelAnswer> {};

// Runs the whole program rather than a bare window, because Cancel has to end it: exit code 0, no
// further dialog, and the global pointers cleared. With OK, the same failure leads to a second try
// and an error report.
TEST_P(LoginFailureCancelled, EndsTheProgram) {
  ModalAnswerer answers;
  answers.Then(GetParam().answer);
  ProgramSetup setup;
  setup.settingsPathUtf8 = Ini("DBPath=" + (folder_ / "absent.fdb") + "\n");
  const int exitCode = RunProgram(setup);  // returns only when the program ends
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(answers.Seen().size(), 1u) << "no error report after Cancel";
  EXPECT_EQ(answers.Seen()[0].text, LoginFailureText);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(DMv, nullptr);
}

// QMessageBox treats Escape and the title bar's close as its escape button, which is Cancel in
// this box, so all three must end the same way.
INSTANTIATE_TEST_SUITE_P(Answers, LoginFailureCancelled,
                         ::testing::Values(CancelAnswer{"cancel", ModalAnswerer::Click(QMessageBox::Cancel)},
                                           CancelAnswer{"escape", ModalAnswerer::Escape()},
                                           CancelAnswer{"title_bar_close", ModalAnswerer::CloseByTitleBar()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ProgramRunsUntilTheMainWindowCloses) {
  const std::string db = ClinicalDatabase(folder_, "main.fdb", FullNameUtf8);
  ModalAnswerer answers;
  QString caption, status;
  QTimer closer;
  closer.setInterval(20);
  // RunProgram blocks until the program ends, so the test acts from a timer inside its event loop.
  // Form1 is null until the window is made, hence the check first. Caption and status are copied
  // before the exit item runs, as the window no longer exists when RunProgram returns.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (Form1 && Form1->StartupSequenceRan()) {
      caption = Form1->windowTitle();
      status = Form1->StatusText();
      Form1->N2->trigger();
    }
  });
  closer.start();
  ProgramSetup setup;
  setup.settingsPathUtf8 = Ini("DBPath=" + db + "\n");
  EXPECT_EQ(RunProgram(setup), 0);
  EXPECT_TRUE(answers.Seen().empty());
  EXPECT_EQ(caption, QString::fromUtf8(FullNameUtf8));
  EXPECT_EQ(status, SuccessStatus());
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(Form4, nullptr);
  EXPECT_EQ(Form20, nullptr);
}

// Under cron or a service the locale is often plain C: a Cyrillic database folder must work all the same.
TEST_F(MainWindowTest, ACyrillicDatabaseFolderWorksUnderTheCLocale) {
  fs::create_directories(folder_.Path() / "базы");
  // Made before the switch to the C locale, so that only the program itself is exercised under it.
  const std::string db = ClinicalDatabase(folder_, "базы/клиника.fdb", FullNameUtf8);
  // Copied into a string because a later setlocale call may overwrite the buffer it returned.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C");
  ModalAnswerer answers;
  QString caption;
  QTimer closer;
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (Form1 && Form1->StartupSequenceRan()) {
      caption = Form1->windowTitle();
      Form1->N2->trigger();
    }
  });
  closer.start();
  ProgramSetup setup;
  setup.settingsPathUtf8 = Ini("DBPath=" + db + "\n");
  EXPECT_EQ(RunProgram(setup), 0);
  // File names went UTF-8; the user's formats did not change.
  EXPECT_EQ(std::string(nl_langinfo(CODESET)), "UTF-8");
  EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), "C");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_TRUE(answers.Seen().empty()) << answers.Seen()[0].text.toStdString();
  EXPECT_EQ(caption, QString::fromUtf8(FullNameUtf8));
}

// A load failure must surface before anything else does: one fatal box, a non-zero exit code and
// no visible main window. Cancelling a login failure, by contrast, ends with 0.
TEST_F(MainWindowTest, MissingClientLibraryIsFatalBeforeTheWindowShows) {
  ModalAnswerer answers;
  // Starts as true so that the final check fails if the answer below never runs.
  bool mainWindowVisible = true;
  answers.Then([&](QWidget& box) {
    mainWindowVisible = false;
    // Looked up while the box is still open. A main window that exists but is hidden is allowed;
    // only a visible one counts.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<TForm1*>(w) && w->isVisible()) mainWindowVisible = true;
    }
    ModalAnswerer::Click(QMessageBox::Ok)(box);
  });
  ProgramSetup setup;
  setup.clientLibraryName = "/nonexistent/libfbclient.so.2";
  const int exitCode = RunProgram(setup);
  EXPECT_NE(exitCode, 0);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].title, QStringLiteral("Application Error"));
  EXPECT_EQ(answers.Seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(answers.Seen()[0].text,
            QStringLiteral("InterBase library gds32.dll not found in the path. Please install InterBase to use this functionality."));
  EXPECT_FALSE(mainWindowVisible);
  EXPECT_EQ(Form1, nullptr);
  EXPECT_EQ(DMv, nullptr);
}

// The default error report.

struct ReportText {
  const char* name;
  // Raw bytes, in UTF-8 or Windows-1251. The windows_1251 and utf8 cases hold the same word in
  // both encodings and must give the same text.
  std::string error;
  QString shown;
};

class ErrorReportTextTest : public ::testing::TestWithParam<ReportText> {};

// The stop is added when the last character's code is above that of '.', 0x2E. So '/' (0x2F), ':'
// (0x3A) and '?' (0x3F) get one, giving "why?.", while '!' (0x21), ')' (0x29), ',' (0x2C) and '-'
// (0x2D) do not. An empty text stays empty.
TEST_P(ErrorReportTextTest, AddsAFullStopAfterCharactersThatSortAfterIt) {
  EXPECT_EQ(ErrorReportText(GetParam().error), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorReportTextTest,
    ::testing::Values(ReportText{"letter", "User abort", "User abort."}, ReportText{"digit", "number 5", "number 5."},
                      ReportText{"full_stop", "Done.", "Done."}, ReportText{"empty", "", ""},
                      ReportText{"parenthesis", "f(x)", "f(x)"}, ReportText{"exclamation", "Stop!", "Stop!"},
                      ReportText{"hyphen", "a -", "a -"}, ReportText{"comma", "a,", "a,"},
                      ReportText{"slash", "a/", "a/."}, ReportText{"question", "why?", "why?."},
                      ReportText{"quote_after", "file \"x\"", "file \"x\""}, ReportText{"colon", "at:", "at:."},
                      ReportText{"windows_1251", "\xCE\xF8\xE8\xE1\xEA\xE0", QStringLiteral("Ошибка.")},
                      ReportText{"utf8", "Ошибка", QStringLiteral("Ошибка.")},
                      ReportText{"line_breaks", "first\nsecond", "first\nsecond."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultErrorReport, AnErrorLeavingAHandlerIsShownAndTheProgramGoesOn) {
  Application();
  ModalAnswerer answers;
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  bool after = false;
  // RunHandler returns false when it caught and reported an error, and true when the handler ended
  // normally. The byte \xD2 is the Cyrillic letter Т in Windows-1251; the space after it ends the
  // hex escape.
  EXPECT_FALSE(RunHandler([] { throw EIBInterBaseError("Table \xD2 unknown", -204, 0); }));
  EXPECT_TRUE(RunHandler([&] { after = true; }));
  EXPECT_TRUE(after);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].title, ApplicationTitle());
  EXPECT_EQ(answers.Seen()[0].text, QStringLiteral("Table Т unknown."));
}

TEST(DefaultErrorReport, ApplicationCatchesWhatAnUnguardedSlotLetsEscape) {
  Application();
  ModalAnswerer answers;
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  // Thrown straight from a timer slot, without RunHandler around it, so only the application
  // object can catch it on its way out of the event loop.
  QTimer::singleShot(0, [] { throw std::runtime_error("escaped"); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.Seen().empty() && answers.Pending() == 0; }, 10000));
  EXPECT_EQ(answers.Seen()[0].text, QStringLiteral("escaped."));
  // A second timer shows that the event loop still delivers events after the exception.
  bool goesOn = false;
  QTimer::singleShot(0, [&] { goesOn = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return goesOn; }, 10000));
}

// The progress bar as the fillers drive it.

TEST(ProgressBarIndicatorTest, StepsWrapPastTheMaximumAndPositionsStayInRange) {
  Application();
  QProgressBar bar;
  bar.setRange(0, 100);
  ProgressBarIndicator progress(bar);
  progress.SetMin(0);
  progress.SetMax(3);
  progress.SetPosition(0);
  std::vector<int> positions;
  for (int i = 0; i < 5; ++i) {
    progress.StepIt();
    positions.push_back(bar.value());
  }
  // Five steps with a maximum of 3: the fourth finds the bar at 3 and goes back to the minimum,
  // and the fifth counts on from there. QProgressBar itself has no such stepping.
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 0, 1}));
  // Positions outside the range are clamped, not ignored: 10 becomes 3 and -4 becomes 0. Lowering
  // the maximum to 1 while the bar stands at 2 pulls the position down to 1.
  progress.SetPosition(10);
  EXPECT_EQ(bar.value(), 3);
  progress.SetPosition(-4);
  EXPECT_EQ(bar.value(), 0);
  progress.SetPosition(2);
  progress.SetMax(1);
  EXPECT_EQ(bar.value(), 1);
  progress.SetVisible(true);
  EXPECT_FALSE(bar.isHidden());
  progress.SetVisible(false);
  EXPECT_TRUE(bar.isHidden());
}

// Pixels of the palette's highlight inside the bar item's rectangle, as the bar paints itself.
int HighlightedPixels(QMenuBar& bar, QAction* item) {
  const QImage picture = bar.grab().toImage();
  const QColor highlight = bar.palette().highlight().color();
  // The item's rectangle is cut to the picture, so pixelColor is not asked for points outside it.
  // right() and bottom() are the last column and row inside, which is why both loops use <=.
  const QRect area = bar.actionGeometry(item).intersected(picture.rect());
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += picture.pixelColor(x, y) == highlight;
  return count;
}

// The keyboard mode is not only entered: its item is drawn highlighted, as the platform the
// program comes from shows it (the Fusion style alone draws it only under an open menu).
TEST_F(MainWindowTest, F10AndAltShowTheFirstMenuItemHighlighted) {
  MainWindowUnderTest program(Ini("DBPath=" + ClinicalDatabase(folder_, "main.fdb", FullNameUtf8) + "\n"));
  ASSERT_TRUE(program.ShowAndStart());
  TForm1& w = program.Window();
  for (const bool f10 : {true, false}) {
    SCOPED_TRACE(f10 ? "F10" : "Alt");
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The baseline: without it, a style that already paints the item in the highlight colour would
    // pass the check after the key.
    EXPECT_EQ(HighlightedPixels(*w.MainMenu1, w.N1->menuAction()), 0) << "highlighted before the key";
    if (f10) {
      QTest::keyClick(&w, Qt::Key_F10);
    } else {
      QTest::keyPress(&w, Qt::Key_Alt, Qt::AltModifier);
      QTest::keyRelease(&w, Qt::Key_Alt, Qt::NoModifier);
    }
    ASSERT_EQ(w.MainMenu1->activeAction(), w.N1->menuAction());
    // Only exact matches of the colour count, and the caption's letters cover part of the item, so
    // the check asks for a solid patch and not for the full area.
    EXPECT_GT(HighlightedPixels(*w.MainMenu1, w.N1->menuAction()), 100);
    EXPECT_EQ(HighlightedPixels(*w.MainMenu1, w.N2), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape has to leave the menu mode completely, or the next round's baseline of zero would not
    // hold.
    ASSERT_EQ(w.MainMenu1->activeAction(), nullptr);
  }
}

// A short question must not cut its caption ("Инф… ция"): every box of the program is wide
// enough for its title beside the title bar's buttons.
TEST(MessageBoxes, AreWideEnoughForTheirCaption) {
  const struct {
    const char* what;
    std::function<void()> ask;
  } boxes[] = {
      {"the closing question", [] { AskCloseSpreadsheet(nullptr); }},
      {"the login failure", [] { AskGoOnAfterLoginFailure(nullptr); }},
      {"the default error report", [] { ShowDefaultErrorReport(std::make_exception_ptr(std::runtime_error("x"))); }},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.what);
    int width = 0, wanted = 0;
    QString title;
    ModalAnswerer answers;
    // Measured while the box is on screen, since ask() returns only after it has closed. OK is the
    // one button all three boxes share.
    answers.Then([&](QWidget& shown) {
      auto& messageBox = dynamic_cast<QMessageBox&>(shown);
      width = messageBox.width();
      wanted = TitleFittingWidth(messageBox);
      title = messageBox.windowTitle();
      messageBox.button(QMessageBox::Ok)->click();
    });
    box.ask();
    ASSERT_EQ(answers.Seen().size(), 1u);
    // Also guards the width checks: if the answer never ran, both widths would be 0 and the first
    // comparison would pass, but the title would be empty.
    EXPECT_FALSE(title.isEmpty());
    EXPECT_GE(width, wanted) << title.toStdString();
    // A second measure that does not depend on TitleFittingWidth: the title's width in the
    // application font plus 100 pixels for the title bar's buttons.
    EXPECT_GE(width, QFontMetrics(QApplication::font()).horizontalAdvance(title) + 100) << title.toStdString();
  }
}

}  // namespace
