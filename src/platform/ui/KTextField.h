// The kit's text field. Style 0 is a label drawn by a text cell; style 1 an editable, bordered
// field (a QLineEdit at the frame). Text set by code sends nothing; the edit handler hears the
// user's edits only. A validation hook refuses a value at the end of editing, and the field then
// keeps the focus.
#pragma once

#include <QPointer>

#include <functional>

#include "platform/ui/KTextCell.h"
#include "platform/ui/KView.h"

class QLineEdit;

namespace skylark {

class KTextField : public KView {
 public:
  enum Style { kLabel = 0, kEditable = 1 };
  using EditHandler = std::function<void(KTextField* field)>;
  // Answers whether the text may stand; a refusal keeps the focus in the field.
  using Validator = std::function<bool(KTextField* field, const QString& text)>;

  KTextField(const QRectF& frame, Style style, QWidget* parent = nullptr);
  ~KTextField() override;

  Style style() const { return style_; }
  bool isEditable() const { return style_ == kEditable; }
  qint64 tag() const { return tag_; }
  void setTag(qint64 tag) { tag_ = tag; }

  QString stringValue() const;
  void setStringValue(const QString& text);  // sends no edit
  QString placeholderString() const;
  void setPlaceholderString(const QString& text);
  void setFont(const KFont& font);
  void setTextColor(const QColor& color);
  void setAlignment(KTextCell::Alignment alignment);
  void setTruncatesLastVisibleLine(bool on);
  KTextCell& textCell() { return cell_; }

  void setEditHandler(EditHandler handler) { edited_ = std::move(handler); }
  void setValidator(Validator validator) { validator_ = std::move(validator); }
  // Whether the last end of editing was accepted.
  bool lastValueAccepted() const { return accepted_; }

  // Typing from code, as a user's keystrokes arrive (tests and the typing aids' checks).
  void typeText(const QString& text);
  QLineEdit* lineEdit() const;

  void drawRect(KCanvas& canvas, const QRectF& dirty) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  virtual void configureEdit(QLineEdit* edit);

 private:
  void finishEditing();

  Style style_;
  qint64 tag_ = 0;
  KTextCell cell_;
  QPointer<QLineEdit> edit_;
  EditHandler edited_;
  Validator validator_;
  bool accepted_ = true;
  bool setting_ = false;
};

// A field whose text is shown masked. Its text is taken exactly as typed (spaces included).
class KSecureTextField : public KTextField {
 public:
  explicit KSecureTextField(const QRectF& frame, QWidget* parent = nullptr);

 protected:
  void configureEdit(QLineEdit* edit) override;
};

}  // namespace skylark
