// The list's null neighbours: each says once that it is not connected.
#include "ui/list/ListPorts.h"

#include <atomic>

#include <QtGlobal>

namespace skylark {

namespace {

// The null neighbours do no work and answer with empty lists or false, so the list runs without
// them. Calls that report through here share a flag per kind of neighbour, and the atomic exchange
// lets just the first caller write the line, even when two threads arrive together.
void missing(std::atomic<bool>& said, const char* what) {
  if (said.exchange(true)) return;
  qWarning("[DEBUG] message list: no %s connected", what);
}

// Process-wide, not per object: once reloadData has logged, selectRow stays silent, on another
// NoListTable too.
std::atomic<bool> saidTable, saidLocal, saidActions, saidConversation;

}  // namespace

void NoListConversation::AddLayoutMessages(const QList<LightModelPtr>&) { missing(saidConversation, "reading pane"); }
void NoListConversation::alertNewMsgShow(const LightModelPtr&) { missing(saidConversation, "reading pane"); }

void NoListTable::selectRow(qint64, bool, bool, bool) { missing(saidTable, "table"); }
void NoListTable::reloadData() { missing(saidTable, "table"); }

// The empty list is a normal answer: a Drafts load appends it and keeps the folder's own records.
QList<LightModelPtr> NoLocalCopies::LocalDraftForAccount(const ModelAccount&) const {
  missing(saidLocal, "outgoing mail (local drafts and sent copies)");
  return {};
}
QList<LightModelPtr> NoLocalCopies::LocalSentForAccount(const ModelAccount&) const {
  missing(saidLocal, "outgoing mail (local drafts and sent copies)");
  return {};
}
QList<LightModelPtr> NoLocalCopies::LocalSendingForAccount(const ModelAccount&) const {
  missing(saidLocal, "outgoing mail (local drafts and sent copies)");
  return {};
}

void NoListActions::MarkAsReadMessagesOneWay(const LightModelPtr&) { missing(saidActions, "message operations"); }
void NoListActions::EditMessage(const LightModelPtr&) { missing(saidActions, "message operations"); }
void NoListActions::ReadWindowMessageFromMessage(const LightModelPtr&) { missing(saidActions, "message operations"); }
// Bypasses saidActions, so each swipe logs, even after another command has used up that flag.
bool NoListActions::ArchiveMessages(const QList<LightModelPtr>&) {
  qWarning("message list: archiving a swiped row is not yet connected");
  return false;
}
bool NoListActions::TrashMessages(const QList<LightModelPtr>&) {
  qWarning("message list: trashing a swiped row is not yet connected");
  return false;
}

}  // namespace skylark
