// The details editor against another workstation's uncommitted change, on a private server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "DBEdit.h"
#include "DMod.h"
#include "QtTestEnvironment.h"
#include "Rekvizit.h"
#include "TestDatabase.h"
#include "../data/details_fixture.h"

namespace {

using namespace details_fixture;



// Googletest sets environments up in the order they are registered and tears them down in reverse,
// so the server is there before the Qt application and outlasts it.
auto* const server = ::testing::AddGlobalTestEnvironment(new lpu_test::PrivateServer);
auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new lpu_test::QtApplication("rekvizit_server_test"));

// Each letter is sent as a key event carrying its text, because QTest's key clicks handle only
// ASCII and the test types Cyrillic.
void Retype(TDBEdit* box, const QString& text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Delete);
  for (const QChar letter : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
    QApplication::sendEvent(box, &press);
  }
}

TEST(RekvizitServerTest, ALockConflictIsReportedAtOnceAndChangesNothing) {
  const lpu_test::PrivateServer& fb = lpu_test::PrivateServer::Instance();
  const std::string name = fb.MakeDatabase("clinic.fdb", kSchemaScripts, std::string(kSchema) + kFilledRow + kResetLog);
  auto dm = std::make_unique<TDMv>();
  // The global is set before the editor is constructed below.
  DMv = dm.get();
  dm->SetPassword(fb.Password());
  dm->IBDatabase1.LoginPrompt = false;
  dm->IBDatabase1.SetDatabaseName(name);
  dm->IBDatabase1.Open();
  OtherConnection other(name, fb.Password());
  const std::vector<Row> before = other.Rows();

  std::vector<QString> messages;
  QTimer answer;
  // The message box runs its own modal loop inside the mouse click on the save button. The timer
  // keeps firing in that loop, presses OK and so lets the click return.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        messages.push_back(box->text());
        box->button(QMessageBox::Ok)->click();
      }
    }
  });
  answer.start(5);

  Form20 = new TForm20;
  QPointer<TForm20> editor = Form20;
  editor->show();
  // The other workstation changes the row and keeps its transaction open.
  other.Run("update RECV_ST set BIK = '999999999'");
  Retype(editor->DBEdit2, QString::fromUtf8("Изменено"));
  QTest::mouseClick(editor->BitBtn4, Qt::LeftButton);
  ASSERT_EQ(messages, std::vector<QString>{"User abort."});
  // The failed save drops the typed text, and the box shows the stored name again.
  EXPECT_EQ(editor->DBEdit2->text(), QString::fromUtf8("ГБУЗ ЦРБ"));
  EXPECT_EQ(dm->DataSource2.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(dm->IBTransaction1.InTransaction());
  // The other connection has to give up its own BIK change first, or its rows would differ from
  // those read before.
  other.Rollback();
  EXPECT_EQ(other.Rows(), before);
  EXPECT_EQ(other.Statements(), 0);

  // The same editor saves once the other transaction has ended.
  Retype(editor->DBEdit2, QString::fromUtf8("Изменено"));
  QTest::mouseClick(editor->BitBtn4, Qt::LeftButton);
  // Still the one message from the conflict, so the second save raised none.
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(other.Rows().at(0)[kName], Cp("Изменено"));

  editor->close();
  // No event loop is running here to carry out a deferred deletion, so it is forced before the
  // pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editor.isNull());
  // Cleared while the module still exists, since dm is destroyed when the test returns.
  DMv = nullptr;
}

}  // namespace
