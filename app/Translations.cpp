/*
 * Loads the catalogue, lends it to Say and to Qt as a plain pointer, and keeps it alive in a
 * function-local static until it is removed or replaced.
 */
#include "Translations.h"

#include <memory>

#include <QCoreApplication>
#include <QTranslator>

#include "Say.h"

namespace {

std::unique_ptr<QTranslator>& Catalogue() {
  static std::unique_ptr<QTranslator> catalogue;
  return catalogue;
}

}  // namespace

bool InstallTranslations() {
  // An earlier catalogue goes first, so a repeated call never leaves two installed.
  RemoveTranslations();
  if (!say::RussianMessagesWanted()) return false;
  auto catalogue = std::make_unique<QTranslator>();
  if (!catalogue->load(QStringLiteral(":/i18n/lpu_ru.qm"))) return false;
  const QTranslator* translator = catalogue.get();
  // Called under Say's lock, so the report's workers look texts up one at a time.
  say::SetTranslator([translator](const char* context, const char* source) {
    return translator->translate(context, source).toStdString();
  });
  if (QCoreApplication::instance()) QCoreApplication::installTranslator(catalogue.get());
  Catalogue() = std::move(catalogue);
  return true;
}

void RemoveTranslations() {
  // Both borrowers let go before the reset frees the translator they point to.
  say::SetTranslator({});
  if (Catalogue() && QCoreApplication::instance()) QCoreApplication::removeTranslator(Catalogue().get());
  Catalogue().reset();
}
