// The interface language chosen in the preferences, applied at start.
#include "core/InterfaceLanguage.h"

#include <QHash>
#include <QLocale>

#include "core/Localized.h"

namespace skylark {

QString localeNameForLanguageCode(const QString& code) {
  static const QHash<QString, QString> table{
      {QStringLiteral("zh-Hans"), QStringLiteral("zh_CN")}, {QStringLiteral("zh-Hant"), QStringLiteral("zh_TW")},
      {QStringLiteral("pt_Pt"), QStringLiteral("pt_PT")},   {QStringLiteral("HU-hu"), QStringLiteral("hu_HU")},
      {QStringLiteral("nn-NO"), QStringLiteral("nn_NO")},
  };
  return table.value(code, code);
}

QString ApplyInterfaceLanguage(const QStringList& stored) {
  if (stored.isEmpty() || stored.last().trimmed().isEmpty()) return {};
  const QString code = stored.last().trimmed();
  const QString name = localeNameForLanguageCode(code);
  const QLocale locale(name);
  // A code Qt does not know gives the C locale: the desktop's then stays.
  if (locale.language() == QLocale::C) return {};
  QLocale::setDefault(locale);
  // No catalogue is shipped yet; English keys are the texts until one is.
  (void)LoadTranslations(code);
  return name;
}

}  // namespace skylark
