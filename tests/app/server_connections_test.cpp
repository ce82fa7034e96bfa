// The start-up connections against a private server on loopback: a server that accepts and
// then answers nothing is given up after the connect timeout, with a message that names the
// setting and the database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "Globals.h"
#include "Settings.h"
#include "StartUpConnections.h"
#include "TestDatabase.h"

namespace {

using namespace app_test;
using lpu_test::PrivateServer;
using namespace std::chrono_literals;

auto* const server = ::testing::AddGlobalTestEnvironment(new PrivateServer);

class ServerConnections : public ::testing::Test {
 protected:
  void SetUp() override { Application(); }

  // Reg.INI naming the database and a private password file for the server.
  std::string Ini(const std::string& databaseName) {
    const std::string passwordFile = folder_ / "password";
    WriteFile(passwordFile, PrivateServer::Instance().Password() + "\n");
    ::chmod(passwordFile.c_str(), 0600);
    const std::string path = folder_ / "Reg.INI";
    WriteFile(path, "[options]\nDBPath=" + databaseName + "\nDBPasswordFile=" + passwordFile + "\n");
    return path;
  }

  TempFolder folder_;
};

const std::string NoAnswer = "The database server did not answer within 5 s (connection rejected by remote interface)";

// The export's way: ConnectConfiguredDatabases raises the error, which the export names.
TEST_F(ServerConnections, AFrozenServerIsGivenUpAfterTheTimeoutWithThatSaid) {
  const std::string name = PrivateServer::Instance().MakeDatabase("frozen-start.fdb", {"data/schema/clinical.sql"});
  ReadSettingsFrom(Ini(name));
  TDMv dm;
  dm.SetPassword(ReadPasswordFile(PasswordFilePath));
  std::string text;
  double seconds = 0;
  {
    const lpu_test::FrozenServer frozen(40s);
    const auto start = std::chrono::steady_clock::now();
    try {
      ConnectConfiguredDatabases(dm);
    } catch (const EIBInterBaseError& error) {
      text = error.what();
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(frozen.ThawedByItself());
  }
  EXPECT_LT(seconds, 10.0) << "the connect timeout is 5 s";
  EXPECT_EQ(text, NoAnswer);
  EXPECT_FALSE(dm.IBDatabase1.Connected());
  ConnectConfiguredDatabases(dm);  // thawed: it answers again
  EXPECT_TRUE(dm.IBDatabase1.Connected());
}

// The window's way: the dialog, then the second attempt, whose report names DBPath and the database.
TEST_F(ServerConnections, TheWindowReportsTheFrozenServerByItsSetting) {
  const std::string name = PrivateServer::Instance().MakeDatabase("frozen-window.fdb", {"data/schema/clinical.sql"});
  ModalAnswerer answers;
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  MainWindowUnderTest program(Ini(name));
  double seconds = 0;
  {
    // Thawed by itself well before the client's own 180 s, should the timeout not hold.
    const lpu_test::FrozenServer frozen(40s);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.ShowAndStart());
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(frozen.ThawedByItself());
  }
  EXPECT_LT(seconds, 20.0) << "two attempts of 5 s each";
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[0].text, QStringLiteral("Неверно введен пароль или имя пользователя."));
  EXPECT_EQ(answers.Seen()[1].objectName, "DefaultErrorReport");
  EXPECT_EQ(answers.Seen()[1].text, QString::fromStdString("DBPath \"" + name + "\": " + NoAnswer));
  EXPECT_FALSE(program.Data().IBDatabase1.Connected());
  program.Window().close();
}

// The server gone after the start-up: the editor's reading of the record fails, and its
// report names the setting and the database that were lost.
TEST_F(ServerConnections, ALostConnectionIsReportedWithItsDatabase) {
  const std::string main = PrivateServer::Instance().MakeDatabase("lost-main.fdb", {"data/schema/clinical.sql"});
  const std::string lab = PrivateServer::Instance().MakeDatabase("lost-lab.fdb", {"data/schema/laboratory.sql"});
  const std::string ini = Ini(main);
  WriteFile(ini, "[options]\nDBPath=" + main + "\nDBPath_Lab=" + lab + "\nDBPasswordFile=" + (folder_ / "password") + "\n");
  ModalAnswerer answers;
  MainWindowUnderTest program(ini);
  ASSERT_TRUE(program.ShowAndStart());
  ASSERT_TRUE(answers.Seen().empty());
  ASSERT_TRUE(program.Data().IBDatabase3.Connected());

  PrivateServer::Instance().Stop();
  answers.Then([](QWidget& box) { ModalAnswerer::Click(QMessageBox::Ok)(box); });
  answers.Then([](QWidget& editor) { editor.close(); });
  program.Window().ifnotAssignedForm20then1->trigger();
  PrivateServer::Instance().Start();
  ASSERT_GE(answers.Seen().size(), 1u);
  const QString text = answers.Seen()[0].text;
  EXPECT_TRUE(text.startsWith(QString::fromStdString("The connection to the database DBPath \"" + main + "\" was lost: ")))
      << text.toStdString();
}

}  // namespace

namespace {

// A connection lost since the start-up is made again before the next editor (or report) uses
// it: while the server is still down the message says it cannot be reached and what to
// check; once it is back, the editor reads the row, and the status line says connected.
TEST_F(ServerConnections, TheNextEditorReconnectsALostConnectionFirst) {
  const std::string main = PrivateServer::Instance().MakeDatabase("reconnect-main.fdb", {"data/schema/clinical.sql"});
  std::optional<ModalAnswerer> answers(std::in_place);
  MainWindowUnderTest program(Ini(main));
  ASSERT_TRUE(program.ShowAndStart());
  ASSERT_TRUE(answers->Seen().empty());

  PrivateServer::Instance().Stop();
  for (int attempt = 0; attempt < 2; ++attempt) {
    answers->Then(ModalAnswerer::Click(QMessageBox::Ok));
    answers->Then([](QWidget& editor) { editor.close(); });
    program.Window().ifnotAssignedForm20then1->trigger();
  }
  PrivateServer::Instance().Start();
  const std::vector<SeenDialog> seen = answers->Seen();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(seen[0].text.startsWith(QString::fromStdString("The connection to the database DBPath \"" + main)))
      << seen[0].text.toStdString();
  const QString unreachable = seen[2].text;
  EXPECT_TRUE(
      unreachable.startsWith(QString::fromStdString("The database server of DBPath \"" + main + "\" cannot be reached (")))
      << unreachable.toStdString();
  EXPECT_TRUE(unreachable.contains(QStringLiteral("check that the server is running"))) << unreachable.toStdString();
  EXPECT_EQ(seen[2].objectName, "DefaultErrorReport");
  EXPECT_EQ(answers->Pending(), 1u) << "no editor after a reconnect that failed";

  // The server back: the reconnect goes through and the editor shows the row.
  answers.emplace();
  answers->Then([](QWidget& editor) { editor.close(); });
  program.Window().ifnotAssignedForm20then1->trigger();
  ASSERT_EQ(answers->Seen().size(), 1u) << answers->Seen()[0].text.toStdString();
  EXPECT_EQ(answers->Seen()[0].objectName, "Form20");
  EXPECT_TRUE(program.Data().IBDatabase1.Connected());
  EXPECT_FALSE(program.Data().IBDatabase1.Lost());
  EXPECT_TRUE(program.Window().StatusText().startsWith(QStringLiteral("Успешное подключение к базе данных ")));
  program.Window().close();
}

}  // namespace
