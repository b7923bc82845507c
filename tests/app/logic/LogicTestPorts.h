// The recording window service of the shared fakes, keeping also each document's payload and the
// documents raised, for the composer, reader and link tests.
#pragma once

#include "support/FakeControllerPorts.h"

namespace skylark::logictest {

class Windows : public testing::FakeWindowService {
 public:
  QList<DocumentPayload> payloads;

  Error openDocument(const QString& typeId, const DocumentPayload& payload, quint64* id) override {
    const Error made = FakeWindowService::openDocument(typeId, payload, id);
    if (made.ok()) payloads.append(payload);
    return made;
  }
  QList<quint64> raised() const {
    QList<quint64> out;
    for (const QString& line : log->lines()) {
      if (line.startsWith(QLatin1String("raise "))) out.append(line.mid(6).toULongLong());
    }
    return out;
  }
};

using Answers = testing::FakeDialogs;

}  // namespace skylark::logictest
