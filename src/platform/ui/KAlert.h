// Alerts: a message, an informative text, a style and buttons in order. Asked as a sheet, the
// answer is 1000 plus the pressed button's index; Return presses the default (first) button and
// Escape the button titled "Cancel".
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace skylark {

class KWindow;

class KAlert : public QDialog {
  Q_OBJECT
 public:
  enum class Style { warning, informational, critical };
  static constexpr int kFirstButtonReturn = 1000;
  using Completion = std::function<void(int code)>;
  // Answers a running alert with the index of the button to press, or nothing to leave it to the
  // user. Tests set one so alerts answer without a person.
  using AutoAnswer = std::function<std::optional<int>(const KAlert& alert)>;

  explicit KAlert(QWidget* parent = nullptr);
  ~KAlert() override;

  QString messageText() const;
  void setMessageText(const QString& text);
  QString informativeText() const;
  void setInformativeText(const QString& text);
  // A view under the informative text (a link line, say); the alert takes it over.
  void setAccessoryView(QWidget* view);
  QWidget* accessoryView() const { return accessory_; }
  Style alertStyle() const { return style_; }
  void setAlertStyle(Style style);
  // Buttons in the order added: the first is the default and sits at the right end of the row.
  QPushButton* addButtonWithTitle(const QString& title);
  QList<QPushButton*> buttons() const { return buttons_; }
  QStringList buttonTitles() const;

  // Runs the alert as a sheet of the window (application-modal when there is none) in a local
  // event loop, and answers 1000 + the index of the button pressed.
  int runModalSheetForWindow(KWindow* window);
  // The same on the application's main window.
  int runModalSheet();
  // The form for new code: shows the sheet and returns at once; the completion gets the code.
  void beginSheet(KWindow* window, Completion completion);

  // The alert's answer if it ends now with the button at index (what a press gives).
  void pressButton(int index);

  static AutoAnswer setAutoAnswer(AutoAnswer hook);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void present(KWindow* window);
  void finish(int code);
  int cancelIndex() const;

  Style style_ = Style::warning;
  QLabel* icon_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* informative_ = nullptr;
  QHBoxLayout* row_ = nullptr;
  QVBoxLayout* accessoryRow_ = nullptr;
  QPointer<QWidget> accessory_;
  QList<QPushButton*> buttons_;
  Completion completion_;
  bool running_ = false;
};

}  // namespace skylark
