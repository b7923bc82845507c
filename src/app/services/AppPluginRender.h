// The render plug-ins behind the message view: the one enabled plug-in holding the unique render
// hook makes the page from the display HTML, then every enabled stacking renderer changes it in
// the plug-ins' order. Asked after the message is shown; an answer later than the render limit is
// cut off, so a slow renderer leaves the page as the others made it and holds up nothing.
#pragma once

#include <QCborMap>

#include <memory>

#include "ui/reader/ReaderPorts.h"

namespace skylark {

class SLPluginManager;

class PluginMessageRender final : public RenderPluginPort {
 public:
  static constexpr int kRenderLimitMs = 2000;

  explicit PluginMessageRender(std::weak_ptr<SLPluginManager> manager, int limitMs = kRenderLimitMs)
      : manager_(std::move(manager)), limitMs_(limitMs) {}

  bool rendersMessages() const override;
  // Main thread. A failing or declining plug-in is passed over: the page is the others' work.
  void render(const QString& display, const QString& prefix, const ShownMessage& message,
              std::function<void(std::optional<QString>)> done) override;

  // What a renderer is given of the message shown: account, row id, revision, sender address.
  static QCborMap snapshotOf(const ShownMessage& message);

 private:
  std::weak_ptr<SLPluginManager> manager_;
  int limitMs_;
};

}  // namespace skylark
