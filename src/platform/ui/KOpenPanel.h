// The open panel with a completion: shown without blocking its window, it hands the chosen file
// (or "" after Cancel) to the completion on the main thread and releases itself.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace skylark {

class KOpenPanel {
 public:
  struct Options {
    QString title, prompt, startFolder;
    QStringList mimeTypes;  // empty: any file
    bool directories = false;
  };
  // Answers the panel; it is gone once the completion has run.
  static QFileDialog* begin(QWidget* parent, const Options& options, std::function<void(const QString& path)> completion);
  // The picture types the program can read.
  static QStringList imageMimeTypes();
};

}  // namespace skylark
