// One control bound to one preference key: it shows the store's value when made and whenever the
// store announces a change of that key (a menu, another pane), and a user action runs the setter,
// then the usage event. Values shown by code send nothing.
#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

#include "core/PreferenceKeys.h"

namespace skylark {

class KCheckBox;
class KPopUpButton;
class PreferenceModel;

class PrefBinding {
 public:
  using Usage = std::function<void(const QString& event)>;
  using ReadFlag = std::function<bool(const PreferenceModel&)>;
  using WriteFlag = std::function<void(PreferenceModel&, bool)>;
  using ReadInteger = std::function<qint64(const PreferenceModel&)>;
  using WriteInteger = std::function<void(PreferenceModel&, qint64)>;
  using ReadString = std::function<QString(const PreferenceModel&)>;
  using WriteString = std::function<void(PreferenceModel&, const QString&)>;

  // A check box: ticked when `read` answers YES; a click stores its state.
  static std::unique_ptr<PrefBinding> checkBox(KCheckBox* box, std::shared_ptr<PreferenceModel> prefs, PrefKey key,
                                               ReadFlag read, WriteFlag write, QString event, Usage usage);
  // A pop-up whose items' tags are the stored values: a stored value no item has selects nothing
  // and stays stored until the user chooses.
  static std::unique_ptr<PrefBinding> popUpByTag(KPopUpButton* popUp, std::shared_ptr<PreferenceModel> prefs, PrefKey key,
                                                 ReadInteger read, WriteInteger write, QString event, Usage usage);
  // A pop-up whose items carry the stored strings as represented objects; a stored string no item
  // carries selects the item at `fallback` (the store keeps the string).
  static std::unique_ptr<PrefBinding> popUpByString(KPopUpButton* popUp, std::shared_ptr<PreferenceModel> prefs, PrefKey key,
                                                    ReadString read, WriteString write, int fallback, QString event, Usage usage);

  ~PrefBinding();
  PrefBinding(const PrefBinding&) = delete;
  PrefBinding& operator=(const PrefBinding&) = delete;

  PrefKey key() const { return key_; }
  // Shows the store's value now.
  void refresh();

 private:
  PrefBinding(std::shared_ptr<PreferenceModel> prefs, PrefKey key);
  void observe();

  std::shared_ptr<PreferenceModel> prefs_;
  PrefKey key_;
  quint64 observer_ = 0;
  std::function<void()> show_;
};

}  // namespace skylark
