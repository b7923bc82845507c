#include "app/logic/ReaderWindowClosing.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/logic/DocumentTypes.h"
#include "model/LightModel.h"

namespace skylark {

QList<quint64> ReaderDocumentsShowing(const WindowService& windows, const QList<std::shared_ptr<LightModel>>& messages) {
  QList<quint64> ids;
  for (const DocumentInfo& d : windows.documents()) {
    if (d.typeId != kDocumentTypeReader || !d.message) continue;
    for (const auto& m : messages) {
      if (m && d.message->isEqualToModel(*m)) {
        ids << d.id;
        break;
      }
    }
  }
  return ids;
}

void CloseReaderWindowsShowing(const std::shared_ptr<WindowService>& windows,
                               const QList<std::shared_ptr<LightModel>>& messages) {
  if (!windows || messages.isEmpty()) return;
  const QList<quint64> ids = ReaderDocumentsShowing(*windows, messages);
  if (ids.isEmpty()) return;
  std::weak_ptr<WindowService> weak = windows;
  QTimer::singleShot(kReaderCloseDelay, QCoreApplication::instance(), [weak, ids] {
    const auto w = weak.lock();
    if (!w) return;
    // Only those still open: the user may have closed one meanwhile.
    for (const DocumentInfo& d : w->documents())
      if (ids.contains(d.id)) w->closeDocument(d.id);
  });
}

}  // namespace skylark
