// The one judge of a key combination typed into a shortcut recorder: whether the combination is
// one a shortcut may be (F1 to F20 alone, otherwise a key with Ctrl or Meta; with Alt alone only
// Space and Escape), and whether something else holds it: a menu item's key equivalent, a
// single-key shortcut of the message list, or another registered recorder (never the asking
// one, whose own value taken again changes nothing). A refusal names its holder.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace skylark {

class KMenu;

class ShortcutValidator {
 public:
  struct Refusal {
    enum class Kind { NotAllowed, MenuItem, SingleKey, Recorder, SystemWide };
    Kind kind = Kind::NotAllowed;
    QString holder;  // the menu item's title, the recorder's name
  };
  // The combination a recorder holds now (Qt key and modifiers), nothing while it holds none.
  using Value = std::function<std::optional<std::pair<int, int>>()>;
  // Whether a holder other than a recorder (a rule's key) holds the combination.
  using Holds = std::function<bool(int key, int modifiers)>;
  // The menu item whose key equivalent the combination is: its title, or nothing.
  using MenuLookup = std::function<std::optional<QString>(int key, int modifiers)>;
  using SingleKeyLookup = std::function<bool(QChar character)>;

  // By default the menus are the application's main menu; no single-key set.
  explicit ShortcutValidator(MenuLookup menus = {}, SingleKeyLookup singleKeys = {});

  // A recorder taking part in the clash test under its name; the token takes it out again.
  std::uint64_t registerRecorder(const QString& name, Value value);
  // Holders named as recorders whose combinations are asked for (the rules' keys).
  std::uint64_t registerHolder(const QString& name, Holds holds);
  void unregister(std::uint64_t token);
  void setSingleKeys(SingleKeyLookup singleKeys);

  // Whether a combination may be a shortcut at all, by its keys alone.
  static bool allowed(int key, int modifiers);
  // Why the combination may not be taken by the recorder `asker` (0: none registered); nothing
  // when it may. `needsModifier` false leaves the allowed-combination rule out (the rules' keys
  // may be single letters).
  std::optional<Refusal> check(int key, int modifiers, std::uint64_t asker = 0, bool needsModifier = true) const;

  // The alert's texts: "The key combination … cannot be used" and the reason naming the holder.
  static QString alertTitle(int key, int modifiers);
  static QString informativeText(const Refusal& refusal);

  // The item of a menu tree whose key equivalent the combination is.
  static std::optional<QString> menuItemFor(const KMenu* menu, int key, int modifiers);

 private:
  struct Entry {
    std::uint64_t token;
    QString name;
    Value value;
    Holds holds;
  };
  MenuLookup menus_;
  SingleKeyLookup singleKeys_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t lastToken_ = 0;
};

}  // namespace skylark
