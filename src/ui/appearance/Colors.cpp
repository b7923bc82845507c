// The colour table's values.
#include "ui/appearance/Colors.h"

#include <QApplication>

#include <memory>

#include "core/Logic.h"
#include "core/PreferenceModel.h"
#include "platform/ui/KColor.h"
#include "platform/ui/KView.h"
#include "platform/ui/KWindow.h"

namespace skylark {

namespace {

// The preference asks for translucent backgrounds only where the platform has them: here it has
// none, so the opaque variants are built whatever is stored.
bool vibrancyInUse() {
  if (!kVibrancyAvailable) return false;
  auto logic = Logic::sharedLogic();
  auto prefs = logic ? logic->prefs() : nullptr;
  return prefs && prefs->PrefUseVibrancy();
}

}  // namespace

const Colors& Colors::sharedColors() {
  static const Colors table(vibrancyInUse());
  return table;
}

Colors::Colors(bool vibrancy) {
#define SKYLARK_COLOR_BUILD(name, value) name##_ = (value);
  SKYLARK_COLORS(SKYLARK_COLOR_BUILD)
#undef SKYLARK_COLOR_BUILD
}

QList<std::pair<QString, QColor>> Colors::named() const {
  QList<std::pair<QString, QColor>> out;
#define SKYLARK_COLOR_NAMED(name, value) out.append({QStringLiteral(#name), name##_});
  SKYLARK_COLORS(SKYLARK_COLOR_NAMED)
#undef SKYLARK_COLOR_NAMED
  return out;
}

QColor Colors::bodyColor(int kind, bool active) const {
  switch (kind) {
    case 0: return active ? excerptColor_ : selection1_;
    case 1: return active ? clear_ : baseColor_;
    default: return KColor::clear();
  }
}

QColor Colors::GetBodyColor(int kind, const KView* view) const {
  const QWidget* window = view ? view->window() : nullptr;
  const bool active = window && window->isActiveWindow() && KWindow::applicationIsActive();
  return bodyColor(kind, active);
}

}  // namespace skylark
