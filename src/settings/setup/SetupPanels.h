// The set-up's windows on screen: the titled "Add Account" panel holding the sheet, the loading
// panel holding the cover, the swap between them, and the alerts on the add-account window.
#pragma once

#include <QPointer>

#include <functional>

#include "settings/setup/AddAccountView.h"
#include "settings/setup/SetupWindows.h"

namespace skylark {

class AddAccountController;
class CoverView;
class Panel;

class SetupPanels : public SetupWindows {
 public:
  struct Hooks {
    std::function<void()> showMainWindow;  // the application's Show
    std::function<void()> terminate;       // the quit protocol
    std::function<AddAccountView::Delegate()> sheetDelegate;
    std::function<void()> closed;          // the window's close button: Cancel
    std::function<void()> firstPaint;      // the add-account window's first paint, once per opening
  };
  explicit SetupPanels(Hooks hooks);
  ~SetupPanels() override;

  SetupForm* open() override;
  void setPage(int windowStatus) override;
  void animatePage(int windowStatus, std::function<void()> sheetChanges, std::function<void()> completion) override;
  void flip() override;
  void hideAddWindow() override;
  void hideLoadingWindow() override;
  bool isShowing() const override;
  void setCoverTitle(const QString& text) override;
  void startCoverSpinner() override;
  void stopCoverSpinner() override;
  void setCoverImage(const QImage& image) override;
  void showAlert(const Alert& alert, std::function<void(int index)> done) override;
  bool confirmClearText(const QString& host, qint64 port) override;
  // The warning before a password goes unencrypted to host and port, as a sheet on the window
  // (or alone): yes when the user chose to send it.
  static bool confirmClearTextOn(QWidget* window, const QString& host, qint64 port);
  // The question before the password goes to a host outside the address's domain.
  static bool confirmPasswordHostOn(QWidget* window, const QString& domain, const QString& host);
  void showMainWindow() override;
  void terminate() override;

  Panel* loginWindow() const;
  Panel* loadingWindow() const;
  AddAccountView* sheet() const;
  CoverView* cover() const;

 private:
  Hooks hooks_;
  QPointer<Panel> login_, loading_;
  QPointer<AddAccountView> sheet_;
  QPointer<CoverView> cover_;
};

}  // namespace skylark
