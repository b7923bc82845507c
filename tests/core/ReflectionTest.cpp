// Field tables, filled dictionaries, descriptions and the masking of secrets in them.
#include <gtest/gtest.h>

#include "core/Description.h"
#include "core/QuillObject.h"
#include "core/Reflection.h"

namespace skylark {
namespace {

class RecordA : public Reflectable {
 public:
  static const ClassInfo& staticClassInfo() {
    // The function-local static is built on the first call and keeps one address for the whole
    // run, so class identity can be checked by comparing pointers.
    static const ClassInfo info(QStringLiteral("RecordA"), nullptr, {fields::field("keyx", &RecordA::keyx)},
                                [] { return std::make_shared<RecordA>(); });
    return info;
  }
  const ClassInfo& classInfo() const override { return staticClassInfo(); }
  QString keyx;
};

class RecordB : public RecordA {
 public:
  static const ClassInfo& staticClassInfo() {
    // Passing the base's info as an argument builds RecordA's table before this one. The name keyx
    // is bound to shadowKey here, so that the same field name exists at two levels with separate
    // values.
    static const ClassInfo info(QStringLiteral("RecordB"), &RecordA::staticClassInfo(),
                                {fields::field("name", &RecordB::name), fields::field("count", &RecordB::count),
                                 fields::field("title", &RecordB::title), fields::field("flag", &RecordB::flag),
                                 fields::field("any", &RecordB::any), fields::field("uno", &RecordB::uno),
                                 fields::field("keyx", &RecordB::shadowKey), fields::field("sPswd", &RecordB::sPswd),
                                 fields::field("threadid", &RecordB::threadid)},
                                [] { return std::make_shared<RecordB>(); });
    return info;
  }
  const ClassInfo& classInfo() const override { return staticClassInfo(); }
  QString name, title, shadowKey, sPswd;
  qint64 count = 0;
  bool flag = false;
  QVariant any;
  // Unset is distinct from 0 here, unlike count, which always holds a number.
  std::optional<qint64> uno;
  qint64 threadid = 0;
};

// A class that declares nothing of its own.
class RecordC : public RecordA {
 public:
  static const ClassInfo& staticClassInfo() {
    // No fields and no factory are given, so what a description shows of this class comes from
    // RecordA.
    static const ClassInfo info(QStringLiteral("RecordC"), &RecordA::staticClassInfo(), {});
    return info;
  }
  const ClassInfo& classInfo() const override { return staticClassInfo(); }
};

QStringList names(const std::vector<const FieldInfo*>& list) {
  QStringList out;
  for (const FieldInfo* f : list) out << f->name;
  return out;
}

TEST(ReflectionTest, OwnFieldsComeFirstThenTheBases) {
  // The list keeps duplicates: nine own fields in declaration order, then RecordA's keyx as the
  // tenth.
  EXPECT_EQ(names(rt_propertiesWithSuperClass(RecordB::staticClassInfo())),
            QStringList({"name", "count", "title", "flag", "any", "uno", "keyx", "sPswd", "threadid", "keyx"}));
  // Addresses are compared, so the registry has to hand out the very same ClassInfo and not an
  // equal copy.
  EXPECT_EQ(ClassRegistry::shared().classNamed("RecordB"), &RecordB::staticClassInfo());
  EXPECT_TRUE(RecordB::staticClassInfo().isKindOf(RecordA::staticClassInfo()));
  EXPECT_FALSE(RecordA::staticClassInfo().isKindOf(RecordB::staticClassInfo()));
  auto made = ClassRegistry::shared().classNamed("RecordB")->create();
  ASSERT_TRUE(made);
  EXPECT_EQ(&made->classInfo(), &RecordB::staticClassInfo());
}

TEST(ReflectionTest, FilledDictionaries) {
  RecordA a;
  a.keyx = "k";
  EXPECT_EQ(rt_propertiesFilledWithSuperClass(a), QVariantMap({{"keyx", "k"}}));

  RecordB b;
  b.shadowKey = "derived";
  b.keyx = "base";
  const QVariantMap filled = rt_propertiesFilledWithSuperClass(b);
  EXPECT_EQ(filled.value("keyx"), "derived") << "the first occurrence decides";
  // Zero and false count as values and stay in. The null string, the invalid QVariant and the
  // unset optional are left out.
  EXPECT_EQ(filled.value("count"), 0);
  EXPECT_EQ(filled.value("flag"), false);
  EXPECT_FALSE(filled.contains("name"));
  EXPECT_FALSE(filled.contains("any"));
  EXPECT_FALSE(filled.contains("uno"));

  const QVariantMap withNull = rt_propertiesFilledNullWithSuperClass(b);
  // Ten listed fields make nine entries because the two keyx fields share one key. Fields without
  // a value now appear, holding the null placeholder.
  EXPECT_EQ(withNull.size(), 9);
  EXPECT_TRUE(quill::isNullPlaceholder(withNull.value("name")));
  EXPECT_TRUE(quill::isNullPlaceholder(withNull.value("uno")));
}

TEST(ReflectionTest, BaseValuesOnlyForValueTypes) {
  // This works from the class alone, without a record. The optional number gets 0 and strings get
  // an empty text that is not null, while the plain number, the plain flag and the QVariant get no
  // entry.
  const QVariantMap base = rt_propertiesFilledWithBaseValuesSuperClass(RecordB::staticClassInfo());
  EXPECT_EQ(base.value("uno"), 0);
  EXPECT_EQ(base.value("title"), QString(""));
  EXPECT_FALSE(base.value("title").toString().isNull());
  EXPECT_FALSE(base.contains("flag"));
  EXPECT_FALSE(base.contains("any"));
  EXPECT_FALSE(base.contains("count"));
}

TEST(ReflectionTest, SettersRefuseValuesOfAnotherKind) {
  RecordB b;
  const struct { const char* field; QVariant value; bool ok; } cases[] = {
      {"name", QString("n"), true},   {"name", 5, false},          {"count", qint64(9), true},
      {"count", QString("9"), false}, {"flag", true, true},        {"uno", 3.5, true},
      {"uno", QVariant(), true},      {"missing", 1, false},       {"any", QVariantList{1}, true},
  };
  // The cases run in order on one record, so later ones act on what earlier ones left: uno takes
  // 3.5 and is then cleared by the invalid QVariant, and name keeps "n" after the number 5 is
  // refused.
  for (const auto& c : cases) EXPECT_EQ(b.setValueForKey(c.field, c.value), c.ok) << c.field;
  EXPECT_EQ(b.name, "n");
  EXPECT_EQ(b.count, 9);
  EXPECT_FALSE(b.uno.has_value());
}

TEST(ReflectionTest, AutoDescribeAndTypes) {
  RecordC c;
  c.keyx = "k";
  // A line break comes ahead of the field, so the text starts with one.
  EXPECT_EQ(autoDescribe(c), "\nkeyx=k");
  const auto types = PropertyUtil::classPropsFor(&RecordB::staticClassInfo());
  ASSERT_TRUE(types);
  EXPECT_EQ(types->value("name"), "QString");
  EXPECT_EQ(types->value("count"), "q");
  EXPECT_EQ(types->value("any"), "id");
  EXPECT_FALSE(types->contains("keyx") && types->size() < 9);
  EXPECT_FALSE(PropertyUtil::classPropsFor(nullptr));
}

TEST(ReflectionTest, DescriptionsNeverShowSecrets) {
  RecordB b;
  b.name = "Work";
  b.sPswd = "hunter2";
  // The token sits inside a dictionary held by a field, so masking by field name alone would miss
  // it; the keys of nested maps have to be checked too.
  b.any = QVariantMap{{"oAuthAccessToken", "ya29.abc"}, {"hasoAuthToken", true}, {"host", "smtp.example.org"}};
  const QString full = quill::fulldescription(b);
  const QString lines = autoDescribe(b);
  for (const QString& text : {full, lines}) {
    // Ordinary values must survive, otherwise a description that hid everything would pass as
    // well.
    EXPECT_TRUE(text.contains("Work")) << text.toStdString();
    EXPECT_TRUE(text.contains("smtp.example.org"));
    EXPECT_FALSE(text.contains("hunter2")) << text.toStdString();
    EXPECT_FALSE(text.contains("ya29")) << text.toStdString();
    EXPECT_TRUE(text.contains(quill::kMaskedSecret));
  }
  EXPECT_TRUE(full.contains("hasoAuthToken = 1")) << "a yes/no flag says nothing secret";
}

TEST(ReflectionTest, SecretKeys) {
  // Matching ignores case and finds secret words within longer names, as in clientSecret, but
  // "pass" counts only as a word of its own: "passage" is not masked.
  const struct { const char* key; bool secret; } cases[] = {
      {"password", true}, {"rPswd", true},    {"sPswd", true},     {"oAuthAccessToken", true},
      {"refresh_token", true}, {"clientSecret", true}, {"pass", true}, {"keyx", false},
      {"host", false},    {"passage", false}, {"mail", false},     {"sUser", false},
  };
  for (const auto& c : cases) EXPECT_EQ(quill::isSecretKey(c.key), c.secret) << c.key;
}

TEST(ReflectionTest, GroupRecordsByField) {
  QList<std::shared_ptr<RecordB>> list;
  for (qint64 t : {4, 4, 9, 4}) {
    auto r = std::make_shared<RecordB>();
    r->threadid = t;
    list << r;
  }
  // The list is now 4, 4, null, 9, 4. Grouping joins neighbours only, so the last 4 starts a new
  // group instead of joining the first two, and the null entry splits off as a group of one: sizes
  // 2, 1, 1, 1.
  list.insert(2, nullptr);
  const auto groups = quill::groupByKeyPath(list, QStringLiteral("threadid"));
  QList<int> sizes;
  for (const auto& g : groups) sizes << int(g.size());
  EXPECT_EQ(sizes, QList<int>({2, 1, 1, 1}));
}

}  // namespace
}  // namespace skylark
