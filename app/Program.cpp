#include "Program.h"

#include <memory>

#include "DMod.h"
#include "ErrorReport.h"
#include "FileNameLocale.h"
#include "Gl_Form.h"
#include "Period.h"
#include "Rekvizit.h"
#include "Spreadsheet.h"
#include "StopSignalClose.h"

namespace {

// Owns the four objects; destroys them in the reverse order of making, then releases the
// spreadsheet references, workbook first.
class ProgramObjects {
 public:
  explicit ProgramObjects(const ProgramSetup& setup) {
    try {
      Make(setup);
    } catch (...) {
      Destroy();
      throw;
    }
  }
  ~ProgramObjects() { Destroy(); }
  ProgramObjects(const ProgramObjects&) = delete;
  ProgramObjects& operator=(const ProgramObjects&) = delete;

  TForm1& MainWindow() { return *form1_; }

 private:
  void Make(const ProgramSetup& setup) {
    form1_ = std::make_unique<TForm1>(setup.settingsPathUtf8);
    Form1 = form1_.get();
    dmv_ = std::make_unique<TDMv>(setup.clientLibraryName.empty() ? DefaultClientLibraryName()
                                                                   : setup.clientLibraryName);
    DMv = dmv_.get();
    form4_ = std::make_unique<TForm4>(form1_.get());
    Form4 = form4_.get();
    // The editor frees itself when closed (and empties Form20); until then its parent owns it.
    Form20 = new TForm20(form1_.get());
  }
  void Destroy() {
    std::unique_ptr<TForm20> editor(Form20);
    editor.reset();
    Form20 = nullptr;
    form4_.reset();
    Form4 = nullptr;
    dmv_.reset();
    DMv = nullptr;
    form1_.reset();
    Form1 = nullptr;
    ExcelBook.reset();
    ExcelApp.reset();
  }

  std::unique_ptr<TForm1> form1_;
  std::unique_ptr<TDMv> dmv_;
  std::unique_ptr<TForm4> form4_;
};

}  // namespace

int RunProgram(const ProgramSetup& setup) {
  // The application object has set the user's locale; file names need UTF-8 under any of them.
  UseUtf8FileNames();
  std::unique_ptr<StopSignalClose> stopSignals;
  std::unique_ptr<ProgramObjects> objects;
  try {
    // First: a stop signal that comes before the main window is shown (or instead of it,
    // beside the fatal error box) is taken too.
    stopSignals = std::make_unique<StopSignalClose>();
    objects = std::make_unique<ProgramObjects>(setup);
  } catch (...) {
    ShowFatalErrorBox(std::current_exception());
    return 1;
  }
  stopSignals->SetMainWindow(objects->MainWindow());
  objects->MainWindow().show();
  const int exitCode = QApplication::exec();
  objects.reset();
  return exitCode;
}
