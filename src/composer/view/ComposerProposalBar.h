// The files a link proposed to attach (a mailto: link's "attach="), one row each above the
// attachments: the file's name with "Attach" and "Ignore", or, for a file that can't be attached,
// its name and the reason with "Ignore" alone. Nothing is attached until "Attach" is clicked; a
// row leaves once answered, and the bar with its last row.
#pragma once

#include <QList>
#include <QWidget>

#include <functional>

#include "model/LightModelExtension.h"

class QLabel;
class QPushButton;

namespace skylark {

class ComposerProposalBar : public QWidget {
  Q_OBJECT
 public:
  ComposerProposalBar(QList<ProposedFile> files, std::function<void(const QString& path)> attach, QWidget* parent = nullptr);

  int rows() const { return int(rows_.size()); }
  QLabel* label(int row) const { return rows_.value(row).label; }
  // Null for a refused file.
  QPushButton* attachButton(int row) const { return rows_.value(row).attach; }
  QPushButton* ignoreButton(int row) const { return rows_.value(row).ignore; }

 signals:
  // A row was answered; `rows()` says how many are left.
  void answered();

 private:
  struct Row {
    QWidget* box = nullptr;
    QLabel* label = nullptr;
    QPushButton* attach = nullptr;
    QPushButton* ignore = nullptr;
    ProposedFile file;
  };
  void remove(QWidget* box);

  QList<Row> rows_;
  std::function<void(const QString&)> attach_;
};

}  // namespace skylark
