// Localised texts through Qt's translator, one context for the whole program.
#include "core/Localized.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>
#include <mutex>

namespace skylark {

namespace {
// Every text lives in one table, so the English text alone is the key.
constexpr const char* kContext = "Skylark";
}  // namespace

QString L(const char* english) {
  if (!english) return QString();
  return QCoreApplication::translate(kContext, english);
}

QString L(const QString& english) {
  if (english.isEmpty()) return english;
  const QByteArray key = english.toUtf8();
  return QCoreApplication::translate(kContext, key.constData());
}

bool LoadTranslations(const QString& language) {
  static std::mutex mutex;
  static std::unique_ptr<QTranslator> installed;
  std::lock_guard lock(mutex);
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral(":/i18n/skylark_%1.qm").arg(language))) return false;
  if (!QCoreApplication::instance()) return false;
  if (installed) QCoreApplication::removeTranslator(installed.get());
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

}  // namespace skylark
