// The preferences window without its widgets: the seven toolbar items (eight with plug-ins on) and the panes they show,
// the pane shown, the switching rules and the window frame that fits a pane.
#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace skylark {

struct PrefsPaneInfo {
  int index = 0;        // the toolbar item's tag
  QString identifier;   // the toolbar item's identifier
  QString label;        // the toolbar item's label
  QString title;        // the window's title while the pane is shown
  QSizeF size;          // the pane's content size
  QString iconName;     // from the desktop's icon theme
  bool built = false;   // false: a named placeholder stands in the slot
};

class PreferencesWindowModel {
 public:
  static constexpr int kAccounts = 0, kGeneral = 1, kAdvanced = 2, kNotification = 3, kAppearance = 4, kServices = 17,
                       kComposing = 19, kPlugins = 21;

  PreferencesWindowModel();

  // The Plug-ins pane's item, before Advanced; only while plug-ins are on for the run. Once.
  void addPluginsPane();

  // The toolbar's items, in toolbar order.
  const QList<PrefsPaneInfo>& panes() const { return panes_; }
  const PrefsPaneInfo* pane(int index) const;
  int currentIndex() const { return current_; }

  // What a switch to another pane does: the title first, then the window's new content size.
  struct Switch {
    int index = 0;
    QString title;
    QSizeF size;
  };
  // Nothing for the pane already shown or an index no pane has; otherwise the switch, with the
  // current index changed at once (a second click on the same item during the animation is
  // then the same pane).
  std::optional<Switch> changeIndex(int index);

  // The window frame for a content size: the top-left corner stays where it is (screen y grows
  // downwards here), so the window grows or shrinks downwards and to the right. `chrome` is the
  // height the toolbar takes above the content.
  static QRectF newFrameForContent(const QRectF& current, QSizeF content, double chrome);

  // The pane the window opens on the first time.
  static constexpr int kFirstPane = kAccounts;
  // The window opens on the pane shown when it was last used (kept in the user defaults under
  // this key); a kept value no pane has opens the first pane.
  static constexpr const char* kLastPaneKey = "PreferencesLastPane";
  // Shows that pane before the window is made; an index no pane has changes nothing.
  void reopenOn(int index) {
    if (pane(index)) current_ = index;
  }

 private:
  QList<PrefsPaneInfo> panes_;
  int current_ = kFirstPane;
};

}  // namespace skylark
