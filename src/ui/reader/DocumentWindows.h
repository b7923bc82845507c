// The two document windows of the conversation view. A message window shows one message, or its
// whole conversation, with the reading pane's cells, under its own conversation controller; the
// message it was opened for always stays, whatever folder the main window shows. A raw-source
// window shows a message's source read off the main thread ("Loading ..." meanwhile), in a
// read-only monospaced view with a find field. The title of both is the message's subject.
// Main thread.
#pragma once

#include <functional>
#include <memory>

#include "app/logic/RawSource.h"
#include "model/LightModel.h"
#include "platform/ui/KWindow.h"

namespace skylark {

class BodyLayoutController;
class BodyView;
class DispatchQueue;
class KSourceView;

class MessageWindow : public KWindow {
  Q_OBJECT
 public:
  // `controller`: the window's own conversation controller (a message window's kind).
  MessageWindow(LightModelPtr message, bool thread, std::shared_ptr<BodyLayoutController> controller,
                QWidget* parent = nullptr);
  ~MessageWindow() override;

  const LightModelPtr& message() const { return message_; }
  bool thread() const { return thread_; }
  BodyView* docView() const { return view_; }
  const std::shared_ptr<BodyLayoutController>& controller() const { return controller_; }
  // The space bar closes the window, as it always did (on by default).
  void setLiteralQuirks(bool on) { literalQuirks_ = on; }
  // Closes the window a moment later, as its close button would.
  void Closex();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  LightModelPtr message_;
  bool thread_ = false;
  std::shared_ptr<BodyLayoutController> controller_;
  BodyView* view_ = nullptr;
  bool literalQuirks_ = true;
};

class SourceWindow : public KWindow {
  Q_OBJECT
 public:
  using Loader = std::function<RawSource::Result()>;
  // `load` runs on `background`; its result is shown when it comes, unless the window is gone.
  SourceWindow(LightModelPtr message, Loader load, std::shared_ptr<DispatchQueue> background, QWidget* parent = nullptr);
  ~SourceWindow() override;

  // "Source of “subject”": the window says what it shows, apart from the message's own window.
  static QString titleFor(const QString& subject);
  const LightModelPtr& message() const { return message_; }
  KSourceView* sourceView() const { return view_; }
  RawSource::Result::State state() const { return state_; }
  void Search();

 signals:
  void sourceShown();

 private:
  void showResult(const RawSource::Result& result);

  LightModelPtr message_;
  KSourceView* view_ = nullptr;
  RawSource::Result::State state_ = RawSource::Result::State::Waiting;
};

}  // namespace skylark
