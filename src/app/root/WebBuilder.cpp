/*
 * Creates the shared mail web profile and returns it in WebParts.
 */
#include "app/root/WebBuilder.h"

#include "platform/web/MailWebProfile.h"

namespace skylark {

WebParts buildWeb() {
  WebParts parts;
  parts.profile = MailWebProfile::create();
  return parts;
}

}  // namespace skylark
