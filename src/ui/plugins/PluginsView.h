// The plug-ins view: the list with each plug-in's switch, the selected plug-in's texts and what it
// is given, and its settings form drawn by the program from the plug-in's description (no plug-in
// code runs in the program's process). The window shows it; it keeps its own list and selection.
#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "plugins/PluginListModel.h"

class QFormLayout;
class QLabel;
class QListView;
class QPushButton;
class QToolButton;

namespace skylark {

class PluginsView final : public QWidget {
 public:
  struct Ports {
    SLPluginManager* manager = nullptr;
    std::shared_ptr<PluginConsent> consent;  // asked before a plug-in is switched on
    std::function<void(const QUrl&)> open;   // the folder and web pages, through the desktop
    QUrl documentation, directory;           // the "Library" and "Directory" pages; empty: none
  };
  explicit PluginsView(Ports ports, QWidget* parent = nullptr);

  PluginListModel* model() const { return model_; }
  QListView* list() const { return list_; }
  // The id of the selected plug-in's row, empty with none.
  QString selectedId() const;
  void select(int row);
  // What the user does with a row's switch; asks first when switching on.
  void toggle(int row);
  // The panes as shown, for tests: the three texts, the given line and the form's state.
  QString authorText() const;
  QString nameText() const;
  QString descriptionText() const;
  QString givenText() const;
  QString formText() const;  // the stand-in text, empty when the form shows
  QWidget* form() const { return formBox_; }
  QString notice() const;

 private:
  void showSelection();
  void buildForm(const PluginPaneTexts& texts, const QString& id);
  void fillForm(const QString& id, const QCborMap& values);

  Ports ports_;
  PluginListModel* model_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* author_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* given_ = nullptr;
  QLabel* formText_ = nullptr;
  QLabel* notice_ = nullptr;
  QWidget* formBox_ = nullptr;
  QFormLayout* formLayout_ = nullptr;
  QToolButton* help_ = nullptr;
  QString shownId_;
  QString pendingId_;  // the row whose switch waits for the consent question
};

// The consent question as a window-modal message box over `parent`.
class BoxConsent final : public PluginConsent {
 public:
  explicit BoxConsent(QWidget* parent) : parent_(parent) {}
  void ask(const PluginRow& row, std::function<void(bool)> answer) override;

 private:
  QWidget* parent_;
};

}  // namespace skylark
