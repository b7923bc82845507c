// Tips over text from mail show it as typed: what Qt's rich-text reading makes of the tip is the
// text itself.
#include <gtest/gtest.h>

#include <QTextDocument>

#include "platform/ui/PlainToolTip.h"

using namespace skylark;

namespace {

QString shown(const QString& tip) {
  QTextDocument doc;
  doc.setHtml(tip);
  return doc.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

}  // namespace

TEST(PlainToolTip, MarkupFromMailIsShownAsTyped) {
  const QString cases[] = {
      QStringLiteral("<b>bold</b> offer"),
      QStringLiteral("<img src=\"file:///etc/passwd\"> look"),
      QStringLiteral("Re: a < b and c > d"),
      QStringLiteral("two  spaces & an ampersand"),
      QStringLiteral("first <i>line</i>\nsecond & line\nthird"),
  };
  for (const QString& text : cases) {
    const QString tip = quill::PlainToolTip(text);
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << "Qt never guesses: " << tip.toStdString();
    EXPECT_FALSE(tip.contains(QLatin1String("<b>")) || tip.contains(QLatin1String("<img"))) << tip.toStdString();
    EXPECT_EQ(shown(tip), text);
  }
  EXPECT_TRUE(quill::PlainToolTip(QString()).isEmpty());
}
