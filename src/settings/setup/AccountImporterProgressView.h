// The progress window's content: "Importing... n/N" with the account being imported, a bar and
// its counts while old messages come over, and "Import Complete" once the run has ended, however
// it ended. Follows the run through its notifications.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "settings/setup/ImportableAccount.h"
#include "ui/appearance/FlippedView.h"

namespace skylark {

class AccountImporter;
class KButton;
class KImageView;
class KLabel;
class KProgressBar;

class AccountImporterProgressView : public FlippedView {
 public:
  AccountImporterProgressView(const QRectF& frame, std::shared_ptr<AccountImporter> importer);
  ~AccountImporterProgressView() override;

  void updateInterface(const ImportableAccountPtr& record);
  void progressbar(bool activate, qint64 imported, qint64 failed, qint64 total);
  void endImport();
  void setOkAction(std::function<void()> action) { ok_ = std::move(action); }
  // "Import Complete", by click or Return.
  void OkEndImport();

  KLabel* importAccountsField = nullptr;
  KProgressBar* progressDown = nullptr;
  KImageView* imvIcon = nullptr;
  KLabel* accountField = nullptr;
  KLabel* countField = nullptr;
  KButton* btnOk = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::shared_ptr<AccountImporter> importer_;
  std::function<void()> ok_;
  std::vector<NotificationCenter::Token> observers_;
};

}  // namespace skylark
