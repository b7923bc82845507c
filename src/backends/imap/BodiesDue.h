// Messages whose bodies a batch still has to fetch, with the Message-IDs they were stored under
// where the batch knows them: the body fetch checks each body against that id, and reading the
// ids back from the store costs about as much as fetching a few hundred bodies. The rows the
// batch inserted hold nothing but the row yet (no part lists an earlier download left to reuse).
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <utility>

#include "model/ModelServices.h"

namespace skylark {

// New mail's texts as the body fetch read them, by row id, for the spam filter's judgement once
// the batch's bodies are stored (they are kept nowhere else: a fetched body is stored parsed).
struct SpamTexts {
  // A text is judged by its start: a longer one is kept cut.
  static constexpr qsizetype kLongest = 1 << 20;
  std::mutex mutex;
  QHash<qint64, QByteArray> byRow;  // under mutex
};

struct BodiesDue {
  BodiesDue() = default;
  // Records alone: their ids are read from their details or the store.
  BodiesDue(QList<LightModelPtr> r) : records(std::move(r)) {}  // NOLINT(google-explicit-constructor)

  QList<LightModelPtr> records;
  QHash<qint64, QString> storedIds;  // row id -> the Message-ID stored with it
  QSet<qint64> inserted;             // row ids the batch has just inserted
  // New mail to be judged by the spam filter, and where its texts go as they are read.
  QSet<qint64> judge;
  std::shared_ptr<SpamTexts> texts;

  bool isEmpty() const { return records.isEmpty(); }
  void append(BodiesDue more) {
    records += std::move(more.records);
    storedIds.insert(std::move(more.storedIds));
    inserted.unite(more.inserted);
    judge.unite(more.judge);
    if (!texts) texts = std::move(more.texts);
    else if (more.texts && more.texts != texts) {
      std::scoped_lock both(texts->mutex, more.texts->mutex);
      texts->byRow.insert(std::move(more.texts->byRow));
    }
  }
};

}  // namespace skylark
