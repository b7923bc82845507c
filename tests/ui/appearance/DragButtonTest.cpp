// The file drop button: what a drop delivers and whether it is accepted.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

#include "ui/appearance/DragButton.h"

namespace skylark {
namespace {

TEST(DragButton, DeliversTheLocalFilesOfADrop) {
  struct Case {
    const char* name;
    QList<QUrl> urls;
    QString text;
    QStringList paths;
    bool delegate;
    bool accepted;
  } cases[] = {
      {"two files", {QUrl::fromLocalFile("/tmp/a.pdf"), QUrl::fromLocalFile("/tmp/b c.png")}, {},
       {"/tmp/a.pdf", "/tmp/b c.png"}, true, true},
      {"files and a web link", {QUrl::fromLocalFile("/tmp/a.pdf"), QUrl("https://example.org/x")}, {},
       {"/tmp/a.pdf"}, true, true},
      {"a web link only", {QUrl("https://example.org/x")}, {}, {}, true, false},
      {"text only", {}, "hello", {}, true, false},
      {"no delegate", {QUrl::fromLocalFile("/tmp/a.pdf")}, {}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMimeData data;
    if (!c.urls.isEmpty()) data.setUrls(c.urls);
    if (!c.text.isEmpty()) data.setText(c.text);
    DragButton b(QRectF(0, 0, 30, 30));
    QStringList got;
    if (c.delegate) b.AssignDelegate([&](const QStringList& p) { got = p; });
    EXPECT_EQ(b.performDrop(data), c.accepted);
    EXPECT_EQ(got, c.paths);
    EXPECT_EQ(DragButton::offersFiles(data), !c.urls.isEmpty());
  }
}

}  // namespace
}  // namespace skylark
