// What a paste or a drop brings into a message body from outside (web pages, office programs):
// libxml2's lenient HTML parser without network builds the tree, and the markup is written anew
// from an allow-list of elements, attributes, style properties and link schemes. Nothing a page
// carries can run, fetch or read: scripts, handlers, frames, forms and style sheets go, remote
// images are held, local file images are dropped unread. Pure; any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace skylark {

// The image sources one editor admits.
struct PasteImageSources {
  // data:image/... URIs up to this many bytes of URI; 0 admits none.
  qsizetype maxDataUriBytes = 8 * 1024 * 1024;
  // Our own image schemes (for the body editor "skylark-edit"), without the colon.
  QStringList ownSchemes;
  // http and https images are kept as held images (their address under `kHeldAttribute`, no
  // source), so the editor never fetches them and the sent message still names them.
  bool holdRemote = true;
  // The markup a message is sent with: http and https images keep their address as their source
  // (held ones get it back), for the recipient's client to decide on, and a cited block keeps
  // its mark. Wins over `holdRemote`.
  bool sentForm = false;
};

struct PasteResult {
  QString html;            // one <div> holding the kept content
  int heldImages = 0;      // remote images kept as held ones
  int droppedImages = 0;   // images whose source was not admitted (file:, scripts, unknown)
  int droppedFileImages = 0;  // of those, the ones naming a local file (never read)
};

class PasteSanitizer {
 public:
  // The attribute that holds a held remote image's address (the message pre-pass uses the same).
  static constexpr char kHeldAttribute[] = "data-skylark-remote";
  // Nesting deeper than this keeps its text but loses its elements.
  static constexpr int kMaxDepth = 128;

  static PasteResult sanitize(const QString& html, const PasteImageSources& images);
  // Plain text as markup: each line escaped, lines joined by <br>, in one <div>.
  static QString plainTextHtml(const QString& text);

  // The schemes a pasted link may keep: http, https, mailto and ftp.
  static bool linkAllowed(const QString& href);
};

}  // namespace skylark
