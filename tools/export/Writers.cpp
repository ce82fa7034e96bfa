#include "Writers.h"

#include <memory>
#include <utility>

#include "LibreOffice.h"
#include "Spreadsheet.h"
#include "StopSignals.h"
#include "XlsxSpreadsheet.h"

namespace {

// The office of the run, its process group registered for the stop on signals while it runs.
class SignalStoppableOffice : public SpreadsheetApp {
 public:
  explicit SignalStoppableOffice(std::shared_ptr<SpreadsheetApp> office) : office_(std::move(office)) { Register(); }
  ~SignalStoppableOffice() override {
    office_.reset();
    stop_signals::RemoveOfficeGroup(group_);
  }
  SignalStoppableOffice(const SignalStoppableOffice&) = delete;
  SignalStoppableOffice& operator=(const SignalStoppableOffice&) = delete;

  // A stop before the group is registered reaches the start all the same: every start of
  // ours ends itself on KillAllOfficeInstances, which the stop calls first.
  void Start() override {
    office_->Start();
    Register();
  }
  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string& pathUtf8) override {
    Start();
    return office_->NewWorkbookFromTemplate(pathUtf8);
  }
  void Show() override { office_->Show(); }
  void Quit() override {
    office_->Quit();
    stop_signals::RemoveOfficeGroup(group_);
  }

 private:
  void Register() {
    if (group_ > 0) return;
    group_ = OfficeProcessGroup(*office_);
    stop_signals::AddOfficeGroup(group_);
  }
  std::shared_ptr<SpreadsheetApp> office_;
  pid_t group_ = 0;
};

}  // namespace

ExportWriter WriterFor(const std::string& extension, bool viaOffice) {
  return extension == ".xlsx" && !viaOffice ? ExportWriter::OfficeFreeXlsx : ExportWriter::Office;
}

const char* WriterName(ExportWriter writer) { return writer == ExportWriter::Office ? "office" : "xlsx"; }

std::string UseWriter(ExportWriter writer, const std::string& templatePathUtf8) {
  if (writer == ExportWriter::OfficeFreeXlsx) {
    SetSpreadsheetFactory([] { return MakeXlsxSpreadsheetApp(); });
    return XlsxTemplateFor(templatePathUtf8);
  }
  SetSpreadsheetFactory([] { return std::make_shared<SignalStoppableOffice>(PrepareLibreOfficeApp()); });
  return templatePathUtf8;
}
