#pragma once
// The Exchange code's request log: one line a request (operation, status, size), for whoever
// debugs a server. Off unless asked for (QT_LOGGING_RULES="skylark.ews.info=true"): a healthy
// account says nothing on the terminal.
#include <QLoggingCategory>

namespace skylark::ews {
Q_DECLARE_LOGGING_CATEGORY(lcEws)
}  // namespace skylark::ews
