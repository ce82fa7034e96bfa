/*
 * Runs a handler and turns an error that leaves it into a message box. RunHandler catches the
 * error, its text comes from the registered explainer or else from what(), the closing full stop
 * is put on while the text is still bytes, and the decoding to Unicode comes last. One explainer
 * serves the whole program; setting another replaces it.
 */
#include "HandlerGuard.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "Encoding.h"
#include "Say.h"
#include "TitleWidth.h"

namespace {

// Database texts are Windows-1251; texts made on this side (paths, Qt) are UTF-8.
QString UnicodeFromErrorBytes(std::string_view bytes) {
  // Plain ASCII reads the same either way, so the order of the two attempts matters only for bytes
  // above 127.
  if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  const std::string utf8 = Utf8FromCp1251(bytes);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

ErrorExplainer& Explainer() {
  static ErrorExplainer explainer;
  return explainer;
}

std::string ErrorBytes(const std::exception_ptr& error) {
  try {
    // A null pointer, or a thrown value not derived from std::exception, ends at the fixed text
    // below.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (Explainer()) {
      if (std::string explained = Explainer()(e); !explained.empty()) return explained;
    }
    return e.what();
  } catch (...) {
  }
  return say::Tr(LPU_TEXT("window", "Unknown error"));
}

}  // namespace

void SetErrorExplainer(ErrorExplainer explainer) { Explainer() = std::move(explainer); }

QString ApplicationTitle() {
  const QString path = QCoreApplication::applicationFilePath();
  return path.isEmpty() ? QCoreApplication::applicationName() : QFileInfo(path).fileName();
}

QString ErrorReportText(std::string_view errorText) {
  std::string text(errorText);
  // Bytes compare unsigned: every Cyrillic letter, in either encoding, sorts after '.'.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  // The full stop is the same single byte in both encodings, so adding it before the decoding
  // cannot change which one is chosen.
  return UnicodeFromErrorBytes(text);
}

QString ErrorReportText(const std::exception_ptr& error) { return ErrorReportText(ErrorBytes(error)); }

void ShowDefaultErrorReport(const std::exception_ptr& error) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorReportText(error), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setObjectName("DefaultErrorReport");
  FitTitle(box);
  box.exec();
}

bool RunHandler(const std::function<void()>& handler) {
  try {
    handler();
    return true;
  } catch (const EHandlerStopped&) {
    // Returns false as for a shown error, so false alone does not tell the caller that a box
    // appeared.
    return false;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      ShowDefaultErrorReport(error);
    } catch (...) {
      // Nothing may escape into the event loop, not even from the report itself.
    }
    return false;
  }
}
