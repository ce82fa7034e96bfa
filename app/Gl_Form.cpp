#include "Gl_Form.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QVBoxLayout>

#include "ConnectionAdvice.h"
#include "DMod.h"
#include "DateText.h"
#include "DesktopPlacement.h"
#include "Encoding.h"
#include "Globals.h"
#include "HandlerGuard.h"
#include "OutsideWork.h"
#include "Period.h"
#include "Rekvizit.h"
#include "ReportRun.h"
#include "Say.h"
#include "Settings.h"
#include "SheetFillers.h"
#include "Spreadsheet.h"
#include "StartUpConnections.h"
#include "StopSignalClose.h"
#include "TitleWidth.h"

TForm1* Form1 = nullptr;

// The pictures are compiled into a static library: their registration must be pulled in.
static void InitPictureResources() { Q_INIT_RESOURCE(resources); }

namespace {

constexpr QSize OuterSize(594, 410);
// The close sequence's commits and detaches, all of them: a frozen server must not hold the exit.
constexpr std::chrono::seconds CloseSequenceWait{6};
// A stop asks the server to cancel; one that does not answer that has its connections closed.
constexpr int CancelAnswerMs = 1500;
// A start-up stopped: each of its remaining calls waits this long at most.
constexpr std::chrono::seconds StartUpHurriedWait{2};
constexpr int ProgressBarHeight = 17;
constexpr int StatusBarHeight = 20;

QString FromCp1251(const std::string& text) { return QString::fromStdString(Utf8FromCp1251(text)); }

// The menu bar's keyboard mode (a lone Alt highlights the first item, the arrows walk the bar,
// Enter opens or runs the item) is a style hint that only the Windows styles give. The other
// styles draw a bar item highlighted only while its menu is open: the item the keyboard stands
// on (or the mouse over) shows as it does on the platform the program comes from.
class KeyboardMenuBarStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_MenuBar_AltKeyNavigation) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element == CE_MenuBarItem && item && (item->state & State_Selected) && !(item->state & State_Sunken)) {
      QStyleOptionMenuItem shown = *item;
      shown.state |= State_Sunken;
      QProxyStyle::drawControl(element, &shown, painter, widget);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

// A message box whose title-bar close answers nothing (a plain box takes it for its only button).
class PromptBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), picture_);
}

TForm1::TForm1(std::string settingsPathUtf8)
    : settingsPath_(std::move(settingsPathUtf8)), templateDirectory_(ExecutableDirectory()) {
  InitPictureResources();
  setObjectName("Form1");
  setWindowTitle(ApplicationTitle());
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
  BuildMenu();
  BuildClientArea();
  // Whatever handler meets a lost connection or a missing table, its report names the database.
  SetErrorExplainer([](const std::exception& error) { return DMv ? DatabaseErrorAdvice(*DMv, error) : std::string(); });
  SetOutsideWorkCanceller([this] { return CancelOutsideWork(); });
  closeOnceIdle_.setInterval(20);
  connect(&closeOnceIdle_, &QTimer::timeout, this, [this] {
    if (OutsideWorkRunning() || QApplication::activeModalWidget()) return;
    closeOnceIdle_.stop();
    close();
  });
  abortUnanswered_.setSingleShot(true);
  connect(&abortUnanswered_, &QTimer::timeout, this, [] {
    if (!OutsideWorkRunning() || !DMv) return;
    for (TIBDatabase* database : {&DMv->IBDatabase1, &DMv->IBDatabase2, &DMv->IBDatabase3})
      database->CancelOperation(TIBDatabase::Cancel::Abort);
  });
  (new DesktopPlacement(*this, OuterSize))->Place();
}

TForm1::~TForm1() { SetOutsideWorkCanceller({}); }

void TForm1::RunOutside(const std::function<void()>& work) {
  // Enabled again afterwards: a command that runs work had them enabled.
  struct CommandsTakeNothing {
    std::array<QAction*, 3> commands;
    explicit CommandsTakeNothing(std::array<QAction*, 3> taken) : commands(taken) {
      for (QAction* command : commands) command->setEnabled(false);
    }
    ~CommandsTakeNothing() {
      for (QAction* command : commands) command->setEnabled(true);
    }
  } const idle({N3, N4, ifnotAssignedForm20then1});
  try {
    RunOutsideGuiThread(work);
  } catch (...) {
    progress_->Settle();
    throw;
  }
  progress_->Settle();
}

bool TForm1::CancelOutsideWork() {
  if (!startupRan_) {
    if (DMv) {
      for (TIBDatabase* database : {&DMv->IBDatabase1, &DMv->IBDatabase2, &DMv->IBDatabase3})
        database->SetServerWait(StartUpHurriedWait);
    }
    return false;
  }
  if (DMv) {
    for (TIBDatabase* database : {&DMv->IBDatabase1, &DMv->IBDatabase2, &DMv->IBDatabase3})
      database->CancelOperation(TIBDatabase::Cancel::Raise);
  }
  // An office never shown is ours to end: the calls waiting on it return.
  EndUnshownSpreadsheets();
  abortUnanswered_.start(CancelAnswerMs);
  return true;
}

void TForm1::ReconnectLostDatabases() {
  for (const auto& connection : ConfiguredConnections(*DMv)) {
    if (connection.setting.empty()) continue;
    // One whose reconnect failed is tried again next time, whatever state it was left in.
    if (connection.database.Lost()) toReconnect_.insert(&connection.database);
    if (!toReconnect_.contains(&connection.database)) continue;
    statusText_->setText(QString::fromStdString(
        say::Format(LPU_TEXT("window", "Reconnecting to the database %1…"), {connection.key})));
    try {
      RunOutside([&] { Reconnect(connection.database, connection.setting, connection.key); });
    } catch (const EHandlerStopped&) {
      throw;
    } catch (...) {
      statusText_->setText(
          QString::fromStdString(say::Format(LPU_TEXT("window", "No connection to the database %1"), {connection.key})));
      throw;
    }
    toReconnect_.erase(&connection.database);
    statusText_->setText(QStringLiteral("Успешное подключение к базе данных ") + FromCp1251(ShortDateText(Today())));
  }
}

void TForm1::BuildMenu() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName("MainMenu1");
  MainMenu1->setFont(QApplication::font());  // menus use the system font, not the form's
  auto* menuStyle = new KeyboardMenuBarStyle;
  menuStyle->setParent(MainMenu1);
  MainMenu1->setStyle(menuStyle);
  // F10 does what a lone Alt does: into the bar's keyboard mode, and out of it again. The bar
  // watches its window for the Alt key's override, press and release.
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(f10, &QShortcut::activated, this, [this] {
    QKeyEvent altOverride(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::AltModifier);
    QKeyEvent altPressed(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QKeyEvent altReleased(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    for (QKeyEvent* event : {&altOverride, &altPressed, &altReleased}) QCoreApplication::sendEvent(this, event);
  });
  N1 = MainMenu1->addMenu(QStringLiteral("Отчет для руководителя"));
  N1->setObjectName("N1");
  N1->setFont(QApplication::font());
  N3 = N1->addAction(QStringLiteral("по дате поступления"));
  N3->setObjectName("N3");
  N4 = N1->addAction(QStringLiteral("по дате выписки"));
  N4->setObjectName("N4");
  ifnotAssignedForm20then1 = MainMenu1->addAction(QStringLiteral("Реквизиты леч. учреждения"));
  ifnotAssignedForm20then1->setObjectName("ifnotAssignedForm20then1");
  N2 = MainMenu1->addAction(QStringLiteral("Выход"));
  N2->setObjectName("N2");

  connect(N3, &QAction::triggered, this, Guarded([this] { N3Click(); }));
  connect(N4, &QAction::triggered, this, Guarded([this] { N4Click(); }));
  connect(ifnotAssignedForm20then1, &QAction::triggered, this, Guarded([this] { ifnotAssignedForm20then1Click(); }));
  connect(N2, &QAction::triggered, this, Guarded([this] { N2Click(); }));
}

void TForm1::BuildClientArea() {
  auto* area = new QWidget(this);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Image1 = new TImage(area);
  Image1->setObjectName("Image1");
  Image1->SetPicture(QPixmap(QStringLiteral(":/background.jpg")));
  layout->addWidget(Image1, 1);

  ProgressBar1 = new QProgressBar(area);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setFixedHeight(ProgressBarHeight);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->hide();
  layout->addWidget(ProgressBar1);
  setCentralWidget(area);
  progress_ = std::make_unique<ProgressBarIndicator>(*ProgressBar1);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setFixedHeight(StatusBarHeight);
  statusText_ = new QLabel(StatusBar1);
  statusText_->setObjectName("StatusText");
  StatusBar1->addWidget(statusText_, 1);
  setStatusBar(StatusBar1);
}

QString TForm1::StatusText() const { return statusText_->text(); }

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (startupScheduled_) return;
  startupScheduled_ = true;
  // From the event loop, once, with the window already on the screen.
  QTimer::singleShot(0, this, [this] {
    RunHandler([this] { FormShow(); });
    startupRan_ = true;
  });
}

void TForm1::FormShow() {
  TDMv& dm = *DMv;
  if (dm.IBDatabase1.Connected()) RunOutside([&] { dm.IBDatabase1.Close(); });
  if (settingsPath_.empty()) {
    ReadSettings();
  } else {
    ReadSettingsFrom(settingsPath_);
  }
  dm.SetPassword(ReadPasswordFile(PasswordFilePath));

  bool connected = false;
  RunOutside([&] { connected = ConnectDatabases(dm); });
  if (!connected && !AskGoOnAfterLoginFailure(this)) {
    RequestTermination();
    return;
  }

  std::string fullName;
  {
    const DetailsChangesHeld held(dm);
    RunOutside([&] {
      // After a failed main connection, the second attempt (which opening the record would
      // make by itself): its error names the setting and the database.
      if (!dm.IBDatabase1.Connected()) ConnectMainDatabase(dm);
      dm.IBQuery2.Close();
      dm.IBQuery2.Open();
      fullName = dm.IBQuery2.IsEmpty() ? std::string() : dm.IBQuery2NAME_FULL.AsString();
      dm.IBQuery2.Close();
    });
  }
  LpuFullName = fullName;
  setWindowTitle(FromCp1251(LpuFullName));

  statusText_->setText(QStringLiteral("Успешное подключение к базе данных ") + FromCp1251(ShortDateText(Today())));
}

// The first connection that fails ends the attempt; those made before it stay connected.
bool TForm1::ConnectDatabases(TDMv& dm) {
  try {
    ConnectConfiguredDatabases(dm);
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

void TForm1::RequestTermination() {
  terminationRequested_ = true;
  // Ends the message loop without the close sequence.
  QCoreApplication::exit(0);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (inCloseSequence_) {
    event->ignore();  // a second close while the first commits
    return;
  }
  if (OutsideWorkRunning()) {
    // The work is stopped at once; the window closes once the handler that ran it returns.
    event->ignore();
    StopOutsideWork();
    closeOnceIdle_.start();
    return;
  }
  if (terminationRequested_ || RunHandler([this] { FormClose(); })) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1::FormClose() {
  if (!DMv) return;
  TDMv& dm = *DMv;
  inCloseSequence_ = true;
  struct Ended {
    bool& flag;
    ~Ended() { flag = false; }
  } ended{inCloseSequence_};
  TIBDatabase* const databases[] = {&dm.IBDatabase1, &dm.IBDatabase2, &dm.IBDatabase3};
  // A stopped report left its connections refusing calls.
  for (TIBDatabase* database : databases) database->ResumeCalls();
  // The whole sequence within one bound; afterwards each connection waits as long as before.
  const auto deadline = std::chrono::steady_clock::now() + CloseSequenceWait;
  auto boundToDeadline = [&](TIBDatabase& database) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    database.SetServerWait(std::max(left, std::chrono::milliseconds(200)));
  };
  struct Restored {
    TIBDatabase* const* databases;
    ~Restored() {
      for (int i = 0; i < 3; ++i) databases[i]->SetServerWait(DefaultServerWait);
    }
  } restored{databases};
  RunOutside([&] {
    // A commit that fails is reported and its transaction left active, so the user can try
    // again; on a lost connection there is nothing to commit any more, and nothing to retry.
    for (TIBTransaction* transaction : {&dm.IBTransaction1, &dm.IBTransaction2, &dm.IBTransaction3}) {
      TIBDatabase& database = *transaction->DefaultDatabase();
      boundToDeadline(database);
      if (const std::exception_ptr failure = CommitIfActive(*transaction, IfCommitFails::KeepActive)) {
        if (!database.Lost() && database.Connected()) std::rethrow_exception(failure);
      }
    }
    for (TIBDatabase* database : databases) {
      boundToDeadline(*database);
      database->Close();
    }
  });
}

void TForm1::N3Click() { Otchet1('1'); }

void TForm1::N4Click() { Otchet1('2'); }

void TForm1::ifnotAssignedForm20then1Click() {
  ReconnectLostDatabases();
  // The editor frees itself when closed and empties Form20.
  if (!Form20) Form20 = new TForm20(this);
  Form20->exec();
}

void TForm1::N2Click() { close(); }

ReportFillers& TForm1::Fillers() {
  if (!fillers_) fillers_ = std::make_unique<ReportFillers>(*DMv, *progress_);
  return *fillers_;
}

void TForm1::Otchet_RUK1(char reportBasis) { Fillers().Otchet_RUK1(reportBasis); }

void TForm1::Otchet_RUK2() { Fillers().Otchet_RUK2(); }

void TForm1::Otchet_RUK3() { Fillers().Otchet_RUK3(); }

void TForm1::Otchet1(char reportBasis) {
  RefuseTheSameDatabaseTwice();
  Form4->exec();
  // A stop signal closed the dialog, or came while the sheets were filled: the program is
  // closing, and an office never shown is ended with it.
  if (StopSignalArrived()) return;
  if (PeriodFrom > 0 && PeriodTo > 0) {
    ReconnectLostDatabases();
    ReportFillers& fillers = Fillers();
    const std::string templatePath = TemplatePath(templateDirectory_);
    RunOutside([&] { RunReportSheets(fillers, reportBasis, templatePath); });
    if (StopSignalArrived()) return;
    RunOutside([] { ShowSpreadsheet(); });
    if (AskCloseSpreadsheet(this)) RunOutside([] { QuitSpreadsheet(); });
  }
  progress_->SetVisible(true);
  progress_->SetPosition(0);
}

bool AskGoOnAfterLoginFailure(QWidget* parent) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"),
                  QStringLiteral("Неверно введен пароль или имя пользователя."),
                  QMessageBox::Ok | QMessageBox::Cancel, parent);
  box.setObjectName("LoginFailureDialog");
  FitTitle(box);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  return box.standardButton(box.clickedButton()) == QMessageBox::Ok;
}

bool AskCloseSpreadsheet(QWidget* parent) {
  PromptBox box(QMessageBox::Information, QStringLiteral("Информация"), QStringLiteral("Закрыть EXCEL?"),
                QMessageBox::Ok, parent);
  box.setObjectName("CloseSpreadsheetPrompt");
  FitTitle(box);
  box.exec();
  return box.clickedButton() != nullptr && box.standardButton(box.clickedButton()) == QMessageBox::Ok;
}
