// The top of a service's settings box in the Services pane, as the WebDAV and CardDAV boxes lay
// it out: the service's name in bold, a wrapped line on what it is for, then text fields each
// under a label on the left, one row of 30 points each.
#pragma once

#include <QRectF>
#include <QString>

namespace skylark {

class FlippedView;
class KSecureTextField;
class KTextField;

class ServiceBoxRows {
 public:
  static constexpr double kFieldX = 115;
  ServiceBoxRows(FlippedView* box, const QString& title, const QString& about);
  // The next row's field, named `name` (for tests and the focus chain): editable text, or a password.
  KTextField* addText(const QString& label, const QString& name);
  KSecureTextField* addPassword(const QString& label, const QString& name);
  // Where the next row's control goes, and its top.
  QRectF fieldFrame(double height = 23) const;
  double y() const { return y_; }
  void skip(double points) { y_ += points; }
  double width() const { return width_; }

 private:
  void place(const QString& label, KTextField* field, const QString& name);

  FlippedView* box_;
  double width_;
  double y_ = 90;
};

}  // namespace skylark
