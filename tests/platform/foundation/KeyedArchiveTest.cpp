// Keyed archives: round trips of every value kind, fixtures built by hand in the documented format
// (with libplist), and damaged input that must fail cleanly.
#include "platform/foundation/KeyedArchive.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <QTimeZone>

#include <limits>

using namespace skylark;

namespace {

// A record shaped like the folder map's value: two 64-bit fields, inline.
class Flags : public Archivable {
 public:
  // The members start at 0 while the decoder falls back to 2 for flags, so a test can tell a
  // default that came through decodeInt64 from a member that was never assigned.
  qint64 uid = 0, flags = 0;
  QString archiveClassName() const override { return QStringLiteral("TestUidFlags"); }
  void encodeWithCoder(ArchiveWriter& coder) const override {
    coder.encodeInt64("uid", uid);
    coder.encodeInt64("flags", flags);
  }
  static std::shared_ptr<Flags> initWithCoder(ArchiveReader& coder) {
    auto f = std::make_shared<Flags>();
    // No default is passed here, and WrongTypedFieldsReadAsTheDefault expects 0 when the stored
    // uid is a string. The explicit 2 on the next call is what the fixtures without a usable
    // "flags" value expect to see.
    f->uid = coder.decodeInt64("uid");
    f->flags = coder.decodeInt64("flags", 2);
    return f;
  }
};

// A record with object fields, so a shared value and a nested record can be checked.
class Holder : public Archivable {
 public:
  ArchiveValue first, second;
  QString archiveClassName() const override { return QStringLiteral("TestHolder"); }
  void encodeWithCoder(ArchiveWriter& coder) const override {
    coder.encode("first", first);
    coder.encode("second", second);
  }
  static std::shared_ptr<Holder> initWithCoder(ArchiveReader& coder) {
    auto h = std::make_shared<Holder>();
    // Both fields are decoded separately. When the archive refers to one object from both, the two
    // calls must give the same object, which the folder map test checks through identity().
    h->first = coder.decode("first");
    h->second = coder.decode("second");
    return h;
  }
};

// A record that makes its container fields on the fly, as most model records do: each value is a
// temporary that is gone before the next field is written.
class Temporaries : public Archivable {
 public:
  ArchiveValue list, map, other;  // what a decode found
  static std::shared_ptr<Temporaries> initWithCoder(ArchiveReader& coder) {
    auto t = std::make_shared<Temporaries>();
    t->list = coder.decode("list");
    t->map = coder.decode("map");
    t->other = coder.decode("other");
    return t;
  }
  QString archiveClassName() const override { return QStringLiteral("TestTemporaries"); }
  void encodeWithCoder(ArchiveWriter& coder) const override {
    // Each ArchiveValue dies at the end of its statement, so the next one may be allocated at the
    // same address. A writer that recognises repeated objects by address must keep them alive, or
    // "map" could be written as a reference to "list". The list has two items and "other" has
    // none, so a mix-up between the two arrays shows as well.
    coder.encode("list", ArchiveValue::array({ArchiveValue(QStringLiteral("a")), ArchiveValue(qint64(1))}));
    coder.encode("map", ArchiveValue::dictionary());
    coder.encode("other", ArchiveValue::array());
  }
};

// A record that reads its fields under every form a name can be given in, to check they all
// find the archive's names, whether the archive holds them as ASCII or as UTF-16 text.
class Names : public Archivable {
 public:
  QList<qint64> found;
  QString archiveClassName() const override { return QStringLiteral("TestNames"); }
  // Nothing is written because records of this class are only read, from an object table built by
  // hand in the field name test.
  void encodeWithCoder(ArchiveWriter&) const override {}
  static std::shared_ptr<Names> initWithCoder(ArchiveReader& coder) {
    auto n = std::make_shared<Names>();
    // The order matters, since the test compares this list by position. -1 is not stored under any
    // name in the fixture, so it means "not found". The narrow "größe" is UTF-8 and takes 7 bytes,
    // while the Latin-1 form takes 5; its literal is split before the "e" because "e" is a hex
    // digit and would join the \xdf escape. The last three names must miss: a prefix of a stored
    // name, a stored name plus one letter, and one that shares its first 19 characters with a
    // stored name.
    n->found = {coder.decodeInt64("uid", -1),
                coder.decodeInt64(QStringLiteral("uid"), -1),
                coder.decodeInt64(QLatin1StringView("uid"), -1),
                coder.decodeInt64("a longer name than eight", -1),
                coder.decodeInt64("größe", -1),
                coder.decodeInt64(QStringLiteral("größe"), -1),
                coder.decodeInt64(QLatin1StringView("gr\xf6\xdf" "e"), -1),
                coder.decodeInt64("", -1),
                coder.decodeInt64("gr", -1),
                coder.decodeInt64("uidx", -1),
                coder.decodeInt64("a longer name than nine", -1)};
    return n;
  }
};

class KeyedArchiveTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. Each name must equal what archiveClassName()
  // returns and what the fixtures put in their class records, because an archive names its classes
  // by text. "NoSuchClass" must stay unregistered for the damaged input test.
  static void SetUpTestSuite() {
    ArchiveRegistry::shared().registerClass<Flags>("TestUidFlags");
    ArchiveRegistry::shared().registerClass<Holder>("TestHolder");
    ArchiveRegistry::shared().registerClass<Temporaries>("TestTemporaries");
    ArchiveRegistry::shared().registerClass<Names>("TestNames");
  }
};

// Uses EXPECT and not ASSERT because the function returns a value, and a fatal assertion needs a
// void function. After a failure the caller still gets whatever value was decoded and carries on
// with its own checks.
ArchiveValue roundTrip(const ArchiveValue& v) {
  Error e;
  QByteArray bytes = KeyedArchive::archive(v, &e);
  EXPECT_TRUE(e.ok()) << e.description.toStdString();
  Unarchived u = KeyedArchive::unarchive(bytes);
  EXPECT_TRUE(u.ok()) << u.error.description.toStdString();
  return u.value;
}

// Helpers that build the documented layout with libplist, independent of our writer.
plist_t str(const char* s) { return plist_new_string(s); }
// Makes a reference node, an index into $objects. It is a different plist type from the integer
// made by plist_new_uint, and has nothing to do with the record field called "uid".
plist_t uid(uint64_t v) { return plist_new_uid(v); }
// The chain runs from the class itself up to its base classes and must not be empty, since the
// first entry is read without a check. That entry becomes $classname, and the whole chain, first
// entry included, becomes $classes.
plist_t classRecord(std::initializer_list<const char*> chain) {
  plist_t d = plist_new_dict();
  plist_dict_set_item(d, "$classname", str(*chain.begin()));
  plist_t classes = plist_new_array();
  for (const char* c : chain) plist_array_append_item(classes, str(c));
  plist_dict_set_item(d, "$classes", classes);
  return d;
}
// Takes ownership of objects: the array becomes part of top and is freed with it, so a caller must
// neither use nor free it afterwards. The root index is not compared with the array's size, which
// lets a test ask for a root that does not exist.
QByteArray keyedBytes(plist_t objects, uint64_t root, const char* archiver = "NSKeyedArchiver") {
  plist_t top = plist_new_dict();
  plist_dict_set_item(top, "$archiver", str(archiver));
  plist_dict_set_item(top, "$version", plist_new_uint(100000));
  plist_t t = plist_new_dict();
  plist_dict_set_item(t, "root", uid(root));
  plist_dict_set_item(top, "$top", t);
  plist_dict_set_item(top, "$objects", objects);
  char* bin = nullptr;
  uint32_t len = 0;
  plist_to_bin(top, &bin, &len);
  // QByteArray copies the buffer, so libplist's memory can be released on the next line.
  QByteArray out(bin, len);
  plist_to_bin_free(bin);
  plist_free(top);
  return out;
}

}  // namespace

TEST_F(KeyedArchiveTest, RoundTripsEveryValueKind) {
  using T = ArchiveValue::Type;
  // The 123 ms matter: a writer that kept whole seconds would bring back a different date and fail
  // the comparison.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
  ArchiveDictionary byName{{"a", 1}, {"b", "two"}};
  ArchiveDictionary byNumber{{qint64(12), "inbox"}, {qint64(-3), "placeholder"}};
  struct Case {
    const char* name;
    ArchiveValue value;
    T type;
    bool isMutable;
  } cases[] = {
      {"null", ArchiveValue(), T::Null, false},
      {"true", true, T::Bool, false},
      {"false", false, T::Bool, false},
      {"zero", 0, T::Integer, false},
      {"negative", -1, T::Integer, false},
      {"two bytes", 300, T::Integer, false},
      {"int64 max", std::numeric_limits<qint64>::max(), T::Integer, false},
      {"int64 min", std::numeric_limits<qint64>::min(), T::Integer, false},
      {"double", 1.5, T::Real, false},
      {"double that fits a float", 1.0, T::Real, false},
      {"single precision", 0.1f, T::Float, false},
      {"empty string", QString(), T::String, false},
      {"long ascii", "a string longer than fifteen characters", T::String, false},
      {"unicode", QStringLiteral(u"Grüße ✉ 日本"), T::String, false},
      {"mutable string", ArchiveValue::mutableString("edit me"), T::String, true},
      {"data", QByteArray("\x00\x01\xff", 3), T::Data, false},
      {"mutable data", ArchiveValue::mutableData("xyz"), T::Data, true},
      {"date", when, T::Date, false},
      {"colour", ArchiveColor{0.25, 0.5, 1, 1, 1}, T::Color, false},
      {"device colour with alpha", ArchiveColor{0.1, 0.2, 0.3, 0.4, 2}, T::Color, false},
      {"array", ArchiveValue::array({1, "x", ArchiveValue(), 2.5}), T::Array, false},
      {"mutable array", ArchiveValue::array({}, true), T::Array, true},
      {"set", ArchiveValue::set({1, 2}), T::Set, false},
      {"dictionary", ArchiveValue::dictionary(byName), T::Dictionary, false},
      {"number keys", ArchiveValue::dictionary(byNumber, true), T::Dictionary, true},
      {"nested", ArchiveValue::array({ArchiveValue::dictionary(byName), ArchiveValue::array({when})}), T::Array, false},
  };
  // Type and mutability are compared on their own, so a failure shows which property was lost. For
  // example, 1.0 must come back as Real even though a float could hold it exactly, and 0.1f must
  // stay Float.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveValue back = roundTrip(c.value);
    EXPECT_EQ(back.type(), c.type);
    EXPECT_EQ(back.isMutable(), c.isMutable);
    EXPECT_TRUE(back == c.value);
  }
}

TEST_F(KeyedArchiveTest, FolderMapOfRecordsRoundTripsAndSharesRepeatedObjects) {
  auto inbox = std::make_shared<Flags>();
  inbox->uid = 4711;
  inbox->flags = 6;
  auto archived = std::make_shared<Flags>();
  archived->uid = -42;  // a placeholder uid
  ArchiveDictionary map{{qint64(1), inbox}, {qint64(7), archived}};
  auto holder = std::make_shared<Holder>();
  holder->first = ArchiveValue::dictionary(map, true);
  // Copying the handle does not copy the dictionary, so the archive meets one object through two
  // fields.
  holder->second = holder->first;  // the same dictionary twice

  ArchiveValue back = roundTrip(holder);
  auto h = back.objectAs<Holder>();
  ASSERT_TRUE(h);
  ASSERT_EQ(h->first.type(), ArchiveValue::Type::Dictionary);
  // Equal identities mean the decoder built one dictionary for both references. Two separate
  // dictionaries with equal content would not pass.
  EXPECT_EQ(h->first.identity(), h->second.identity());
  auto f = h->first.entries()->value(qint64(1)).objectAs<Flags>();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->uid, 4711);
  EXPECT_EQ(f->flags, 6);
  EXPECT_EQ(h->first.entries()->value(qint64(7)).objectAs<Flags>()->uid, -42);
}

TEST_F(KeyedArchiveTest, WritesTheDocumentedLayout) {
  auto f = std::make_shared<Flags>();
  f->uid = 5;
  QByteArray bytes = KeyedArchive::archive(ArchiveValue::array({f, 1.0f}, true));
  plist_t top = nullptr;
  plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &top);
  ASSERT_TRUE(top);
  char* s = nullptr;
  // plist_get_string_val hands out a newly allocated copy, so s is freed after each use before it
  // is filled again.
  plist_get_string_val(plist_dict_get_item(top, "$archiver"), &s);
  EXPECT_STREQ(s, "NSKeyedArchiver");
  free(s);
  uint64_t n = 0;
  plist_get_uint_val(plist_dict_get_item(top, "$version"), &n);
  EXPECT_EQ(n, 100000u);
  plist_t objects = plist_dict_get_item(top, "$objects");
  // Slot 0 holds the "$null" marker, so a reference to 0 stands for null. The fixtures built by
  // hand start their tables the same way.
  plist_get_string_val(plist_array_get_item(objects, 0), &s);
  EXPECT_STREQ(s, "$null");
  free(s);
  uint64_t root = 0;
  // From here the test follows references by hand: $top.root gives the index of the array record,
  // its $class gives the index of the class record, and that holds $classname. Comparing fixed
  // indices instead would tie the test to the order in which objects are written.
  plist_get_uid_val(plist_dict_get_item(plist_dict_get_item(top, "$top"), "root"), &root);
  plist_t array = plist_array_get_item(objects, uint32_t(root));
  uint64_t cls = 0;
  plist_get_uid_val(plist_dict_get_item(array, "$class"), &cls);
  plist_get_string_val(plist_dict_get_item(plist_array_get_item(objects, uint32_t(cls)), "$classname"), &s);
  EXPECT_STREQ(s, "NSMutableArray");
  free(s);
  // The record's fields are inline integers, not references.
  uint64_t first = 0;
  plist_get_uid_val(plist_array_get_item(plist_dict_get_item(array, "NS.objects"), 0), &first);
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(plist_array_get_item(objects, uint32_t(first)), "uid")), PLIST_UINT);
  plist_free(top);
  // A single-precision value is a 4-byte real (marker 0x22) and a double an 8-byte one.
  EXPECT_TRUE(bytes.contains(QByteArray("\x22\x3f\x80\x00\x00", 5)));
  // 1.0 has a biased exponent of 127 as a float, giving 3f 80 00 00, and 1023 as a double, giving
  // 3f f0 and six zero bytes. The lengths 5 and 9 are passed explicitly because the patterns
  // contain zero bytes, which would otherwise end them early.
  EXPECT_TRUE(KeyedArchive::archive(1.0).contains(QByteArray("\x23\x3f\xf0\x00\x00\x00\x00\x00\x00", 9)));
}

TEST_F(KeyedArchiveTest, ReadsHandBuiltFixtures) {
  // A folder map {12: TestUidFlags(uid 99, flags missing)}, as a mutable dictionary.
  plist_t objects = plist_new_array();
  // An object's index is its position in the order of these appends, and the trailing numbers
  // record it. Adding or moving an object means updating every uid() that points at or past that
  // place. References may point forward: the dictionary at 1 names its class record at 5.
  plist_array_append_item(objects, str("$null"));
  plist_t dict = plist_new_dict();
  plist_t keys = plist_new_array();
  plist_array_append_item(keys, uid(2));
  plist_t values = plist_new_array();
  plist_array_append_item(values, uid(3));
  plist_dict_set_item(dict, "NS.keys", keys);
  plist_dict_set_item(dict, "NS.objects", values);
  plist_dict_set_item(dict, "$class", uid(5));
  plist_array_append_item(objects, dict);           // 1
  plist_array_append_item(objects, plist_new_uint(12));  // 2
  plist_t rec = plist_new_dict();
  plist_dict_set_item(rec, "uid", plist_new_uint(99));
  plist_dict_set_item(rec, "$class", uid(4));
  plist_array_append_item(objects, rec);            // 3
  plist_array_append_item(objects, classRecord({"TestUidFlags", "NSObject"}));  // 4
  plist_array_append_item(objects, classRecord({"NSMutableDictionary", "NSDictionary", "NSObject"}));  // 5
  Unarchived map = KeyedArchive::unarchive(keyedBytes(objects, 1));
  ASSERT_TRUE(map.ok()) << map.error.description.toStdString();
  EXPECT_TRUE(map.value.isMutable());
  auto f = map.value.entries()->value(qint64(12)).objectAs<Flags>();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->uid, 99);
  EXPECT_EQ(f->flags, 2);  // the decoder's default for a missing key

  // A date, a colour in text form, a white colour and a string under NSString's own record.
  objects = plist_new_array();
  plist_array_append_item(objects, str("$null"));
  plist_t arr = plist_new_dict();
  plist_t items = plist_new_array();
  for (uint64_t i : {2, 4, 6, 7}) plist_array_append_item(items, uid(i));
  plist_dict_set_item(arr, "NS.objects", items);
  plist_dict_set_item(arr, "$class", uid(9));
  plist_array_append_item(objects, arr);  // 1
  plist_t date = plist_new_dict();
  // NS.time counts seconds from the start of 2001 in UTC. 86400.5 is one day and half a second,
  // which gives 2 January 2001, 00:00:00.500.
  plist_dict_set_item(date, "NS.time", plist_new_real(86400.5));
  plist_dict_set_item(date, "$class", uid(3));
  plist_array_append_item(objects, date);                            // 2
  plist_array_append_item(objects, classRecord({"NSDate", "NSObject"}));  // 3
  plist_t colour = plist_new_dict();
  plist_dict_set_item(colour, "NSColorSpace", plist_new_uint(1));
  // The components are text: ten characters plus the terminating zero make 11 bytes. With only
  // three numbers present, the expected alpha is 1.
  plist_dict_set_item(colour, "NSRGB", plist_new_data("0.5 0.25 1\0", 11));
  plist_dict_set_item(colour, "$class", uid(5));
  plist_array_append_item(objects, colour);                             // 4
  plist_array_append_item(objects, classRecord({"NSColor", "NSObject"}));  // 5
  plist_t white = plist_new_dict();
  plist_dict_set_item(white, "NSColorSpace", plist_new_uint(3));
  // Five characters and the zero make 6 bytes. The first number, 0, fills red, green and blue, and
  // the second becomes alpha 0.5. The expected last member is 1 although this record's
  // NSColorSpace is 3.
  plist_dict_set_item(white, "NSWhite", plist_new_data("0 0.5\0", 6));
  plist_dict_set_item(white, "$class", uid(5));
  plist_array_append_item(objects, white);  // 6
  plist_t string = plist_new_dict();
  plist_dict_set_item(string, "NS.string", str("wrapped"));
  plist_dict_set_item(string, "$class", uid(8));
  plist_array_append_item(objects, string);                                          // 7
  plist_array_append_item(objects, classRecord({"NSMutableString", "NSString", "NSObject"}));  // 8
  plist_array_append_item(objects, classRecord({"NSArray", "NSObject"}));              // 9
  Unarchived u = KeyedArchive::unarchive(keyedBytes(objects, 1));
  ASSERT_TRUE(u.ok()) << u.error.description.toStdString();
  // This is a reference into u.value, so u has to outlive it.
  const QList<ArchiveValue>& list = *u.value.items();
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(list[0].toDateTime(), QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
  EXPECT_EQ(list[1].toColor(), (ArchiveColor{0.5, 0.25, 1, 1, 1}));
  EXPECT_EQ(list[2].toColor(), (ArchiveColor{0, 0, 0, 0.5, 1}));
  EXPECT_EQ(list[3].toString(), "wrapped");
  EXPECT_TRUE(list[3].isMutable());
}

TEST_F(KeyedArchiveTest, WrongTypedFieldsReadAsTheDefault) {
  plist_t objects = plist_new_array();
  plist_array_append_item(objects, str("$null"));
  plist_t rec = plist_new_dict();
  plist_dict_set_item(rec, "uid", str("not a number"));
  // 1e300 is far beyond the int64 range of about 9.2e18, and converting it in C++ would be
  // undefined. The decoder must treat the field as missing and give 2, while the archive as a
  // whole still reads without an error.
  plist_dict_set_item(rec, "flags", plist_new_real(1e300));
  plist_dict_set_item(rec, "$class", uid(2));
  plist_array_append_item(objects, rec);
  plist_array_append_item(objects, classRecord({"TestUidFlags", "NSObject"}));
  Unarchived u = KeyedArchive::unarchive(keyedBytes(objects, 1));
  ASSERT_TRUE(u.ok());
  auto f = u.value.objectAs<Flags>();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->uid, 0);
  EXPECT_EQ(f->flags, 2);
}

TEST_F(KeyedArchiveTest, DamagedInputFailsWithAnError) {
  // The table always has three slots: 0 is "$null", 1 the array and 2 its class record. A
  // reference to 1 therefore makes the array contain itself, 2 points at a class record where a
  // value belongs, and 1000 is past the end.
  auto arrayOf = [](std::initializer_list<uint64_t> refs, const char* cls = "NSArray") {
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, str("$null"));
    plist_t arr = plist_new_dict();
    plist_t items = plist_new_array();
    for (uint64_t r : refs) plist_array_append_item(items, uid(r));
    plist_dict_set_item(arr, "NS.objects", items);
    plist_dict_set_item(arr, "$class", uid(2));
    plist_array_append_item(objects, arr);
    plist_array_append_item(objects, classRecord({cls, "NSObject"}));
    return objects;
  };
  plist_t badKeys = plist_new_array();
  plist_array_append_item(badKeys, str("$null"));
  plist_t d = plist_new_dict();
  plist_dict_set_item(d, "NS.keys", str("oops"));
  plist_dict_set_item(d, "NS.objects", plist_new_array());
  plist_dict_set_item(d, "$class", uid(2));
  plist_array_append_item(badKeys, d);
  plist_array_append_item(badKeys, classRecord({"NSDictionary", "NSObject"}));

  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"header only", QByteArray("bplist00")},
      {"not a plist", QByteArray(64, 'x')},
      {"other archiver", keyedBytes(arrayOf({}), 1, "NSArchiver")},
      {"uid out of range", keyedBytes(arrayOf({1000}), 1)},
      {"root out of range", keyedBytes(arrayOf({}), 77)},
      {"cycle", keyedBytes(arrayOf({1}), 1)},
      {"unknown class", keyedBytes(arrayOf({}, "NoSuchClass"), 1)},
      {"keys not an array", keyedBytes(badKeys, 1)},
      {"class record as object", keyedBytes(arrayOf({2}), 1)},
  };
  // A failure must be complete: an error with a description and a null value, with no partly
  // decoded result left for the caller.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unarchived u = KeyedArchive::unarchive(c.bytes);
    EXPECT_FALSE(u.ok());
    EXPECT_FALSE(u.error.description.isEmpty());
    EXPECT_TRUE(u.value.isNull());
  }
}

TEST_F(KeyedArchiveTest, EveryTruncationOfAnArchiveFails) {
  auto f = std::make_shared<Flags>();
  f->uid = 123456;
  QByteArray bytes = KeyedArchive::archive(ArchiveValue::dictionary({{qint64(3), f}, {"date", QDateTime::currentDateTimeUtc()}}));
  // Shows that the whole archive decodes, so the failures below come from the cut alone. A binary
  // plist is read from the trailer in its last 32 bytes, so every shorter length loses part of it.
  ASSERT_TRUE(KeyedArchive::unarchive(bytes).ok());
  for (qsizetype n = 0; n < bytes.size(); ++n) EXPECT_FALSE(KeyedArchive::unarchive(bytes.left(n)).ok()) << n;
}

TEST_F(KeyedArchiveTest, DeepNestingFailsOnBothSides) {
  ArchiveValue v = 1;
  // Each pass wraps the previous value in a new array, leaving the integer 1 under 2000 levels.
  for (int i = 0; i < 2000; ++i) v = ArchiveValue::array({v});
  Error e;
  EXPECT_TRUE(KeyedArchive::archive(v, &e).isEmpty());
  EXPECT_FALSE(e.ok());

  // The same chain written by hand: each array refers to the next.
  plist_t objects = plist_new_array();
  plist_array_append_item(objects, str("$null"));
  plist_array_append_item(objects, classRecord({"NSArray", "NSObject"}));  // 1
  for (uint64_t i = 2; i < 2000; ++i) {
    plist_t arr = plist_new_dict();
    plist_t items = plist_new_array();
    // Arrays fill slots 2 to 1999. Slot 1998 refers to 1999, and 1999 refers to 0, the null
    // object. Every reference is valid and there is no cycle, so depth is the only reason left for
    // the read to fail.
    plist_array_append_item(items, uid(i + 1 < 2000 ? i + 1 : 0));
    plist_dict_set_item(arr, "NS.objects", items);
    plist_dict_set_item(arr, "$class", uid(1));
    plist_array_append_item(objects, arr);
  }
  EXPECT_FALSE(KeyedArchive::unarchive(keyedBytes(objects, 2)).ok());
}

TEST_F(KeyedArchiveTest, ArchivingAValueThatContainsItselfFails) {
  ArchiveValue list = ArchiveValue::array({}, true);
  // The appended handle shares its storage with list, so the array now holds itself and a writer
  // without a check would never finish.
  list.items()->append(list);
  Error e;
  // The checks are EXPECT, not ASSERT, so that a failure does not leave the test before the cycle
  // is broken below.
  EXPECT_TRUE(KeyedArchive::archive(list, &e).isEmpty());
  EXPECT_FALSE(e.ok());
  list.items()->clear();  // break the cycle so the list is freed
}

TEST_F(KeyedArchiveTest, TemporaryFieldValuesAreNeverMistakenForEachOther) {
  Error e;
  const QByteArray bytes = KeyedArchive::archive(ArchiveValue(std::make_shared<Temporaries>()), &e);
  ASSERT_TRUE(e.ok()) << e.description.toStdString();
  Unarchived u = KeyedArchive::unarchive(bytes);
  ASSERT_TRUE(u.ok()) << u.error.description.toStdString();
  auto back = u.value.objectAs<Temporaries>();
  ASSERT_TRUE(back);
  // Each field is its own value: the map a dictionary, the other an empty array, never the list
  // written just before them.
  EXPECT_EQ(back->list.type(), ArchiveValue::Type::Array);
  EXPECT_EQ(back->map.type(), ArchiveValue::Type::Dictionary);
  // Asserted, unlike the two checks above, because the next line dereferences items().
  ASSERT_EQ(back->other.type(), ArchiveValue::Type::Array);
  EXPECT_TRUE(back->other.items()->isEmpty());
}

TEST_F(KeyedArchiveTest, FieldNamesAreFoundInEveryFormTheyAreAskedIn) {
  plist_t objects = plist_new_array();
  plist_array_append_item(objects, str("$null"));
  plist_t rec = plist_new_dict();
  plist_dict_set_item(rec, "uid", plist_new_uint(1));
  plist_dict_set_item(rec, "a longer name than eight", plist_new_uint(2));
  plist_dict_set_item(rec, "größe", plist_new_uint(3));  // written as UTF-16 text
  plist_dict_set_item(rec, "", plist_new_uint(4));
  plist_dict_set_item(rec, "$class", uid(2));
  plist_array_append_item(objects, rec);
  plist_array_append_item(objects, classRecord({"TestNames", "NSObject"}));
  Unarchived u = KeyedArchive::unarchive(keyedBytes(objects, 1));
  ASSERT_TRUE(u.ok()) << u.error.description.toStdString();
  auto n = u.value.objectAs<Names>();
  ASSERT_TRUE(n);
  // In order: three forms of "uid" give 1, the long name 2, three forms of "größe" 3, and the
  // empty name its stored 4, so an empty name counts as a real key. The three near misses give -1.
  EXPECT_EQ(n->found, (QList<qint64>{1, 1, 1, 2, 3, 3, 3, 4, -1, -1, -1}));
}
