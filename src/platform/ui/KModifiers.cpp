// The modifier map and the held-key tests.
#include "platform/ui/KModifiers.h"

#include <QGuiApplication>

namespace skylark {

namespace {

struct Pair {
  KModifier ours;
  Qt::KeyboardModifier qt;
};
// Both conversions below read this one table, so they stay inverse to each other and a further
// modifier needs one more row.
constexpr Pair kMap[] = {
    {KModifier::Command, Qt::ControlModifier},
    {KModifier::Option, Qt::AltModifier},
    {KModifier::Control, Qt::MetaModifier},
    {KModifier::Shift, Qt::ShiftModifier},
};

}  // namespace

// Command with Shift becomes ControlModifier | ShiftModifier; an empty set gives an empty set.
Qt::KeyboardModifiers toQtModifiers(KModifiers modifiers) {
  Qt::KeyboardModifiers qt;
  for (const Pair& p : kMap)
    if (modifiers.testFlag(p.ours)) qt |= p.qt;
  return qt;
}

KModifiers fromQtModifiers(Qt::KeyboardModifiers modifiers) {
  KModifiers ours;
  for (const Pair& p : kMap)
    if (modifiers.testFlag(p.qt)) ours |= p.ours;
  return ours;
}

// These four name Qt's flags directly instead of reading kMap, so a change to the map has to be
// repeated here.
bool IsCommandKeyDown(Qt::KeyboardModifiers m) { return m.testFlag(Qt::ControlModifier); }
bool IsControlKeyDown(Qt::KeyboardModifiers m) { return m.testFlag(Qt::MetaModifier); }
bool IsShiftKeyDown(Qt::KeyboardModifiers m) { return m.testFlag(Qt::ShiftModifier); }
bool IsOptionKeyDown(Qt::KeyboardModifiers m) { return m.testFlag(Qt::AltModifier); }

Qt::KeyboardModifiers currentModifiers() { return QGuiApplication::queryKeyboardModifiers(); }

}  // namespace skylark
