// What the links to outside services share: a sign-in's or sign-out's answer on the answers'
// queue (after the link's change notice when it worked), an address below an API's, the first
// words of a server's answer as a user may read them, and a failed upload's report.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "services/cloud/CloudReport.h"

namespace skylark::cloud {

inline void answerOn(const std::shared_ptr<DispatchQueue>& answers, const std::function<void()>& linkChanged,
                     std::function<void(Error)> done, Error error) {
  if (!answers) return;
  std::function<void()> changed = error.ok() ? linkChanged : nullptr;
  answers->async([done = std::move(done), error = std::move(error), changed = std::move(changed)] {
    if (changed) changed();
    if (done) done(error);
  });
}

inline QUrl urlBelow(const QUrl& base, const QString& path) {
  QString text = base.toString(QUrl::FullyEncoded);
  if (!text.endsWith(u'/')) text += u'/';
  return QUrl(text + path);
}

inline QString answerExcerpt(const QByteArray& body) { return QString::fromUtf8(body.left(200)).simplified(); }

inline CloudReport failedReport(const QString& why) {
  CloudReport r;
  r.kind = CloudReport::Kind::Failed;
  r.error = why;
  return r;
}

}  // namespace skylark::cloud
