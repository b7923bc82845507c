#include "composer/RecipientWriter.h"

#include "core/KScheduler.h"
#include "model/AddressModel.h"
#include "model/ModelServices.h"

namespace skylark {

RecipientWriter::RecipientWriter(std::shared_ptr<ModelContacts> contacts, std::shared_ptr<RecipientHooks> hooks,
                                 std::shared_ptr<DispatchQueue> background)
    : contacts_(std::move(contacts)), hooks_(std::move(hooks)), background_(std::move(background)) {
  hookTimer_.setSingleShot(true);
  hookTimer_.setInterval(kHookDelayMs);
  QObject::connect(&hookTimer_, &QTimer::timeout, [this] {
    if (!hooks_ || !now_) return;
    const Recipients r = now_();
    const auto queue = background_ ? background_ : KScheduler::globalQueue(QueuePriority::Background);
    queue->async([hooks = hooks_, r] { hooks->recipientsChanged(r.to, r.cc, r.bcc); });
  });
}

void RecipientWriter::added(const QList<MCOAddress>& added, const QString& accountMail, std::function<Recipients()> now) {
  if (added.isEmpty()) return;
  if (contacts_) {
    QList<AddressPtr> batch;
    batch.reserve(added.size());
    for (const MCOAddress& a : added) batch << AddressModel::initWithMCOAddress(a);
    const auto queue = background_ ? background_ : KScheduler::globalQueue(QueuePriority::Background);
    queue->async([contacts = contacts_, batch, accountMail] { contacts->AddContacts(batch, accountMail); });
  }
  now_ = std::move(now);
  hookTimer_.start();
}

}  // namespace skylark
