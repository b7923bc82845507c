/*
 * Finds links, phone numbers and dates in a page's text and has the page turn them into anchors.
 * run fetches the texts from the page, detects on a pool thread, returns to the object's thread to
 * send the matches, and then step calls the page again and again, with a gap between calls, until
 * it reports done. Every stage carries the run's number, and starting another run makes the older
 * one stop at its next check against run_.
 */
#include "platform/web/PageDetectors.h"

#include "core/Datex.h"
#include "platform/web/WebDom.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimer>
#include <QWebEnginePage>

namespace skylark {

// The detector is held as a shared constant so that a worker can go on using it after this object
// is destroyed.
PageDetectors::PageDetectors(QWebEnginePage* page, TextDetector detector, QString calendarHost, QObject* parent)
    : QObject(parent),
      page_(page),
      detector_(std::make_shared<const TextDetector>(std::move(detector))),
      calendarHost_(std::move(calendarHost)) {}

QString PageDetectors::href(const DetectedMatch& match, const QString& calendarHost) {
  switch (match.kind) {
    case DetectedMatch::Link: return match.url.toString(QUrl::FullyEncoded);
    case DetectedMatch::Phone: return QStringLiteral("tel://") + QString::fromLatin1(QUrl::toPercentEncoding(match.phone, "+"));
    case DetectedMatch::Date: {
      const auto text = Datex::sharedDate().BasicString(match.date);
      // A date that cannot be written as text gives an empty address, and run then leaves that
      // match out.
      if (!text) return {};
      return QStringLiteral("http://") + calendarHost + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(*text, ":+"));
    }
  }
  return {};
}

void PageDetectors::run() {
  // With no page or no kinds to detect, the run ends without any signal.
  if (!page_ || detector_->kinds() == 0) return;
  if (WebDom::mainWorldRunsScripts(page_)) {
    emit failed(QStringLiteral("the page runs its own scripts"));
    return;
  }
  const int mine = ++run_;
  // The lambda holds both this and guard; guard has to be tested first, since the other tests read
  // members through this.
  WebDom(page_).call(QStringLiteral("detectorTexts"), {}, [this, guard = QPointer<PageDetectors>(this), mine](const QVariant& answer) {
    // No answer at all: the page went away (its pending calls are answered as it is destroyed).
    if (!guard || mine != run_ || !page_ || !answer.isValid()) return;
    const QVariantMap map = answer.toMap();
    // The page's own number for this set of texts, handed back unchanged with detectorApply and
    // each detectorStep.
    const double batch = map.value(QStringLiteral("batch")).toDouble();
    QStringList texts;
    for (const QVariant& v : map.value(QStringLiteral("texts")).toList()) texts << v.toString();
    if (texts.isEmpty()) {
      emit finished(0, true, {});
      return;
    }
    // Copied so that the worker reads no member of this object, which may be destroyed or start
    // another run meanwhile.
    auto detector = detector_;
    const QString host = calendarHost_;
    QThreadPool::globalInstance()->start([guard, mine, batch, detector, host, texts = std::move(texts)] {
      const TextDetector::Batch found = detector->detect(texts, kBudgetMs);
      QJsonArray items;
      int count = 0;
      for (qsizetype i = 0; i < found.matches.size(); ++i) {
        // Texts without matches are skipped, but each item keeps its text's index: a match only in
        // the third text gives one item, [2, [[start, length, address, shown]]].
        if (found.matches[i].isEmpty()) continue;
        QJsonArray list;
        for (const DetectedMatch& m : found.matches[i]) {
          const QString address = href(m, host);
          if (address.isEmpty()) continue;
          // A phone match shows the detector's form of the number; links and dates show the exact
          // slice of the text.
          const QString shown = m.kind == DetectedMatch::Phone ? m.phone : texts[i].mid(m.start, m.length);
          list.append(QJsonArray{m.start, m.length, address, shown});
          ++count;
        }
        if (!list.isEmpty()) items.append(QJsonArray{double(i), list});
      }
      const bool complete = found.complete;
      QMetaObject::invokeMethod(guard.data(), [guard, mine, batch, items, count, complete] {
        // Checked again because detection is not cancelled: a newer run may have begun or the page
        // may have gone while the worker was busy.
        if (!guard || mine != guard->run_ || !guard->page_) return;
        if (count == 0) {
          emit guard->finished(0, complete, {});
          return;
        }
        WebDom(guard->page_).call(QStringLiteral("detectorApply"),
                                  QJsonObject{{QStringLiteral("batch"), batch}, {QStringLiteral("items"), items}, {QStringLiteral("holdMs"), kFirstSliceMs}},
                                  [guard, mine, batch, complete](const QVariant& answer) {
                                    if (!guard) return;
                                    const QVariantMap reply = answer.toMap();
                                    // An empty reply counts as failure here, where nothing is
                                    // known to be rewritten yet; in step it ends the run silently.
                                    if (reply.isEmpty() || reply.contains(QStringLiteral("error"))) {
                                      emit guard->failed(reply.value(QStringLiteral("error"), QStringLiteral("the page is gone")).toString());
                                      return;
                                    }
                                    // The timer is bound to the object, so it does not fire after
                                    // its destruction, and step itself checks whether the run is
                                    // still the latest.
                                    QTimer::singleShot(kGapMs, guard.data(), [guard, mine, batch, complete] {
                                      if (guard) guard->step(mine, batch, complete);
                                    });
                                  });
      }, Qt::QueuedConnection);
    });
  });
}

// One round of the rewriting. The next is scheduled only after the page has answered this one, so
// a run never has two steps under way.
void PageDetectors::step(int mine, double batch, bool complete) {
  if (mine != run_ || !page_) return;
  QPointer<PageDetectors> guard(this);
  WebDom(page_).call(QStringLiteral("detectorStep"), QJsonObject{{QStringLiteral("batch"), batch}},
                     [guard, mine, batch, complete](const QVariant& answer) {
                       if (!guard || mine != guard->run_) return;
                       const QVariantMap status = answer.toMap();
                       if (status.isEmpty()) return;  // the page went away: what is rewritten stays
                       if (status.value(QStringLiteral("done")).toBool()) {
                         // The number reported is the page's count of anchors, not the matches
                         // sent; complete is still the detector's own flag, carried through every
                         // step.
                         emit guard->finished(status.value(QStringLiteral("anchors")).toInt(), complete, status);
                         return;
                       }
                       QTimer::singleShot(kGapMs, guard.data(), [guard, mine, batch, complete] {
                         if (guard) guard->step(mine, batch, complete);
                       });
                     });
}

}  // namespace skylark
