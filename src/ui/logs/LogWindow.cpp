// The log window's bar, header and drawn rows over the headless log rows.
#include "ui/logs/LogWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/LogController.h"
#include "logs/LogTableModel.h"
#include "platform/ui/KCanvas.h"
#include "ui/logs/DrawnTable.h"
#include "platform/ui/KFont.h"
#include "platform/ui/KPath.h"
#include "platform/ui/KScrollView.h"
#include "platform/ui/KTableView.h"
#include "platform/ui/KTableViewDataSource.h"
#include "platform/ui/KTextCell.h"
#include "platform/ui/KView.h"

namespace skylark {

namespace {

// Lays a filter bar, a strip of titles and a drawn table over a LogTableModel, which holds the
// rows and does the filtering and deleting. The user's choices go to the model as calls; its news
// comes back through LogTableSource as a table reload or a plain redraw. The table asks the same
// source for its row views, and a LogCell keeps a row number, looking up the texts in the model
// while it draws. Header and cells both place themselves by LogWindow::columns(), which keeps
// titles and texts aligned.
constexpr double kRowHeight = 17;
constexpr double kHeaderHeight = 18;
// LogCell gives itself this id and the source looks for reusable cells by it, so both must use the
// one constant.
const QString kCellId = QStringLiteral("MyView_Logx");

// The level's mark in the first column: its colour, grey for debug.
QColor levelColour(qint64 level) {
  switch (level) {
    case LogDebug: return QColor(150, 150, 150);
    case LogInfoLevel: return QColor(40, 120, 220);
    case LogWarning: return QColor(235, 160, 20);
    case LogErrorLevel: return QColor(215, 40, 40);
    default: return {};
  }
}

const KFont& rowFont() {
  // Kept to the end of the process: fonts must not be let go after the application that made them.
  static const KFont* font = new KFont(KFont::system(11));
  return *font;
}

// One row's view. It is reused for other rows, so it holds nothing of a row but its number.
class LogCell final : public KView {
 public:
  LogCell(const QRectF& frame, LogWindow* window) : KView(frame), window_(window) { setViewId(kCellId); }
  void setRow(qint64 row) {
    row_ = row;
    setNeedsDisplay();
  }
  void drawRect(KCanvas& canvas, const QRectF&) override {
    // A new cell has row -1 and stays blank until setRow().
    if (!window_ || row_ < 0) return;
    const auto& columns = LogWindow::columns();
    // The width is part of the picture's key, "grid1000" for a 1000-point row, so a row of another
    // width gets a picture of its own.
    const QRectF row(0, 0, bounds().width(), kRowHeight);
    // White with the columns' grid lines: the same for every row of a width, drawn once.
    window_->rowPictures().draw(canvas, QStringLiteral("grid%1").arg(row.width()), row, [&](KCanvas& c) {
      c.setFillColor(Qt::white);
      c.fillRect(row);
      c.setFillColor(QColor(225, 225, 225));
      // A line lies one point left of its column: Level starts at 16, so its line is at 15. Column
      // 0 has no left neighbour and gets none.
      for (qsizetype i = 1; i < columns.size(); ++i) c.fillRect(QRectF(columns[i].x - 1, 0, 1, kRowHeight));
    });
    // A row not read yet draws empty; its page is asked for and the row is drawn when it comes.
    const ShownLogRow* shown = window_->model()->shownAt(row_);
    if (!shown) return;
    const QColor text = window_->model()->isCurrent(shown->row) ? QColor(Qt::black) : QColor(Qt::gray);
    // The texts were made when the row's page was read: a draw formats nothing.
    const QStringList& texts = shown->texts;
    if (const QColor mark = levelColour(shown->row.typex); mark.isValid()) {
      // The dot covers 3 to 13 both ways, inside the 16-point column and the 17-point row. The
      // picture is one point larger on each side, so the dot's soft edge is not cut off.
      const QRectF dot(columns[0].x + 3, 3, 10, 10);
      window_->rowPictures().draw(canvas, QStringLiteral("dot%1").arg(mark.rgba()), dot.adjusted(-1, -1, 1, 1), [&](KCanvas& c) {
        c.setFillColor(mark);
        c.fill(KPath::oval(dot));
      });
    }
    // Column 0 holds the mark, so texts start at 1. The list shares the columns' order, and
    // value() gives an empty text where it is too short.
    for (qsizetype i = 1; i < columns.size(); ++i) {
      // A log line quotes servers and mail: drawn as written, never read as markup.
      drawPlainText(canvas, texts.value(i), QRectF(columns[i].x + 2, 1, columns[i].width - 4, kRowHeight), rowFont(), text);
    }
  }

 private:
  QPointer<LogWindow> window_;
  qint64 row_ = -1;
};

// The column titles above the rows.
class LogHeader final : public KView {
 public:
  explicit LogHeader(const QRectF& frame) : KView(frame) {}
  void drawRect(KCanvas& canvas, const QRectF&) override {
    canvas.setFillColor(QColor(245, 245, 245));
    canvas.fillRect(bounds());
    for (const auto& c : LogWindow::columns())
      drawPlainText(canvas, QObject::tr(c.header), QRectF(c.x + 2, 2, c.width - 4, kHeaderHeight), rowFont(), QColor(60, 60, 60));
  }
};

}  // namespace

// Data source, delegate and model listener in one. The window owns it and it points back weakly,
// so the two don't keep each other alive; without a window it reports no rows.
class LogTableSource final : public KTableViewDataSource, public KTableViewDelegate, public LogTableModel::Listener {
 public:
  explicit LogTableSource(LogWindow* window) : window_(window) {}
  qint64 numberOfRowsInTableView(KTableView&) override { return window_ ? window_->model()->rowCount() : 0; }
  KView* viewForTableColumn(KTableView& table, const QString&, qint64 row) override {
    return reusedRowCell<LogCell>(table, kCellId, kRowHeight, window_.data(), row);
  }
  std::optional<double> uniformRowHeight(KTableView&) override { return kRowHeight; }
  void reloaded() override {
    if (window_) window_->rowsChanged();
  }
  void rowsArrived() override {
    // Cells ask the model again in drawRect, so newly read rows need a redraw and no reload.
    if (window_) window_->table()->setNeedsDisplay();
  }

 private:
  QPointer<LogWindow> window_;
};

// Each x is the sum of the widths before it: 16 + 50 = 66 for Session, and so on to 971 + 29 =
// 1000, which is kWidth. Changing one width means moving all later columns.
const QList<LogWindow::Column>& LogWindow::columns() {
  // Widths as the bar's design sets them, each at least its minimum.
  static const QList<Column> c{{"", 0, 16},          {"Level", 16, 50},  {"Session", 66, 40}, {"Version", 106, 40}, {"Date", 146, 170},
                               {"Description", 316, 400}, {"Code", 716, 55}, {"Acc", 771, 200}, {"Info", 971, 29}};
  return c;
}

LogWindow::LogWindow(std::shared_ptr<LogTableModel> model, QWidget* parent)
    : KWindow(QRectF(0, 0, kWidth, 520), parent), model_(std::move(model)) {
  setWindowTitle(QStringLiteral("Logs Window "));
  setMinSize(QSizeF(600, 240));
  auto* content = new KView(QRectF(0, 0, kWidth, 520));
  setContentView(content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new QWidget(content);
  bar->setFixedHeight(int(kBarHeight));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(20, 4, 10, 4);
  level_ = new QComboBox(bar);
  level_->setObjectName(QStringLiteral("LogLevel"));
  level_->setFixedWidth(100);
  // The filter value travels as the item's data, with 0 for "All"; the handlers below read the
  // data, not the index.
  for (qint64 l : LogTableModel::levels()) level_->addItem(l ? LogTableModel::levelText(l) : QStringLiteral("All"), l);
  code_ = new QComboBox(bar);
  code_->setObjectName(QStringLiteral("LogCode"));
  code_->setFixedWidth(120);
  code_->addItem(QStringLiteral("All"), qint64(0));
  for (qint64 c : LogTableModel::codes()) code_->addItem(LogController::NameForOp(c), c);
  said_ = new QLabel(bar);
  said_->setTextFormat(Qt::PlainText);
  clean_ = new QPushButton(QStringLiteral("Clean"), bar);
  clean_->setObjectName(QStringLiteral("LogClean"));
  clean_->setFixedWidth(100);
  refresh_ = new QPushButton(QStringLiteral("Refresh"), bar);
  refresh_->setObjectName(QStringLiteral("LogRefresh"));
  refresh_->setFixedWidth(100);
  row->addWidget(level_);
  row->addSpacing(20);
  row->addWidget(code_);
  row->addSpacing(20);
  row->addWidget(said_, 1);
  row->addWidget(clean_);
  row->addSpacing(5);
  row->addWidget(refresh_);
  layout->addWidget(bar);

  auto* header = new LogHeader(QRectF(0, 0, kWidth, kHeaderHeight));
  header->setFixedHeight(int(kHeaderHeight));
  layout->addWidget(header);
  const DrawnTable drawn = makeDrawnTable(QStringLiteral("Log"), QSizeF(kWidth, 460), kRowHeight);
  scroll_ = drawn.scroll;
  table_ = drawn.table;
  source_ = std::make_shared<LogTableSource>(this);
  table_->setDataSource(source_);
  table_->setDelegate(source_);
  layout->addWidget(scroll_, 1);
  model_->setListener(std::static_pointer_cast<LogTableModel::Listener>(source_));

  // activated comes from the user's choice alone, so setting a box from code does not filter.
  connect(level_, &QComboBox::activated, this, [this](int index) { model_->setLevel(level_->itemData(index).toLongLong()); });
  connect(code_, &QComboBox::activated, this, [this](int index) { model_->setCode(code_->itemData(index).toLongLong()); });
  connect(clean_, &QPushButton::clicked, this, [this] { askToClean(); });
  connect(refresh_, &QPushButton::clicked, this, [this] { model_->refresh(); });
  // Shows what the model already holds; the listener hears just what happens from now on.
  rowsChanged();
}

// The model is shared and may outlive the window, so the listener is taken off here.
LogWindow::~LogWindow() { model_->setListener({}); }

QString LogWindow::cleanedText() const { return said_->text(); }

void LogWindow::rowsChanged() { table_->reloadData(); }

void LogWindow::askToClean() {
  const qint64 count = model_->storedCount();
  if (count == 0) return;
  // Window-modal and answered later: the main thread never waits on the question.
  auto* question = new QMessageBox(QMessageBox::Question, QStringLiteral("Clean"), LogTableModel::cleanQuestion(count),
                                   QMessageBox::Cancel, this);
  question->setObjectName(QStringLiteral("LogCleanQuestion"));
  question->setTextFormat(Qt::PlainText);
  QPushButton* remove = question->addButton(tr("Delete"), QMessageBox::DestructiveRole);
  question->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<LogWindow> self(this);
  connect(question, &QMessageBox::finished, this, [self, question, remove](int) {
    // The button itself is compared, since the number passed to finished is no standard value for
    // an added button. Cancel and Escape end here too.
    if (!self || question->clickedButton() != remove) return;
    // The answer may come after the window has gone, hence the weak pointer in the callback.
    self->model_->clean([self](qint64 deleted) {
      if (self) self->said_->setText(LogTableModel::cleanedText(deleted));
    });
  });
  question->open();
}

}  // namespace skylark
