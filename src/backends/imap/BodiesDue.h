// Messages whose bodies a batch still has to fetch, with the Message-IDs they were stored under
// where the batch knows them: the body fetch checks each body against that id, and reading the
// ids back from the store costs about as much as fetching a few hundred bodies. The rows the
// batch inserted hold nothing but the row yet (no part lists an earlier download left to reuse).
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

#include "model/ModelServices.h"

namespace skylark {

struct BodiesDue {
  BodiesDue() = default;
  // Records alone: their ids are read from their details or the store.
  BodiesDue(QList<LightModelPtr> r) : records(std::move(r)) {}  // NOLINT(google-explicit-constructor)

  QList<LightModelPtr> records;
  QHash<qint64, QString> storedIds;  // row id -> the Message-ID stored with it
  QSet<qint64> inserted;             // row ids the batch has just inserted

  bool isEmpty() const { return records.isEmpty(); }
  void append(BodiesDue more) {
    records += std::move(more.records);
    storedIds.insert(std::move(more.storedIds));
    inserted.unite(more.inserted);
  }
};

}  // namespace skylark
