// The strip along the bottom of a message view that shows the address of the link under the
// pointer, coloured by the link's kind and, with the reputation preference on, by its host's
// reputation. It follows "webviewurl" (a URL, or none when the pointer left the link) and
// re-colours when "EVENT_SAFE_BROWSING_FETCHED" brings the shown link's answer. It keeps the
// first link until the pointer passes over something without one. Main thread.
#pragma once

#include "platform/ui/KView.h"
#include "platform/web/SafeBrowsing.h"

#include <QColor>
#include <QUrl>

#include <functional>

class QLabel;

namespace skylark {

class HoveredLinkBar : public KView {
  Q_OBJECT
 public:
  static constexpr double kHeight = 24;

  enum class Tone { Gray, Green, Yellow, Red, Redirect };
  struct Palette {  // wotGray, wotGreen, wotYellow, wotRed, wotRedirect of the colour table
    QColor gray, green, yellow, red, redirect;
  };
  struct Prefs {
    bool useGpu = true;  // PrefUseGPU
    bool useWot = false; // PrefUseWOT
  };
  struct Ports {
    SafeBrowsing* checker = nullptr;
    Palette palette;
    std::function<Prefs()> prefs;
    std::function<bool()> inKeyWindow;  // the bar's window is the key window of its kind
  };

  HoveredLinkBar(const QRectF& frame, Ports ports, QWidget* parent = nullptr);
  ~HoveredLinkBar() override;

  // "webviewurl": an empty URL hides the bar.
  void webviewurl(const QUrl& url);
  void ShowUrlView(const QUrl& url);
  void CheckUrlReputation();
  void safebrowseupdate(const QUrl& url);
  void Hide();

  // What an answer of the checker makes of the bar: its tone (unchanged when empty), the kind's
  // text and whether the reputation icon shows.
  struct Look {
    std::optional<Tone> tone;
    QString description;
    bool icon = false;
  };
  static Look lookFor(const Reputation& answer);

  bool showing() const { return showing_; }
  const QUrl& currentUrl() const { return currentUrl_; }
  Tone tone() const { return tone_; }
  QColor baseColor() const;
  QLabel* urlField() const { return urlField_; }
  QLabel* descriptionField() const { return description_; }
  bool iconShown() const { return iconShown_; }

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 private:
  Prefs prefs() const { return ports_.prefs ? ports_.prefs() : Prefs{}; }
  bool inKeyWindow() const { return !ports_.inKeyWindow || ports_.inKeyWindow(); }

  Ports ports_;
  QLabel* urlField_ = nullptr;
  QLabel* description_ = nullptr;
  bool iconShown_ = false;
  bool showing_ = false;
  QUrl currentUrl_;
  Tone tone_ = Tone::Gray;
};

}  // namespace skylark
