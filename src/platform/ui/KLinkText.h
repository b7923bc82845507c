// A line of text that is one link: the text is escaped, only http and https targets are taken,
// and a click goes to a callback (which may open the page, or do something of the program's).
#pragma once

#include <QLabel>

#include <functional>

namespace skylark {

class KLinkText : public QLabel {
 public:
  using Click = std::function<void(const QString& link)>;

  KLinkText(const QString& text, const QString& link, QWidget* parent = nullptr);

  QString linkTarget() const { return link_; }
  void setClickHandler(Click click) { click_ = std::move(click); }
  // Whether a target may be a link here.
  static bool isAllowedLink(const QString& link);

 private:
  QString link_;
  Click click_;
};

}  // namespace skylark
