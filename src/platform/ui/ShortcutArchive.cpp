/*
 * Turns a pair of Qt key and modifiers into keyed-archive bytes and back. Both directions
 * translate through KKeyCodes, so the bytes hold virtual key codes and stored modifiers, not Qt's
 * values. Both also share the two field names below: renaming one would make archives already
 * saved unreadable or lose their modifiers.
 */
#include "platform/ui/ShortcutArchive.h"

#include <QString>

#include "platform/foundation/KeyedArchive.h"
#include "platform/ui/KKeyCodes.h"

namespace skylark {

namespace {
const QString kKeyCode = QStringLiteral("KeyCode");
const QString kModifierFlags = QStringLiteral("ModifierFlags");
}  // namespace

QByteArray ShortcutArchive::archive(const Shortcut& shortcut) {
  const std::optional<int> code = KKeyCodes::virtualKeyCode(shortcut.first);
  if (!code) return {};
  ArchiveDictionary record{{ArchiveValue(kKeyCode), ArchiveValue(*code)},
                           {ArchiveValue(kModifierFlags), ArchiveValue(qint64(KKeyCodes::storedModifiers(shortcut.second)))}};
  Error error;
  QByteArray bytes = KeyedArchive::archive(ArchiveValue::dictionary(std::move(record)), &error);
  // A failed archive gives the same empty array as a key without a code, so callers have one case
  // to test.
  return error.ok() ? bytes : QByteArray();
}

std::optional<ShortcutArchive::Shortcut> ShortcutArchive::unarchive(const QByteArray& bytes) {
  if (bytes.isEmpty()) return std::nullopt;
  const Unarchived u = KeyedArchive::unarchive(bytes);
  // Null when reading failed and also when the value has no entries.
  const ArchiveDictionary* entries = u.ok() ? u.value.entries() : nullptr;
  if (!entries) return std::nullopt;
  const ArchiveValue code = entries->value(ArchiveValue(kKeyCode));
  const ArchiveValue flags = entries->value(ArchiveValue(kModifierFlags));
  if (!code.isNumber()) return std::nullopt;
  const std::optional<int> key = KKeyCodes::qtKey(int(code.toInt64()));
  if (!key) return std::nullopt;
  return Shortcut{*key, KKeyCodes::qtModifiers(unsigned(flags.toInt64()))};
}

}  // namespace skylark
