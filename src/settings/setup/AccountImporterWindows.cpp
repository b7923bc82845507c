// The import and progress windows.
#include "settings/setup/AccountImporterWindows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "core/Localized.h"
#include "platform/ui/KButton.h"
#include "settings/setup/AccountImporter.h"
#include "settings/setup/AccountImporterProgressView.h"
#include "settings/setup/AccountImporterView.h"

namespace skylark {

namespace {

// A window that asks before it closes.
class ImporterWindow final : public KWindow {
 public:
  ImporterWindow(const QRectF& rect, Qt::WindowFlags flags, std::function<bool()> mayClose, std::function<void()> closed)
      : KWindow(rect, nullptr, flags), mayClose_(std::move(mayClose)), closed_(std::move(closed)) {
    setAttribute(Qt::WA_DeleteOnClose, false);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (mayClose_ && !mayClose_()) {
      event->ignore();
      return;
    }
    event->accept();
    if (closed_) closed_();
  }

 private:
  std::function<bool()> mayClose_;
  std::function<void()> closed_;
};

QRectF centred(QSizeF size) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRectF area = screen ? QRectF(screen->availableGeometry()) : QRectF(0, 0, 1280, 800);
  return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(), size.height());
}

}  // namespace

AccountImporterWindows::AccountImporterWindows(Hooks hooks) : hooks_(std::move(hooks)) {}

AccountImporterWindows::~AccountImporterWindows() {
  delete importerWindow_.data();
  delete progressWindow_.data();
}

AccountImporterView* AccountImporterWindows::importView() const {
  return importerWindow_ ? dynamic_cast<AccountImporterView*>(importerWindow_->contentView()) : nullptr;
}

AccountImporterProgressView* AccountImporterWindows::progressView() const {
  return progressWindow_ ? dynamic_cast<AccountImporterProgressView*>(progressWindow_->contentView()) : nullptr;
}

void AccountImporterWindows::showAccountImporterInternal() {
  if (!hooks_.importer) return;
  // Each opening is a new window; the one before goes without bringing the set-up back.
  if (importerWindow_) {
    KWindow* old = importerWindow_;
    importerWindow_ = nullptr;
    old->hide();
    old->deleteLater();
  }
  const QSizeF size(600, 500);
  auto* window = new ImporterWindow(centred(size), Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint, {},
                                    [this] { importWindowClosed(); });
  window->setObjectName(QStringLiteral("Importer"));
  window->setWindowTitle(L("Import Account"));
  auto* view = new AccountImporterView(QRectF(QPointF(0, 0), size), hooks_.importer);
  view->setImportAction([this] { showAccountProgressImporter(); });
  window->setContentView(view);
  importerWindow_ = window;
  view->showLooking();
  const QString home = hooks_.importer->getSandBoxAccess();
  // Discovery reads other programs' files, perhaps large or locked: never here.
  QPointer<KWindow> alive(window);
  hooks_.importer->discoverLater(home, [alive](const QList<ImportableAccountPtr>& found) {
    if (!alive) return;
    if (auto* v = dynamic_cast<AccountImporterView*>(alive->contentView())) v->ReloadData(found);
  });
  window->makeKeyAndOrderFront();
}

void AccountImporterWindows::importWindowClosed() {
  // Only the user's close comes here: "Import" hides the window without closing it.
  const auto reopen = hooks_.reopenSetup;
  const auto hasAccounts = hooks_.hasAccounts;
  if (!reopen) return;
  QTimer::singleShot(hooks_.reopenDelayMs, [reopen, hasAccounts] { reopen(!(hasAccounts && hasAccounts())); });
}

void AccountImporterWindows::showAccountProgressImporter() {
  if (!hooks_.importer || hooks_.importer->importing()) return;
  if (importerWindow_) importerWindow_->hide();
  if (progressWindow_) {
    progressWindow_->hide();
    progressWindow_->deleteLater();
  }
  const QSizeF size(600, 160);
  // No close button while the run goes on; once it has ended, however it ended, a close is
  // "Import Complete".
  auto* window = new ImporterWindow(
      centred(size), Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint,
      [this] {
        const auto* v = progressView();
        return v && !v->btnOk->isHidden();
      },
      [this] { endImport(); });
  window->setObjectName(QStringLiteral("Progress"));
  window->setWindowTitle(L("Importing Account"));
  auto* view = new AccountImporterProgressView(QRectF(QPointF(0, 0), size), hooks_.importer);
  view->setOkAction([this] { endImport(); });
  window->setContentView(view);
  progressWindow_ = window;
  window->makeKeyAndOrderFront();
  if (!hooks_.importer->startImport()) view->endImport();
}

void AccountImporterWindows::endImport() {
  if (progressWindow_) progressWindow_->hide();
  if (hooks_.finished) hooks_.finished();
}

}  // namespace skylark
