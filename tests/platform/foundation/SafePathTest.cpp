// The safe path helper against hostile names: separators, traversal, NUL and control
// characters, over-long names cut on character boundaries, and joins that must stay inside.
#include "platform/foundation/SafePath.h"

#include <gtest/gtest.h>

namespace skylark {
namespace {

QString repeat(const QString& s, int n) { return s.repeated(n); }

TEST(SafePath, HostileNamesBecomeOneComponent) {
  struct Case {
    QString in, out;
  };
  const std::vector<Case> cases = {
      {"../x", ".._x"},
      {"/abs", "_abs"},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {QString::fromUtf8("a\0b", 3), "a_b"},
      {".", "_"},
      {"..", "__"},
      {"", "_"},
      {"/", "_"},
      {"...", "..."},
      {"tab\there\nnew", "tab_here_new"},
      {QString(QChar(0x7F)) + QChar(0x85), "__"},
      {"<ab/cd@host.example>", "<ab_cd@host.example>"},
      {"alice@example.com", "alice@example.com"},
      {QString(QChar(0xD800)) + "x", "_x"},  // an unpaired surrogate
      {QString::fromUtf8("Réunion 🎉.pdf"), QString::fromUtf8("Réunion 🎉.pdf")},
  };
  for (const Case& c : cases) EXPECT_EQ(SafePathComponent(c.in), c.out) << c.in.toStdString();
}

TEST(SafePath, LongNamesAreCutByUtf8BytesOnCharacterBoundaries) {
  struct Case {
    QString in;
    int expectedBytes;
    QString expectedEnd;
  };
  const std::vector<Case> cases = {
      {repeat("a", 300), 255, "a"},
      {repeat("a", 300) + ".pdf", 255, "a.pdf"},  // a short extension survives
      {repeat(QString::fromUtf8("é"), 200), 254, QString::fromUtf8("é")},  // 2-byte chars: 127 fit
      {repeat(QString::fromUtf8("€"), 100), 255, QString::fromUtf8("€")},  // 3-byte chars: 85 fit
      {repeat(QString::fromUtf8("🎉"), 70), 252, QString::fromUtf8("🎉")},  // 4-byte chars: 63 fit
      {"x." + repeat("e", 300), 255, "e"},  // an over-long "extension" is cut like the rest
      {repeat("a", 255), 255, "a"},
  };
  for (const Case& c : cases) {
    const QString out = SafePathComponent(c.in);
    const QByteArray utf8 = out.toUtf8();
    EXPECT_EQ(utf8.size(), c.expectedBytes) << c.in.left(8).toStdString();
    EXPECT_EQ(QString::fromUtf8(utf8), out);  // no character split
    EXPECT_TRUE(out.endsWith(c.expectedEnd));
    EXPECT_TRUE(c.in.startsWith(out.left(out.size() - c.expectedEnd.size()).left(10)));
  }
  EXPECT_EQ(SafePathComponent(repeat("a", 50), 10), repeat("a", 10));
  EXPECT_EQ(SafePathComponent("..x", 2), "__");  // cut to "..": still refused
}

TEST(SafePath, ChildPathStaysInsideTheBase) {
  const QString base = "/data/Skylark/acct";
  struct Case {
    QString name, out;
  };
  const std::vector<Case> cases = {
      {"../../etc/passwd", base + "/.._.._etc_passwd"},
      {"/etc/passwd", base + "/_etc_passwd"},  // an absolute name never replaces the base
      {"..", base + "/__"},
      {"", base + "/_"},
      {"INBOX", base + "/INBOX"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeChildPath(base, c.name), c.out) << c.name.toStdString();
  EXPECT_EQ(SafeChildPath(base + "/", "x"), base + "/x");
  EXPECT_EQ(SafeChildPath({}, "x"), QString());
}

TEST(SafePath, LiesUnder) {
  struct Case {
    QString path, base;
    bool under;
  };
  const std::vector<Case> cases = {
      {"/a/b/c", "/a/b", true},   {"/a/b", "/a/b", false},     {"/a/bc/d", "/a/b", false},
      {"/a/b/../c", "/a/b", false}, {"/a/b/./c", "/a/b/", true}, {"/x", "/", true},
      {"", "/a", false},          {"/a/b/c", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathLiesUnder(c.path, c.base), c.under) << c.path.toStdString() << " in " << c.base.toStdString();
}

}  // namespace
}  // namespace skylark
