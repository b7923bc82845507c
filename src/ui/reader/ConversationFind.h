// What the reading pane's find bar searches: every message of the conversation, opened one way
// first so none stays folded away, through the find engines of the bodies on screen (one engine
// per page, living as long as its page). Main thread.
#pragma once

#include <QList>

namespace skylark {

class BodyLayoutController;
class FindEngine;

QList<FindEngine*> conversationFindTargets(BodyLayoutController& controller);

}  // namespace skylark
