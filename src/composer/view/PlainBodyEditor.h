// The composer's first body editor: plain text in a QPlainTextEdit; its snapshot answers at once.
#pragma once

#include <QPlainTextEdit>

#include "composer/ComposerEditorPort.h"

namespace skylark {

class PlainBodyEditor final : public QPlainTextEdit, public ComposerEditorPort {
  Q_OBJECT
 public:
  explicit PlainBodyEditor(QWidget* parent = nullptr);

  void setOwner(EditorOwner* owner) override { owner_ = owner; }
  void load(const EditorContent& content) override;
  bool ready() const override { return ready_; }
  void snapshot(std::function<void(BodySnapshot)> done) override;
  void setTextOnly(bool) override {}  // always plain
  void focusBody() override;
  bool takesContentInParts() const override { return true; }
  void appendFirstContent(const QString& text) override;
  void replaceSignature(const QString& old, const QString& now, const QString& nowHtml = {}) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  EditorOwner* owner_ = nullptr;
  bool ready_ = false;
  bool loading_ = false;
};

}  // namespace skylark
