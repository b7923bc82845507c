// Runs the data detectors over one message page: the page script hands over its text nodes,
// a worker thread finds the matches (with a time limit), and the page turns them into anchors
// in short slices. A page that is gone, or a run that a newer one replaced, changes nothing.
#pragma once

#include "platform/web/TextDetector.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class QWebEnginePage;

namespace skylark {

class PageDetectors : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kBudgetMs = 2000;  // per batch, on the worker
  // The page is drawn once before it is changed: the replacements are made outside it meanwhile,
  // and the page script puts none in place before this much has passed since they arrived.
  static constexpr int kFirstSliceMs = 16;
  static constexpr int kGapMs = 2;            // between two rewriting slices

  // `calendarHost`: the internal host of date links.
  PageDetectors(QWebEnginePage* page, TextDetector detector, QString calendarHost, QObject* parent = nullptr);

  // Starts a run; nothing when the detector looks for no kind.
  void run();

  // The address an anchor of this match gets: the link itself, "tel://" with the number as
  // written (percent-encoded), or the calendar host with the date as its path.
  static QString href(const DetectedMatch& match, const QString& calendarHost);

 signals:
  // The page is rewritten: `anchors` made; `complete` is false when the worker ran out of time.
  // `status`: the page script's last answer (slices, longest slice, time in all).
  void finished(int anchors, bool complete, const QVariantMap& status);
  void failed(const QString& why);

 private:
  void step(int run, double batch, bool complete);

  QPointer<QWebEnginePage> page_;
  std::shared_ptr<const TextDetector> detector_;
  QString calendarHost_;
  int run_ = 0;
};

}  // namespace skylark
