// Which of a draft's inline images its body still shows: the stored names the body's HTML names
// through the editor's image addresses. An image the user deleted stays stored while the editor
// lives (Undo brings it back), and only what the final HTML names goes with the message.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace skylark {

class InlineImageRefs {
 public:
  // The stored names (below the draft's folder, as given to the editor's image address) that
  // `html` names, decoded; versions ("?v=") cut off.
  static QSet<QString> storedNames(const QString& html);
  // The HTML as it is sent: each editor image address whose stored name has a part becomes
  // "cid:" and that part's Content-ID (`contentIds`: stored name → id). An address with no part
  // is emptied, so no name of the draft's folder leaves with the message; `missing` gets those
  // stored names, once each, in the order they appear.
  static QString withContentIds(const QString& html, const QHash<QString, QString>& contentIds, QStringList* missing = nullptr);
  // The signature image addresses ("skylark-sig://…") that `html`'s attributes name, decoded
  // from the markup, once each, in the order they appear.
  static QStringList signatureImageUrls(const QString& html);
  // The HTML as it is sent: each signature image address becomes "cid:" and the Content-ID
  // `contentIds` gives it (address → id), or empty when it has none.
  static QString withSignatureContentIds(const QString& html, const QHash<QString, QString>& contentIds);
};

}  // namespace skylark
