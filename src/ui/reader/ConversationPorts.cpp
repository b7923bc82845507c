/*
 * Prints the first unhandled command to stderr and keeps quiet for later ones.
 */
#include "ui/reader/ConversationPorts.h"

#include <cstdio>

namespace skylark {

void NoConversationActions::missing(const char* what) {
  if (said_) return;
  said_ = true;
  fprintf(stderr, "[DEBUG] the conversation has no command handler yet (%s)\n", what);
}

}  // namespace skylark
