// The interface language the preferences chose: kept as the user-defaults array
// "AppleLanguages", whose last code is in force; applied at start, before any window.
#pragma once

#include <QString>
#include <QStringList>

namespace skylark {

inline const QString kInterfaceLanguagesKey = QStringLiteral("AppleLanguages");

// The Qt locale name of a language code of the preferences' list: the codes that are not Qt's
// own ("zh-Hans", "pt_Pt", "HU-hu", …) by one table, the others as they stand.
QString localeNameForLanguageCode(const QString& code);

// Makes the last stored code the default locale and loads our catalogue for it when one is
// shipped; with nothing stored the desktop's locale stays. Answers the locale name applied, or
// "" when none was.
QString ApplyInterfaceLanguage(const QStringList& stored);

}  // namespace skylark
