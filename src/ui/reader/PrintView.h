// Prints one message: an off-screen page made by the factory with the message's own remote-
// content decision, a header of subject, sender, receivers and date (escaped), a thin rule, then
// the display HTML with the print style sheet. Once laid out it goes to a PDF file or to a
// printer. One print at a time; a load that never ends fails after a time limit, one whose
// renderer ends fails at once. Main thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QPrinter;
class QWebEngineView;

namespace skylark {

class MailWebProfile;
class PolicyPage;

class PrintView : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWidth = 800;
  static constexpr int kTimeLimitMs = 30000;

  struct Message {
    QString subject;
    QString sender;     // display texts
    QString receivers;
    QString date;       // already written in the user's locale
    QString displayHtml;
    qint64 account = 0;
    qint64 row = 0;
    bool remoteAllowed = false;  // the same decision the reading pane took for this message
  };

  // Its pages are of `web`'s profile.
  explicit PrintView(std::shared_ptr<MailWebProfile> web, QObject* parent = nullptr);
  ~PrintView() override;

  // Lays the message out and prints it to `pdfPath`, or, with an empty path, to `printer`.
  // Refused (false, nothing done) while a print is under way.
  bool Populate(const Message& message, const QString& pdfPath, QPrinter* printer = nullptr);
  bool loading() const { return loading_; }

  // The print page's HTML: the header block and rule first in the body.
  static QString printHtml(const Message& message);

  PolicyPage* page() const { return page_; }
  qint64 lastLoadMs() const { return loadMs_; }

 signals:
  // The print ended: `ok`, or `error` says why not.
  void finished(bool ok, const QString& error);

 private:
  void loaded(bool ok);
  void done(bool ok, const QString& error);

  std::shared_ptr<MailWebProfile> web_;
  std::unique_ptr<QWebEngineView> view_;
  QPointer<PolicyPage> page_;
  QPrinter* printer_ = nullptr;  // the caller's, alive until finished
  QString pdfPath_;
  QString token_;
  QTimer limit_;
  QElapsedTimer clock_;
  qint64 loadMs_ = 0;
  bool loading_ = false;
  bool printing_ = false;
  bool rendererEnded_ = false;  // the next print makes a new view
};

}  // namespace skylark
