// The off-screen print view as the message commands see it; the widget side implements it over
// the message web view and the system's printing.
#pragma once

#include <QString>

#include <memory>

namespace skylark {

class LightModel;

// Page set-up of a message print: top-aligned, scaled to 70 %, no margins.
struct PrintSettings {
  bool verticallyCentered = false;
  double scalingFactor = 0.7;
  double leftMargin = 0, rightMargin = 0, topMargin = 0, bottomMargin = 0;
};

class PrintPort {
 public:
  virtual ~PrintPort() = default;
  // Loads the message; once its content is laid out the view calls back the controller's
  // PrintMessageViewDirectly with itself and the message's subject.
  virtual void Populate(const std::shared_ptr<LightModel>& message) = 0;
  // Runs the print job of the view on the calling thread with these settings.
  virtual void runPrint(const std::shared_ptr<void>& view, const PrintSettings& settings, const QString& jobTitle) = 0;
};

// Where no print view is connected (a controller without windows): each request says so in the
// log instead of vanishing.
class UnconnectedPrint final : public PrintPort {
 public:
  void Populate(const std::shared_ptr<LightModel>& message) override;
  void runPrint(const std::shared_ptr<void>& view, const PrintSettings& settings, const QString& jobTitle) override;
};

}  // namespace skylark
