// The mail framework is a platform layer: it stands on the foundation alone, so nothing in it
// may include a layer above it (core, model, store, ...).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

TEST(MailLayer, IncludesOnlyThePlatform) {
  const QString root = QStringLiteral(SKYLARK_TESTS_DIR "/../src/platform/mail");
  ASSERT_TRUE(QDir(root).exists()) << root.toStdString();
  const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"/]+)/"), QRegularExpression::MultilineOption);
  int files = 0;
  for (QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files); it.hasNext();) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ++files;
    const QString text = QString::fromUtf8(f.readAll());
    for (auto m = include.globalMatch(text); m.hasNext();) {
      const QString top = m.next().captured(1);
      EXPECT_EQ(top, QStringLiteral("platform")) << f.fileName().toStdString() << " includes " << top.toStdString();
    }
  }
  EXPECT_GT(files, 10);
}

}  // namespace
