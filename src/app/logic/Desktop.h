// What the controller asks of the desktop beside the application shell: opening links and files,
// previews, revealing files in the file manager, closing a shown notification, the clipboard and
// the installed font families; and the sounds it plays by name.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace skylark {

class Desktop {
 public:
  virtual ~Desktop() = default;

  // `background`: without bringing the opening program forward, where the desktop can.
  virtual bool openUrl(const QUrl& url, bool background) = 0;
  virtual bool openFile(const QString& path) = 0;
  virtual bool preview(const QStringList& paths) = 0;
  virtual bool reveal(const QStringList& paths) = 0;
  // Takes back a notification the desktop still shows; its identifier as it was delivered.
  virtual void closeNotification(const QString& identifier) = 0;
  virtual QString clipboardText() const = 0;
  virtual void setClipboardText(const QString& text) = 0;
  virtual QStringList fontFamilies() const = 0;
};

// Plays one of the program's sounds by its name ("error.wav", the chosen exit sound); returns at
// once. Without a volume the sound plays at its own. Any thread.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual void playSound(const QString& name, std::optional<double> volume) = 0;
};

}  // namespace skylark
