// Which of a draft's inline images its body still shows: the stored names the body's HTML names
// through the editor's image addresses. An image the user deleted stays stored while the editor
// lives (Undo brings it back), and only what the final HTML names goes with the message.
#pragma once

#include <QSet>
#include <QString>

namespace skylark {

class InlineImageRefs {
 public:
  // The stored names (below the draft's folder, as given to the editor's image address) that
  // `html` names, decoded; versions ("?v=") cut off.
  static QSet<QString> storedNames(const QString& html);
};

}  // namespace skylark
