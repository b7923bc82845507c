// The back ends' rules neighbour over the rules engine: new and sent mail through the stored
// rules. The engine carries mail into another account through the history's transfers, never
// through a back end's rule connection, so no hand-over is ever asked of it here.
#pragma once

#include <memory>

#include "app/logic/UnbuiltNeighbours.h"
#include "rules/engine/RulesEngine.h"

namespace skylark {

class RulesNeighbour final : public RulesPart {
 public:
  explicit RulesNeighbour(std::shared_ptr<RulesEngine> engine) : engine_(std::move(engine)) {}
  void PrepareRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) override {
    if (engine_) engine_->PrepareRules(records, inbound, folder);
  }
  void RulesCheckBegins(const FolderPtr& folder) override {
    if (engine_) engine_->CheckBegins(folder);
  }
  void RulesCheckEnds(const FolderPtr& folder) override {
    if (engine_) engine_->CheckEnds(folder);
  }
  QList<LightModelPtr> InOutboundRules(const QList<LightModelPtr>& records, bool inbound, const FolderPtr& folder) override {
    return engine_ ? engine_->InOutboundRules(records, inbound, folder) : QList<LightModelPtr>{};
  }
  bool TransfersRuleToOther(const QByteArray&, const OpModelPtr&, const ActionPrepareModel&,
                            const std::function<void()>& meanwhile) override {
    if (meanwhile) meanwhile();
    return false;
  }
  const std::shared_ptr<RulesEngine>& engine() const { return engine_; }

 private:
  std::shared_ptr<RulesEngine> engine_;
};

}  // namespace skylark
