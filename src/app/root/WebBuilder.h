// The web profile every page that shows mail is of, with its scheme handlers: made once, after
// the application object, and handed down to the reading pane, printing, the composers' editors
// and the converters. The application owns the engine's profile and deletes it with itself.
#pragma once

#include <memory>

namespace skylark {

class MailWebProfile;

struct WebParts {
  std::shared_ptr<MailWebProfile> profile;
};

WebParts buildWeb();

}  // namespace skylark
