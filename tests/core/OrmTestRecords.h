// Record classes for the persistence tests: the test record with one field of each stored kind, a
// class derived from it, and a record that can hold a value no stored form takes.
#pragma once

#include "core/SLOrm.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVariant>

#include <optional>

namespace skylark::testing {

class SLOrmTest : public SLOrm {
 public:
  static const ClassInfo& staticClassInfo() {
    static const ClassInfo info(QStringLiteral("SLOrmTest"), &SLOrm::staticClassInfo(),
                                {fields::field("uno", &SLOrmTest::uno), fields::field("str", &SLOrmTest::str),
                                 fields::field("arr", &SLOrmTest::arr), fields::field("dict", &SLOrmTest::dict),
                                 fields::field("date", &SLOrmTest::date), fields::field("flag", &SLOrmTest::flag),
                                 fields::field("ratio", &SLOrmTest::ratio), fields::field("blob", &SLOrmTest::blob)},
                                [] { return std::make_shared<SLOrmTest>(); });
    return info;
  }
  const ClassInfo& classInfo() const override { return staticClassInfo(); }

  std::optional<qint64> uno;
  QString str;
  QVariantList arr;
  QVariantMap dict;
  QDateTime date;
  bool flag = false;
  double ratio = 0;
  QByteArray blob;
};

class SLOrmTestChild : public SLOrmTest {
 public:
  static const ClassInfo& staticClassInfo() {
    static const ClassInfo info(QStringLiteral("SLOrmTestChild"), &SLOrmTest::staticClassInfo(),
                                {fields::field("name", &SLOrmTestChild::name), fields::field("oAuthToken", &SLOrmTestChild::oAuthToken)},
                                [] { return std::make_shared<SLOrmTestChild>(); });
    return info;
  }
  const ClassInfo& classInfo() const override { return staticClassInfo(); }

  QString name;
  QString oAuthToken;
};

// Its untyped field can hold a value that no property list (and so no stored form) can take.
class SLOrmLoose : public SLOrm {
 public:
  static const ClassInfo& staticClassInfo() {
    static const ClassInfo info(QStringLiteral("SLOrmLoose"), &SLOrm::staticClassInfo(),
                                {fields::field("any", &SLOrmLoose::any)}, [] { return std::make_shared<SLOrmLoose>(); });
    return info;
  }
  const ClassInfo& classInfo() const override { return staticClassInfo(); }

  QVariant any;
};

// A class with a field table that is no record class.
class NotARecord : public Reflectable {
 public:
  static const ClassInfo& staticClassInfo() {
    static const ClassInfo info(QStringLiteral("NotARecord"), nullptr, {fields::field("keyx", &NotARecord::keyx)},
                                [] { return std::make_shared<NotARecord>(); });
    return info;
  }
  const ClassInfo& classInfo() const override { return staticClassInfo(); }
  QString keyx;
};

// Class tables register when first used: names read back from storage need them registered.
inline void registerTestRecords() {
  SLOrmTest::staticClassInfo();
  SLOrmTestChild::staticClassInfo();
  SLOrmLoose::staticClassInfo();
  NotARecord::staticClassInfo();
  SLOrm::registerArchiveClass(SLOrmTest::staticClassInfo());
  SLOrm::registerArchiveClass(SLOrmTestChild::staticClassInfo());
}

// A record with a value in every field, dates to the second (the XML form keeps seconds).
inline std::shared_ptr<SLOrmTest> fullRecord(const QString& key) {
  auto r = SLOrm::ormWithKey<SLOrmTest>(key);
  r->uno = 42;
  r->str = QStringLiteral("text ü \"quoted\" ; DROP TABLE x; --");
  r->arr = {1, QStringLiteral("two"), QVariantMap{{"three", 3}}};
  r->dict = {{"k", QStringLiteral("v")}, {"n", 5}};
  r->date = QDateTime::fromSecsSinceEpoch(1425722400, QTimeZone::utc());
  r->flag = true;
  r->ratio = 2.5;
  r->blob = QByteArray("\x00\x01\xff", 3);
  return r;
}

}  // namespace skylark::testing
