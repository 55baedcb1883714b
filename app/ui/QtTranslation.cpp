#include "app/ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <memory>

#include "app/TranslationCodes.h"

namespace lumaro {

namespace {

// The translator installed, owned by the application so that it goes with it.
QPointer<QTranslator> installed;

std::unique_ptr<QTranslator> LoadQtTranslation(int langId, const QString& folder) {
  const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
  for (const std::string& code : LangIdTranslationCodes(langId)) {
    auto translator = std::make_unique<QTranslator>();
    // The delimiter given occurs in no name, so Qt tries this name alone
    // rather than ever shorter ones down to "qtbase.qm": which codes are
    // tried is decided above.
    if (translator->load("qtbase_" + QString::fromStdString(code), dir, QStringLiteral("/"))) return translator;
  }
  return nullptr;
}

}  // namespace

bool InstallQtTranslation(int langId, const QString& folder) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  std::unique_ptr<QTranslator> next = LoadQtTranslation(langId, folder);
  // The new one goes in before the old one leaves, so Qt's texts never pass
  // through English on the way from one language to another.
  if (next) {
    next->setParent(app);
    QCoreApplication::installTranslator(next.get());
  }
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed.data();
  }
  installed = next.release();
  return installed != nullptr;
}

}  // namespace lumaro
