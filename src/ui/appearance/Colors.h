// The application-wide table of named colours: built once, the first time anyone asks, and never
// changed afterwards, so any thread may read it.
#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <utility>

namespace skylark {

class KView;

// Every named colour in table order: X(property, how it is built). A colour taken from another
// comes after its source. `vibrancy` is whether translucent backgrounds are in use.
#define SKYLARK_COLORS(X)                                                                  \
  X(subjectColor, KColor::hsbDegrees(210, 0.12f, 0.35f, 1))                                \
  X(unreadColor, subjectColor_)                                                            \
  X(excerptColor, KColor::hsbDegrees(210, 0.05f, 0.55f, 1))                                \
  X(excerptColorNew, KColor::hsbDegrees(210, 0.05f, 0.55f, 1))                             \
  X(draft, excerptColor_)                                                                  \
  X(iconColor, excerptColor_)                                                              \
  X(dateColor, KColor::hsbDegrees(211, 0.05f, 0.70f, 1))                                   \
  X(threads, KColor::hsbDegrees(210, 0.05f, 0.80f, 1))                                     \
  X(darkGray, KColor::hsbDegrees(210, 0, 0.63f, 1))                                        \
  X(whiteColorBlack, KColor::hsbDegrees(210, 0, 0.30f, 1))                                 \
  X(folderText, KColor::hsbDegrees(211, 0.04f, 0.90f, 1))                                  \
  X(foldertest, KColor::hsbDegrees(211, 0.09f, 0.50f, 0.80f))                              \
  X(foldermenu, KColor::hsbDegrees(211, 0.10f, 0.50f, 0.80f))                              \
  X(tintColor, KColor::hsbDegrees(210, 0.20f, 0.60f, 1))                                   \
  X(tintColorActive, KColor::hsbDegrees(210, 1, 1, 1))                                     \
  X(suggestion, KColor::hsbDegrees(210, 1, 1, 1))                                          \
  X(unreadColorHi, suggestion_)                                                            \
  X(highlight, KColor::hsbDegrees(210, 0.80f, 1, 1))                                       \
  X(hover, KColor::hsbDegrees(210, 0, 0, 1))                                               \
  X(baseColor, vibrancy ? KColor::hsbDegrees(210, 0.25f, 0.05f, 0.6f)                      \
                        : KColor::hsbDegrees(210, 1, 0.19f, 1))                            \
  X(barColor, vibrancy ? KColor::hsbDegrees(210, 0.25f, 0.05f, 0.6f)                       \
                       : KColor::hsbDegrees(210, 0.25f, 0.14f, 1))                         \
  X(barColorInactive, KColor::hsbDegrees(210, 0.20f, 0.16f, 1))                            \
  X(baseColorWhite, KColor::hsbDegrees(210, 0, 0.97f, 1))                                  \
  X(baseColorInactiveWhite, KColor::hsbDegrees(210, 0, 0.95f, 1))                          \
  X(selGrad2, KColor::calibratedHsbDegrees(210, 0.02f, 0.91f, 1))                          \
  X(selGrad2x, KColor::calibratedHsbDegrees(210, 0.02f, 0.96f, 1))                         \
  X(selGrad3, KColor::calibratedHsbDegrees(210, 0, 0.91f, 1))                              \
  X(clear, KColor::hsbDegrees(0, 0, 0.84f, 1))                                             \
  X(debugColor, KColor::hsbDegrees(44, 0, 1, 1))                                           \
  X(colUrlView, KColor::deviceRGB(0.7f, 0.7f, 0.7f, 0.9f))                                 \
  X(selection1, KColor::alternateSelectedControl())                                        \
  X(selection2, KColor::alternateSelectedControl())                                        \
  X(selection3, KColor::alternateSelectedControl())                                        \
  X(selection1x, KColor::withAlpha(KColor::alternateSelectedControl(), 0.8f))              \
  X(selection2x, KColor::withAlpha(KColor::alternateSelectedControl(), 0.8f))              \
  X(selection3x, KColor::withAlpha(KColor::alternateSelectedControl(), 0.8f))              \
  X(error, KColor::hsbDegrees(12, 0.79f, 0.93f, 1))                                        \
  X(pending, KColor::hsbDegrees(41, 1, 1, 1))                                              \
  X(sending, suggestion_)                                                                  \
  X(done, KColor::hsbDegrees(137, 1, 0.80f, 1))                                            \
  X(localsent, KColor::hsbDegrees(162, 1, 0.82f, 1))                                       \
  X(localdraft, KColor::hsbDegrees(14, 0.83f, 0.95f, 1))                                   \
  X(spam, KColor::hsbDegrees(44, 0.83f, 0.95f, 1))                                         \
  X(postHigh, KColor::hsbDegrees(340, 1, 1, 0.12f))                                        \
  X(postMedium, KColor::hsbDegrees(60, 1, 1, 0.15f))                                       \
  X(postLow, KColor::hsbDegrees(195, 1, 1, 0.15f))                                         \
  X(highPriority, KColor::hsbDegrees(0, 1, 1, 1))                                          \
  X(lowPriority, KColor::hsbDegrees(50, 1, 1, 1))                                          \
  X(noPriority, KColor::hsbDegrees(210, 0.03f, 0.50f, 1))                                  \
  X(wotGreen, KColor::hsbDegrees(131, 0.80f, 0.70f, 1))                                    \
  X(wotYellow, KColor::hsbDegrees(48, 1, 1, 1))                                            \
  X(wotRed, KColor::hsbDegrees(0, 1, 0.80f, 1))                                            \
  X(wotRedirect, KColor::hsbDegrees(30, 1, 1, 1))                                          \
  X(wotGray, KColor::lightGray())                                                          \
  X(wotCalendar, KColor::hsbDegrees(211, 1, 0.64f, 1))                                     \
  X(black, KColor::black())                                                                \
  X(whiteColor, KColor::white())                                                           \
  X(lightGray, KColor::lightGray())

class Colors {
 public:
  // The shared table, built on the first call from any thread; the vibrancy preference is read
  // then, so a later change takes effect at the next start.
  static const Colors& sharedColors();

  // A table of its own (tests and benchmarks): `vibrancy` picks the translucent variants of
  // baseColor and barColor.
  explicit Colors(bool vibrancy);

#define SKYLARK_COLOR_GETTER(name, value) \
  const QColor& name() const { return name##_; }
  SKYLARK_COLORS(SKYLARK_COLOR_GETTER)
#undef SKYLARK_COLOR_GETTER

  // Every colour by its property name, in table order.
  QList<std::pair<QString, QColor>> named() const;

  // A colour for the body of a view: kind 0 the excerpt colour while the view's window is the
  // active main window, else selection1; kind 1 `clear` while active, else baseColor; any other
  // kind the transparent colour.
  QColor GetBodyColor(int kind, const KView* view) const;
  QColor bodyColor(int kind, bool active) const;

 private:
#define SKYLARK_COLOR_FIELD(name, value) QColor name##_;
  SKYLARK_COLORS(SKYLARK_COLOR_FIELD)
#undef SKYLARK_COLOR_FIELD
};

}  // namespace skylark
