// The windows on a real X display with a real window manager, which adds the frames: outer
// sizes and centring are measured with the frames as the manager reports them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <QScreen>
#include <QTest>

#include "AppTestSupport.h"
#include "Period.h"
#include "QtTestEnvironment.h"
#include "Rekvizit.h"

namespace {

using namespace app_test;

pid_t Spawn(const char* program, const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(program, argv.data());
    _exit(127);
  }
  return child;
}

void Stop(pid_t child) {
  if (child <= 0) return;
  kill(-child, SIGTERM);
  waitpid(child, nullptr, 0);
}

// Xvfb on a display number it picks itself, and openbox on it; the Qt application made after
// this uses that display.
class DisplayWithWindowManager : public ::testing::Environment {
 public:
  void SetUp() override {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    xvfb_ = Spawn("Xvfb", {"-displayfd", std::to_string(pipeEnds[1]), "-nolisten", "tcp", "-screen", "0",
                           "1280x800x24"});
    close(pipeEnds[1]);
    std::string number;
    char c = 0;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeEnds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start (is it installed?)";
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    windowManager_ = Spawn("openbox", {"--sm-disable"});
    // The manager announces itself on the root window once it has taken the screen.
    const std::string check = "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'";
    bool running = false;
    for (int i = 0; i < 500 && !running; ++i) {
      running = std::system(check.c_str()) == 0;
      if (!running) usleep(10'000);
    }
    ASSERT_TRUE(running) << "openbox did not start (is it installed?)";
  }
  void TearDown() override {
    Stop(windowManager_);
    Stop(xvfb_);
  }

 private:
  pid_t xvfb_ = 0;
  pid_t windowManager_ = 0;
};

// In this order: the display first, the application on it, and the other way round at the end.
auto* const display = ::testing::AddGlobalTestEnvironment(new DisplayWithWindowManager);
auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new lpu_test::QtApplication("window_manager_test"));

QSize Frame(const QWidget& window) { return window.frameGeometry().size() - window.geometry().size(); }

// The frame is there once the manager has taken the window and told its size.
bool WaitForFrame(const QWidget& window) {
  return QTest::qWaitFor([&] { return Frame(window).height() > 0; }, 5000);
}

void ExpectCentred(const QWidget& window) {
  const QRect area = window.screen()->availableGeometry();
  const QRect outer = window.frameGeometry();
  EXPECT_LE(std::abs((outer.left() - area.left()) - (area.right() - outer.right())), 1) << "left and right";
  EXPECT_LE(std::abs((outer.top() - area.top()) - (area.bottom() - outer.bottom())), 1) << "above and below";
}

class WindowManagerTest : public ::testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(WindowManagerTest, WindowsAreSizedAndCentredWithTheirFrames) {
  const std::string ini = folder_ / "Reg.INI";
  WriteFile(ini, "[options]\nDBPath=" + ClinicalDatabase(folder_, "main.fdb", "Больница") + "\n");
  MainWindowUnderTest program(ini);
  ASSERT_TRUE(program.ShowAndStart());
  TForm1& w = program.Window();
  ASSERT_TRUE(WaitForFrame(w));
  // The placement follows the frame once the manager has reported it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.frameGeometry().size() == QSize(594, 410); }, 5000))
      << w.frameGeometry().width() << "x" << w.frameGeometry().height();
  QTest::qWait(200);  // nothing moves it afterwards
  EXPECT_EQ(w.frameGeometry().size(), QSize(594, 410));
  ExpectCentred(w);

  TForm4 period(&w);
  period.show();
  ASSERT_TRUE(WaitForFrame(period));
  QTest::qWait(200);
  EXPECT_EQ(period.size(), QSize(313, 175));
  ExpectCentred(period);
  period.hide();

  auto* editor = new TForm20(&w);
  Form20 = editor;
  editor->show();
  ASSERT_TRUE(WaitForFrame(*editor));
  QTest::qWait(200);
  EXPECT_EQ(editor->size(), QSize(776, 202));
  ExpectCentred(*editor);
  editor->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Form20, nullptr);
}

}  // namespace
