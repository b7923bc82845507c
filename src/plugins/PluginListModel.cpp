// The list's snapshot and the panes' texts.
#include "plugins/PluginListModel.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace skylark {

namespace {

// Answers a view's questions from one shared snapshot of plug-in rows, and turns a single row into
// the texts and settings form shown beside the list. The manager's listener calls reload, which
// swaps the snapshot inside a model reset, so counts, cells and id lookups agree between resets.
// PluginPaneTexts::of does not use the model: it takes a row pointer, null meaning no selection.
QString tr(const char* text) { return QCoreApplication::translate("Plugins", text); }

// A form is an array of objects each with a known kind and a key (a button: an action).
bool formReadable(const QJsonArray& form) {
  static const QStringList kinds{QStringLiteral("text"), QStringLiteral("password"), QStringLiteral("check"),
                                 QStringLiteral("choice"), QStringLiteral("button")};
  // A form of 51 entries is refused whole, not cut to 50.
  if (form.size() > 50) return false;
  for (const auto& v : form) {
    // An entry that is no object becomes an empty one, whose empty kind fails the test below.
    const QJsonObject field = v.toObject();
    const QString kind = field.value(QStringLiteral("kind")).toString();
    if (!kinds.contains(kind)) return false;
    const QString key = field.value(kind == QLatin1String("button") ? QStringLiteral("action") : QStringLiteral("key")).toString();
    if (key.isEmpty()) return false;
  }
  return true;
}

}  // namespace

PluginPaneTexts PluginPaneTexts::of(const PluginRow* row) {
  PluginPaneTexts t;
  if (!row) {
    t.author = tr("Skylark Plugin Framework");
    t.name = tr("Welcome");
    t.description = tr("You have no plug-ins available. Download one and place it in the Plug-In folder, then enable "
                       "it here. The list is read again when this window opens.");
    return t;
  }
  t.author = row->info.author;
  t.name = row->info.name;
  t.description = row->reason.isEmpty() ? row->info.description : row->reason + QStringLiteral("\n") + row->info.description;
  t.given = row->givenLine();
  t.supportLink = row->info.supportLink;
  // Tested before formReadable, which would accept an empty array because its loop finds nothing
  // to reject.
  if (row->info.settings.isEmpty()) t.formText = tr("This plug-in has no settings");
  else if (!formReadable(row->info.settings)) t.formText = tr("This plug-in's settings could not be read");
  else t.form = row->info.settings;
  t.formEnabled = row->enabled();
  return t;
}

PluginListModel::PluginListModel(SLPluginManager* manager, QObject* parent)
    : QAbstractListModel(parent), manager_(manager) {
  if (manager_) manager_->addListener(this, [this] { reload(); });
  // The listener runs at later publishes, so rows already published are fetched here.
  reload();
}

void PluginListModel::reload() {
  beginResetModel();
  // The QPointer turns null when the manager is destroyed; the null snapshot then reads as an
  // empty list.
  rows_ = manager_ ? manager_->rows() : nullptr;
  endResetModel();
}

int PluginListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !rows_ ? 0 : int(rows_->size());
}

std::optional<PluginRow> PluginListModel::rowAt(int row) const {
  if (!rows_ || row < 0 || row >= int(rows_->size())) return std::nullopt;
  // Returned as a copy, so it outlasts a reload that drops the snapshot.
  return (*rows_)[size_t(row)];
}

int PluginListModel::rowOfId(const QString& id) const {
  if (!rows_) return -1;
  // A refused row is passed over even if its id matches, as in the manager's rowOf.
  for (size_t i = 0; i < rows_->size(); ++i)
    if ((*rows_)[i].info.id == id && (*rows_)[i].info.refusal.isEmpty()) return int(i);
  return -1;
}

QVariant PluginListModel::data(const QModelIndex& index, int role) const {
  const auto row = rowAt(index.row());
  if (!row) return {};
  switch (role) {
    case Qt::DisplayRole: return row->info.name;
    case Qt::ToolTipRole: return row->reason.isEmpty() ? row->info.path : row->reason;
    case IdRole: return row->info.id;
    case StatusRole: return row->statusWord();
    case ReasonRole: return row->reason;
    case ValidRole: return row->valid();
    case EnabledRole: return row->enabled();
    default: return {};
  }
}

}  // namespace skylark
