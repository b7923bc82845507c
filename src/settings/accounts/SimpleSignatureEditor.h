// A signature editor over a rich QTextEdit. It shows our image URLs from the pictures the pane
// read for it and fetches nothing else: remote images stay unloaded.
#pragma once

#include <QTextEdit>

#include "settings/accounts/SignatureEditor.h"

namespace skylark {

class SimpleSignatureEditor final : public QTextEdit, public SignatureEditor {
 public:
  explicit SimpleSignatureEditor(QWidget* parent = nullptr);

  QWidget* widget() override { return this; }
  void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }
  void load(const QString& html, const QMap<QString, QImage>& images, quint64 generation) override;
  quint64 generation() const override { return generation_; }
  bool loaded() const override { return loaded_; }
  QString html() const override { return toHtml(); }
  bool insertImage(quint64 generation, const QString& url, const QImage& image) override;
  void insertLink() override;
  // What a drop or a paste of that data does.
  void paste(const QMimeData* source) { insertFromMimeData(source); }

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  Delegate delegate_;
  quint64 generation_ = 0;
  bool loaded_ = false;
  bool loading_ = false;
};

}  // namespace skylark
