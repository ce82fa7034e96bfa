#pragma once
// What the window tests share: the application object, temporary folders, small databases
// made with isql, Reg.INI files, and an answerer for the modal dialogs the window shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "DMod.h"
#include "ErrorReport.h"
#include "Gl_Form.h"
#include "TestDatabase.h"

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace app_test {

namespace fs = std::filesystem;

inline LpuApplication& Application() {
  static int argc = 1;
  static char name[] = "app_test";
  static char* argv[] = {name, nullptr};
  static LpuApplication* application = new LpuApplication(argc, argv);  // lives to the end
  return *application;
}

class TempFolder {
 public:
  TempFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("lpu-app-") + std::to_string(::getpid()) + "-" + (test ? test->name() : "x");
    for (char& c : name) if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The table the start-up reads, as the details record needs it.
inline const char* RecvStTable =
    "CREATE TABLE RECV_ST (COD INTEGER NOT NULL, NAME VARCHAR(40), NAME_FULL VARCHAR(254), R_CH VARCHAR(25),"
    " BANK VARCHAR(80), ADRES VARCHAR(40), GLAV_VR VARCHAR(40), GLAV_VR_DATPAD VARCHAR(40), KOD_OGRN VARCHAR(14),"
    " INN VARCHAR(15), KPP VARCHAR(15), KOR_SCHET VARCHAR(20), BIK VARCHAR(15), GLAV_BUH VARCHAR(40));\n";

// A database file made by isql through the embedded engine from UTF-8 statements, stored as
// Windows-1251. Each statement ends with ';'.
inline void MakeDatabase(const std::string& path, const std::string& statementsUtf8, const std::string& terminatorBlock = {}) {
  const std::string script = path + ".sql";
  WriteFile(script, "SET SQL DIALECT 3;\nSET NAMES UTF8;\nCREATE DATABASE '" + path +
                        "' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1251;\n" + statementsUtf8 + "COMMIT;\n" +
                        terminatorBlock + "COMMIT;\n");
  const std::string command = "isql-fb -q -b -i '" + script + "' > '" + script + ".log' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "isql failed for " << path;
}

// A clinical database made from the project's schema, its details row holding the full name.
inline std::string ClinicalDatabase(const TempFolder& folder, const std::string& name, const std::string& fullNameUtf8) {
  const std::string path = folder / name;
  lpu_test::MakeDatabase(path, {"data/schema/clinical.sql"},
                         "insert into RECV_ST (COD, NAME, NAME_FULL) values (1, 'short', '" + fullNameUtf8 + "');");
  return path;
}

inline std::string LaboratoryDatabase(const TempFolder& folder, const std::string& name) {
  const std::string path = folder / name;
  lpu_test::MakeDatabase(path, {"data/schema/laboratory.sql"});
  return path;
}

// A database whose commits fail while its table FAIL_COMMIT holds a row.
inline std::string DatabaseWithFailingCommit(const TempFolder& folder) {
  const std::string db = folder / "failing.fdb";
  MakeDatabase(db,
               std::string(RecvStTable) +
                   "INSERT INTO RECV_ST (COD, NAME_FULL) VALUES (1, 'x');\nCREATE TABLE FAIL_COMMIT (A INTEGER);\n"
                   "CREATE EXCEPTION E_NO_COMMIT 'Commit refused by the test';\n",
               "SET TERM ^ ;\nCREATE TRIGGER T_NO_COMMIT ON TRANSACTION COMMIT AS BEGIN\n"
               "  IF (EXISTS(SELECT 1 FROM FAIL_COMMIT)) THEN EXCEPTION E_NO_COMMIT;\nEND^\nSET TERM ; ^\n");
  return db;
}

inline void RunStatement(TIBSQL& sql, const std::string& statement) {
  sql.Close();
  sql.SQL.Clear();
  sql.SQL.Add(statement);
  sql.ExecQuery();
}

// What a modal dialog showed, and how it was answered.
struct SeenDialog {
  QString objectName;
  QString className;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
};

// Answers modal dialogs as they appear, each with the next answer in line; records them all.
class ModalAnswerer {
 public:
  using Answer = std::function<void(QWidget&)>;

  ModalAnswerer() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  void Then(Answer answer) { answers_.push_back(std::move(answer)); }
  const std::vector<SeenDialog>& Seen() const { return seen_; }
  std::size_t Pending() const { return answers_.size(); }

  static Answer Click(QMessageBox::StandardButton button) {
    return [button](QWidget& w) {
      auto& box = dynamic_cast<QMessageBox&>(w);
      ASSERT_NE(box.button(button), nullptr);
      box.button(button)->click();
    };
  }
  static Answer Escape() {
    return [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); };
  }
  static Answer CloseByTitleBar() {
    return [](QWidget& w) { w.close(); };
  }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == answered_.data() || !modal->isVisible()) return;
    answered_ = modal;
    SeenDialog seen;
    seen.objectName = modal->objectName();
    seen.className = modal->metaObject()->className();
    seen.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen.text = box->text();
      seen.icon = box->icon();
      for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
    }
    seen_.push_back(seen);
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected dialog " << seen.className.toStdString() << " \"" << seen.text.toStdString() << "\"";
      modal->close();
      return;
    }
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    answer(*modal);
  }

  QTimer timer_;
  QPointer<QWidget> answered_;
  std::deque<Answer> answers_;
  std::vector<SeenDialog> seen_;
};

// A data module and a main window as the program entry makes them (window first).
class MainWindowUnderTest {
 public:
  explicit MainWindowUnderTest(const std::string& settingsPath) {
    form_ = std::make_unique<TForm1>(settingsPath);
    Form1 = form_.get();
    dm_ = std::make_unique<TDMv>();
    DMv = dm_.get();
  }
  ~MainWindowUnderTest() {
    form_.reset();
    Form1 = nullptr;
    dm_.reset();
    DMv = nullptr;
  }
  MainWindowUnderTest(const MainWindowUnderTest&) = delete;
  MainWindowUnderTest& operator=(const MainWindowUnderTest&) = delete;

  TForm1& Window() { return *form_; }
  TDMv& Data() { return *dm_; }

  // Shows the window and waits for the start-up sequence to finish (dialogs answered meanwhile).
  bool ShowAndStart() {
    form_->show();
    return QTest::qWaitFor([this] { return form_->StartupSequenceRan(); }, 60000);
  }

 private:
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TDMv> dm_;
};

}  // namespace app_test
