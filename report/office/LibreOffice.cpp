/*
 * Implements the spreadsheet application on top of an office session. Preparing yields a ticket,
 * and the session is started from it either at once or when first needed. Books are opened through
 * the session and remembered only weakly, so their users decide how long they live, while Show can
 * still reach those in use. The functions at the end create an application, started or just
 * prepared, or hand out a shared one.
 */
#include "LibreOffice.h"

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "LibreOfficeBook.h"
#include "OfficeSession.h"
#include "OfficeText.h"
#include "Say.h"


namespace office {

namespace {

class LibreOfficeApp final : public SpreadsheetApp {
 public:
  // The quick checks here, on the caller's thread; the start in Start().
  explicit LibreOfficeApp(bool startNow) : ticket_(OfficeSession::Prepare()) {
    if (startNow) Start();
  }
  ~LibreOfficeApp() override {
    if (session_) session_->Finish();
  }

  void Start() override {
    // Repeated calls do nothing, so other methods call Start freely. Quit leaves the pointer set,
    // so an ended session is not started anew here.
    if (!session_) session_ = OfficeSession::Start(ticket_);
  }

  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string& pathUtf8) override {
    Start();
    CheckReadableFile(pathUtf8, FileKind::Template);
    const OUString url = FileUrlOf(pathUtf8);
    const std::string what = say::Format(LPU_TEXT("office", "Opening the template \"%1\""), {pathUtf8});
    const auto document = session_->Call(what, [&] {
      const Reference<css::lang::XComponent> component = session_->Desktop()->loadComponentFromURL(
          url, "_blank", 0, Properties({{"AsTemplate", uno::Any(true)}, {"Hidden", uno::Any(true)}}));
      const Reference<css::sheet::XSpreadsheetDocument> spreadsheet(component, UNO_QUERY);
      // A file may load as another kind of document, such as a text. It was opened hidden and
      // nothing else here keeps it, so it is closed before the empty reference is returned.
      if (component.is() && !spreadsheet.is()) Reference<css::util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
      return spreadsheet;
    });
    // Covers both a failed load and a document of another kind.
    if (!document.is())
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("office", "%1: LibreOffice cannot open it as a spreadsheet"), {what}));
    auto book = office::OpenBook(session_, document);
    // Drops entries of books already gone, so the list does not grow with each workbook opened.
    std::erase_if(books_, [](const auto& b) { return b.expired(); });
    books_.push_back(book);
    return book;
  }

  void Show() override {
    if (!session_) return;  // never started: nothing to show
    std::vector<std::shared_ptr<SpreadsheetBook>> books;
    // The strong references keep the books alive through the flushing and showing below.
    for (const auto& weak : books_)
      if (auto book = weak.lock()) books.push_back(std::move(book));
    // Every book is flushed before the first window appears, and also when there will be no
    // window.
    for (const auto& book : books) book->Flush();
    // Headless there is no window: the instance stays ours and is ended with the program.
    if (session_->Headless() || books.empty()) return;
    for (const auto& book : books) office::ShowBookWindow(*book);
    // Reached only with at least one book shown; otherwise the session is not handed over.
    session_->HandOver();
  }

  void Quit() override {
    if (session_) session_->End();
  }

  OfficeSession& Session() {
    Start();
    return *session_;
  }
  // 0 for an instance not started or ended.
  pid_t Group() const { return session_ ? session_->Group() : 0; }
  bool Running() const { return session_ && session_->Running(); }

 private:
  OfficeStartTicket ticket_;
  std::shared_ptr<OfficeSession> session_;
  std::vector<std::weak_ptr<SpreadsheetBook>> books_;
};

// The interface may have other implementations, and those are refused with an error.
// OfficeProcessGroup answers 0 for them instead.
LibreOfficeApp& Concrete(SpreadsheetApp& app) {
  auto* concrete = dynamic_cast<LibreOfficeApp*>(&app);
  if (!concrete) throw ESpreadsheetError(say::Tr(LPU_TEXT("office", "Not a LibreOffice instance")));
  return *concrete;
}

}  // namespace

OfficeSession& SessionOf(SpreadsheetApp& app) { return Concrete(app).Session(); }

}  // namespace office

using office::LibreOfficeApp;

std::shared_ptr<SpreadsheetApp> MakeLibreOfficeApp() { return std::make_shared<LibreOfficeApp>(true); }

std::shared_ptr<SpreadsheetApp> PrepareLibreOfficeApp() { return std::make_shared<LibreOfficeApp>(false); }

pid_t OfficeProcessGroup(const SpreadsheetApp& app) {
  const auto* concrete = dynamic_cast<const LibreOfficeApp*>(&app);
  return concrete ? concrete->Group() : 0;
}

std::shared_ptr<SpreadsheetApp> SharedLibreOfficeApp() {
  static std::shared_ptr<LibreOfficeApp> shared;
  // An instance that no longer runs is replaced. Letting go of it first means that, if nobody else
  // holds it, its destructor finishes the old session before the new one starts.
  if (!shared || !shared->Running()) {
    shared.reset();
    shared = std::make_shared<LibreOfficeApp>(true);
  }
  return shared;
}
