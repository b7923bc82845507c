// The Help menu's items and the pages of the link actions.
#include "app/logic/HelpMenu.h"

#include <QHash>

#include "app/logic/Desktop.h"

#ifndef SKYLARK_WEB_ADDRESS
#define SKYLARK_WEB_ADDRESS ""
#endif

namespace skylark {

QList<HelpMenuItem> HelpMenuItems(bool hockeyButtons, bool hasMAS) {
  // The store rating and the social-network pages have no counterpart on this desktop (the
  // README lists what was left out).
  QList<HelpMenuItem> items{
      {QStringLiteral("Website"), QStringLiteral("email:"), QStringLiteral("web2")},
      {},
      {QStringLiteral("Support"), QStringLiteral("support:"), QStringLiteral("support")},
      {QStringLiteral("Shortcuts"), QStringLiteral("Shorcuts:"), QStringLiteral("support")},
      {QStringLiteral("Manual"), QStringLiteral("ManualIndex:"), QStringLiteral("manualam")},
  };
  if (hockeyButtons && hasMAS)
    items.append({QStringLiteral("Hide Feedback Button"), QStringLiteral("mascheck:"), QStringLiteral("debug")});
  return items;
}

QUrl HelpLinkForAction(const QString& action) {
  // Each action has a page of its own below the build's address; "support:" and "Support:",
  // "beta:" and "Beta:" are different pages.
  static const QHash<QString, QString> pages{
      {QStringLiteral("Rate:"), QStringLiteral("rate")},
      {QStringLiteral("email:"), QString()},
      {QStringLiteral("support:"), QStringLiteral("feedback")},
      {QStringLiteral("Shorcuts:"), QStringLiteral("shortcuts")},
      {QStringLiteral("ManualIndex:"), QStringLiteral("manual")},
      {QStringLiteral("Facebook:"), QStringLiteral("facebook")},
      {QStringLiteral("Twitter:"), QStringLiteral("twitter")},
      {QStringLiteral("Info:"), QStringLiteral("manual/info")},
      {QStringLiteral("Support:"), QStringLiteral("support")},
      {QStringLiteral("Knowledge:"), QStringLiteral("knowledge")},
      {QStringLiteral("Beta:"), QStringLiteral("beta")},
      {QStringLiteral("appnet:"), QStringLiteral("appnet")},
      {QStringLiteral("Feedback:"), QStringLiteral("beta/feedback")},
      {QStringLiteral("uservoice:"), QStringLiteral("requests")},
      {QStringLiteral("getsatisfaction:"), QStringLiteral("community")},
      {QStringLiteral("beta:"), QStringLiteral("beta/signup")},
      {QStringLiteral("debug:"), QStringLiteral("problems")},
  };
  const QString base = QStringLiteral(SKYLARK_WEB_ADDRESS);
  const auto it = pages.constFind(action);
  if (base.isEmpty() || it == pages.cend()) return {};
  QString address = base;
  if (!it->isEmpty()) address += (address.endsWith(u'/') ? QString() : QStringLiteral("/")) + *it;
  const QUrl url(address);
  const QString scheme = url.scheme();
  return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) ? url : QUrl();
}

void OpenHelpLink(const QString& action, Desktop& desktop) {
  const QUrl url = HelpLinkForAction(action);
  if (url.isValid()) desktop.openUrl(url, false);
}

}  // namespace skylark
