// A spam filter that scores a whole batch of messages in one call: new mail arrives in batches,
// and a filter that is a program of its own costs one start per call, not per message.
#pragma once

#include <QByteArray>
#include <QList>

namespace skylark {

class SpamBatchScoring {
 public:
  virtual ~SpamBatchScoring() = default;
  // One score per raw text, in order (0 while the filter is off or for a text it could not judge).
  virtual QList<qint64> getScoresForMessages(const QList<QByteArray>& rawMessages) = 0;
};

}  // namespace skylark
