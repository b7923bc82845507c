// A composer header's host that answers the calls a test or a benchmark does not look at: the
// ones it does look at are overridden in the derived host.
#pragma once

#include "composer/ComposerHeaderPort.h"

namespace skylark::testing {

struct QuietHeaderHost : HeaderHost {
  qint64 composerType() const override { return 0; }
  void headerEdited() override {}
  void identityChosen(const QString&) override {}
  void UpdateName(const QString&) override {}
  void sendMail(bool) override {}
  void SaveDraft(std::function<void(Error)> done) override { done(Error()); }
};

}  // namespace skylark::testing
