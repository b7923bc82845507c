// Names from servers and users, made safe to show: controls and tabs become spaces, bidirectional
// overrides and isolates are removed (so one folder cannot pose as another), and the text is capped.
// Every sidebar label and tooltip takes its text from here and draws it as plain text.
#pragma once

#include <QString>

namespace skylark {

inline constexpr int kDisplayNameCap = 200;

QString displayName(const QString& raw, int cap = kDisplayNameCap);
// For a menu title: displayName with "&" doubled, so it never becomes a mnemonic.
QString menuTitleName(const QString& raw);

}  // namespace skylark
