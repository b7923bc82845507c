// One view's list of plug-ins: its own snapshot of the manager's rows, taken at each reload on the
// main thread, so the count, the rows drawn and the row a switch acts on all index the same
// vector. Two open lists (the window and the preferences pane) each keep their own selection.
#pragma once

#include <QAbstractListModel>
#include <QJsonArray>
#include <QPointer>

#include <optional>

#include "plugins/SLPluginManager.h"

namespace skylark {

// What the panes beside the list show for the selection: the three texts, the line saying what
// the plug-in is given, and its settings form or the text that stands in for one.
struct PluginPaneTexts {
  QString author, name, description, given;
  QJsonArray form;     // empty when `formText` says why there is none
  QString formText;    // "This plug-in has no settings", "This plug-in's settings could not be read"
  bool formEnabled = false;  // a plug-in that is not running cannot take its settings
  QString supportLink;

  // The welcome texts when nothing is selected, the selected plug-in's own texts otherwise.
  static PluginPaneTexts of(const PluginRow* row);
};

class PluginListModel final : public QAbstractListModel {
 public:
  enum Role { IdRole = Qt::UserRole + 1, StatusRole, ReasonRole, ValidRole, EnabledRole };

  explicit PluginListModel(SLPluginManager* manager, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The row of the snapshot, or nothing outside it (a cell asked for a row that has gone).
  std::optional<PluginRow> rowAt(int row) const;
  int rowOfId(const QString& id) const;
  void reload();
  SLPluginManager* manager() const { return manager_; }

 private:
  QPointer<SLPluginManager> manager_;
  SLPluginManager::Rows rows_;
};

}  // namespace skylark
