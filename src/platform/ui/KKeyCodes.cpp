/*
 * Translates shortcuts between stored key codes and Qt's keys by scanning one constant table in
 * either direction, and passes modifier masks through KModifiers. Each code and each key occurs
 * once in the table, so a pair found one way is found again the other way. There is no changing
 * state, so the functions can be called in any order and from any thread.
 */
#include "platform/ui/KKeyCodes.h"

#include <Qt>

#include <array>
#include <utility>

#include "platform/ui/KModifiers.h"

namespace skylark {

namespace {

// The length must match the list: a longer list does not compile, and a shorter one leaves {0, 0}
// pairs, which would make Qt key 0 read as code 0, the A key.
constexpr std::array<std::pair<int, int>, 77> kTable{{
    {0, Qt::Key_A},   {11, Qt::Key_B},  {8, Qt::Key_C},   {2, Qt::Key_D},   {14, Qt::Key_E},  {3, Qt::Key_F},
    {5, Qt::Key_G},   {4, Qt::Key_H},   {34, Qt::Key_I},  {38, Qt::Key_J},  {40, Qt::Key_K},  {37, Qt::Key_L},
    {46, Qt::Key_M},  {45, Qt::Key_N},  {31, Qt::Key_O},  {35, Qt::Key_P},  {12, Qt::Key_Q},  {15, Qt::Key_R},
    {1, Qt::Key_S},   {17, Qt::Key_T},  {32, Qt::Key_U},  {9, Qt::Key_V},   {13, Qt::Key_W},  {7, Qt::Key_X},
    {16, Qt::Key_Y},  {6, Qt::Key_Z},   {29, Qt::Key_0},  {18, Qt::Key_1},  {19, Qt::Key_2},  {20, Qt::Key_3},
    {21, Qt::Key_4},  {23, Qt::Key_5},  {22, Qt::Key_6},  {26, Qt::Key_7},  {28, Qt::Key_8},  {25, Qt::Key_9},
    {122, Qt::Key_F1}, {120, Qt::Key_F2}, {99, Qt::Key_F3}, {118, Qt::Key_F4}, {96, Qt::Key_F5}, {97, Qt::Key_F6},
    {98, Qt::Key_F7}, {100, Qt::Key_F8}, {101, Qt::Key_F9}, {109, Qt::Key_F10}, {103, Qt::Key_F11}, {111, Qt::Key_F12},
    {105, Qt::Key_F13}, {107, Qt::Key_F14}, {113, Qt::Key_F15}, {106, Qt::Key_F16}, {64, Qt::Key_F17}, {79, Qt::Key_F18},
    {80, Qt::Key_F19}, {90, Qt::Key_F20}, {36, Qt::Key_Return}, {48, Qt::Key_Tab}, {49, Qt::Key_Space},
    {51, Qt::Key_Backspace}, {53, Qt::Key_Escape}, {117, Qt::Key_Delete}, {123, Qt::Key_Left}, {124, Qt::Key_Right},
    {125, Qt::Key_Down}, {126, Qt::Key_Up}, {24, Qt::Key_Equal}, {27, Qt::Key_Minus}, {33, Qt::Key_BracketLeft},
    {30, Qt::Key_BracketRight}, {39, Qt::Key_Apostrophe}, {41, Qt::Key_Semicolon}, {42, Qt::Key_Backslash},
    {43, Qt::Key_Comma}, {44, Qt::Key_Slash}, {47, Qt::Key_Period}, {50, Qt::Key_QuoteLeft},
}};

}  // namespace

std::optional<int> KKeyCodes::qtKey(int virtualKeyCode) {
  for (const auto& [code, key] : kTable)
    if (code == virtualKeyCode) return key;
  return std::nullopt;
}

std::optional<int> KKeyCodes::virtualKeyCode(int qtKey) {
  // Qt's letter keys have the values of the capitals, so 'b' (98) becomes 66, Key_B, and yields
  // 11.
  if (qtKey >= 'a' && qtKey <= 'z') qtKey -= 'a' - 'A';
  for (const auto& [code, key] : kTable)
    if (key == qtKey) return code;
  // The keypad's Enter shares Return's code. This works one way only: 36 reads back as Key_Return.
  if (qtKey == Qt::Key_Enter) return 36;
  // Nothing rather than 0, because 0 is a real code.
  return std::nullopt;
}

unsigned KKeyCodes::storedModifiers(int qtModifiers) {
  return unsigned(fromQtModifiers(Qt::KeyboardModifiers::fromInt(qtModifiers)).toInt());
}

int KKeyCodes::qtModifiers(unsigned storedModifiers) {
  return int(toQtModifiers(KModifiers::fromInt(quint32(storedModifiers))).toInt());
}

// Qt numbers its function keys consecutively, so a range test is enough; F21 and above are outside
// the table too.
bool KKeyCodes::isFunctionKey(int qtKey) { return qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20; }

}  // namespace skylark
