// Link text over a rich-text QLabel that opens nothing by itself.
#include "platform/ui/KLinkText.h"

#include <QUrl>

namespace skylark {

bool KLinkText::isAllowedLink(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
         !url.host().isEmpty();
}

KLinkText::KLinkText(const QString& text, const QString& link, QWidget* parent) : QLabel(parent) {
  QFont f = font();
  f.setPointSizeF(11);
  setFont(f);
  // With this off, QLabel emits linkActivated instead of opening the target.
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  if (isAllowedLink(link)) {
    link_ = link;
    setTextFormat(Qt::RichText);
    // Both values go into one arg call: chained calls would take a "%20" inside the link for a
    // place marker.
    setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), text.toHtmlEscaped()));
    setCursor(Qt::PointingHandCursor);
  } else {
    // Plain text, so markup in a text without a valid link is shown literally.
    setTextFormat(Qt::PlainText);
    setText(text);
  }
  QObject::connect(this, &QLabel::linkActivated, this, [this](const QString& target) {
    if (click_ && target == link_) click_(target);
  });
}

}  // namespace skylark
