// The modifier keys as the interface names them, on Qt's: Command is Ctrl, Option is Alt and
// Control is Meta, so a shortcut written for the desktop keeps the finger it was designed for.
#pragma once

#include <QFlags>
#include <Qt>
#include <QtGlobal>

namespace skylark {

// Bit values of an event's modifier flags, as stored shortcuts and the key tables give them.
enum class KModifier : quint32 {
  None = 0,
  Shift = 0x20000,
  Control = 0x40000,
  Option = 0x80000,
  Command = 0x100000,
};
Q_DECLARE_FLAGS(KModifiers, KModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(KModifiers)

// Only the four keys above take part; keypad and other Qt flags are dropped.
Qt::KeyboardModifiers toQtModifiers(KModifiers modifiers);
KModifiers fromQtModifiers(Qt::KeyboardModifiers modifiers);

bool IsCommandKeyDown(Qt::KeyboardModifiers modifiers);
bool IsControlKeyDown(Qt::KeyboardModifiers modifiers);
bool IsShiftKeyDown(Qt::KeyboardModifiers modifiers);
bool IsOptionKeyDown(Qt::KeyboardModifiers modifiers);
// The keys held now, outside the event stream.
Qt::KeyboardModifiers currentModifiers();

}  // namespace skylark
