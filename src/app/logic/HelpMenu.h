// The Help menu's items and the link actions that open the program's web pages. The addresses
// are settings of the build (SKYLARK_WEB_ADDRESS and the pages below it); without one, a link
// opens nothing.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace skylark {

class Desktop;

struct HelpMenuItem {
  QString title;   // shown as written
  QString action;  // "support:", "ManualIndex:"…; empty for a separator
  QString image;   // drawn at 16 by 16 points
  bool isSeparator() const { return action.isEmpty(); }
};

// In menu order; "Hide Feedback Button" only with the feedback-button switch and the store edition.
QList<HelpMenuItem> HelpMenuItems(bool hockeyButtons, bool hasMAS);

// The page a link action opens; an empty URL when the build names no address.
QUrl HelpLinkForAction(const QString& action);
// Opens the action's page in the default browser; failures are not reported.
void OpenHelpLink(const QString& action, Desktop& desktop);

}  // namespace skylark
