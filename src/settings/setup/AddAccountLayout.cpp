// The sheet's table. Texts are the English keys of the localisation. The newsletter box is built
// but stays hidden: this build has no newsletter service, and nothing is ever sent. The security
// menus are wider than the port column's old 80 points so that "None (unencrypted)" can be read.
#include "settings/setup/AddAccountLayout.h"

namespace skylark {

namespace {

using K = SetupControlKind;
using M = SetupMember;

}  // namespace

// Holds the sheet's controls as one constant table and turns a row into a rectangle for a given
// sheet size. The rows, a height from heightForStatus and frameIn belong together: a row with a
// negative x or the bottom flag has no real position until the sheet's size is known. The table is
// never altered once built, so after a page change the frames come from calling frameIn again with
// the new height, not from editing rows.
const std::vector<SetupRow>& AddAccountLayout::rows() {
  // Rows are filled by position in the field order of SetupRow, so a field added in the middle of
  // that struct shifts the values here. The fade places run from 1 to 23 without a gap over rows
  // 17 to 40, skipping row 38, and each row with a place starts hidden. The Exchange list takes
  // only rows 20, 21, 23 and 24, as 1 to 4. A row put into the middle of either list means
  // renumbering the places after it.
  static const std::vector<SetupRow> table = {
      {1, M::background, K::imageView, {0, 0, 700, 700}, false, {}, 0, 0, 0, false},
      {2, M::logo, K::imageView, {308, 30, 84, 84}, false, {}, 0, 0, 0, false},
      {3, M::title, K::label, {0, 110, 700, 150}, false, QStringLiteral("Skylark"), 0, 0, 0, false},
      {4, M::subtitle, K::label, {0, 145, 700, 150}, false, QStringLiteral("Add your mail account"), 0, 0, 0, false},
      {5, M::label, K::label, {110, 180, 120, 20}, false, QStringLiteral("Name"), 0, 0, 0, false},
      {6, M::nameField, K::field, {250, 180, 200, 23}, false, QStringLiteral("Full Name"), 0, 0, 0, false},
      {7, M::kpiName, K::marker, {460, 182, 14, 14}, false, {}, 0, 0, 0, true},
      {8, M::label, K::label, {110, 215, 120, 20}, false, QStringLiteral("Email"), 0, 0, 0, false},
      {9, M::emailField, K::field, {250, 215, 200, 23}, false, QStringLiteral("name@example.com"), 999, 0, 0, false},
      {10, M::kpiMail, K::marker, {460, 217, 14, 14}, false, {}, 0, 0, 0, true},
      {11, M::sltBtn, K::pushButton, {480, -165, 160, 24}, true, QStringLiteral("Import Accounts"), 0, 0, 0, false},
      {12, M::slForceGoogle, K::checkBox, {483, -131, 160, 24}, true, QStringLiteral("Google Apps"), 0, 0, 0, false},
      {13, M::label, K::label, {110, 250, 120, 20}, false, QStringLiteral("Password"), 0, 0, 0, false},
      {14, M::pswdField, K::secureField, {250, 250, 200, 23}, false, QStringLiteral("Password"), 222, 0, 0, false},
      {15, M::kpiPswd, K::marker, {460, 252, 14, 14}, false, {}, 0, 0, 0, true},
      {16, M::nlFlag, K::checkBox, {250, 285, 250, 23}, false, QStringLiteral("Subscribe to Newsletter"), 0, 0, 0, true},
      {17, M::separator, K::separator, {30, 330, 640, 2}, false, {}, 0, 1, 0, true},
      {18, M::label, K::label, {110, 355, 120, 20}, false, QStringLiteral("Service"), 0, 2, 0, true},
      {19, M::popImapExchangeBoxBtn, K::popUp, {250, 355, 140, 23}, false, {}, 0, 3, 0, true},
      {20, M::label, K::label, {110, 390, 120, 20}, false, QStringLiteral("Username"), 0, 4, 1, true},
      {21, M::userFieldImap, K::field, {250, 390, 200, 23}, false, QStringLiteral("Username"), 111, 5, 2, true},
      {22, M::imapBoxBtn, K::popUp, {500, 385, 130, 32}, false, {}, 0, 6, 0, true},
      {23, M::incomingServerTxt, K::label, {70, 425, 160, 23}, false, QStringLiteral("Incoming server"), 0, 7, 3, true},
      {24, M::imapField, K::field, {250, 425, 200, 23}, false, QStringLiteral("imap.example.com"), 333, 8, 4, true},
      {25, M::label, K::label, {460, 425, 60, 23}, false, QStringLiteral("Port"), 0, 9, 0, true},
      {26, M::portField, K::field, {490, 425, 45, 23}, false, QStringLiteral("Auto"), 777, 10, 0, true},
      {27, M::imapBoxTlsImap, K::popUp, {540, 425, 150, 23}, false, {}, 0, 11, 0, true},
      {28, M::separator, K::separator, {30, 475, 640, 2}, false, {}, 0, 12, 0, true},
      {29, M::label, K::label, {70, 495, 160, 23}, false, QStringLiteral("Sending server"), 0, 13, 0, true},
      {30, M::smtpField, K::field, {250, 495, 200, 23}, false, QStringLiteral("smtp.example.com"), 0, 14, 0, true},
      {31, M::label, K::label, {460, 495, 60, 23}, false, QStringLiteral("Port"), 0, 15, 0, true},
      {32, M::portFieldSmtp, K::field, {490, 495, 45, 23}, false, QStringLiteral("Auto"), 666, 16, 0, true},
      {33, M::imapBoxTlsSmtp, K::popUp, {540, 495, 150, 23}, false, {}, 0, 17, 0, true},
      {34, M::tlsButtonSmtpAuth, K::checkBox, {250, 530, 200, 23}, false, {}, 0, 18, 0, true},
      {35, M::label, K::label, {270, 530, 280, 20}, false, QStringLiteral("Authentication"), 0, 19, 0, true},
      {36, M::label, K::label, {110, 565, 120, 20}, false, QStringLiteral("Username"), 0, 20, 0, true},
      {37, M::emailFieldSmtp, K::field, {250, 565, 200, 23}, false, QStringLiteral("name@example.com"), 0, 21, 0, true},
      {38, M::popBoxBtn, K::popUp, {500, 560, 130, 32}, false, {}, 0, 0, 0, false},
      {39, M::label, K::label, {110, 600, 120, 20}, false, QStringLiteral("Password"), 0, 22, 0, true},
      {40, M::pswdFieldSmtp, K::secureField, {250, 600, 200, 23}, false, QStringLiteral("Password"), 0, 23, 0, true},
      {41, M::cancelBtn, K::pushButton, {243, -40, 109, 32}, true, QStringLiteral("Cancel"), 0, 0, 0, false},
      {42, M::addBtn, K::pushButton, {348, -40, 109, 32}, true, QStringLiteral("Add"), 0, 0, 0, false},
      {43, M::backBtn, K::pushButton, {13, -40, 109, 32}, true, QStringLiteral("Advanced"), 0, 0, 0, true},
      // Right of the Add button (which ends at 457) and left of the spinner: never over a button.
      {44, M::progressField, K::label, {-234, -36, 186, 24}, true, QStringLiteral("Testing"), 0, 0, 0, true},
      {45, M::progress, K::spinner, {-40, -38, 20, 20}, true, {}, 0, 0, 0, true},
      {46, M::endPointField, K::label, {110, 462, 120, 20}, false, QStringLiteral("Endpoint Url"), 0, 0, 0, true},
      {47, M::endPointValueField, K::field, {250, 460, 200, 23}, false,
       QStringLiteral("https://mail.example.com/ews/exchange.asmx"), 0, 0, 0, true},
      {48, M::kpiEndPoint, K::marker, {460, 462, 14, 14}, false, {}, 0, 0, 0, true},
      {49, M::infoExcBtn, K::imageButton, {480, 464, 16, 16}, false, QStringLiteral("Help"), 0, 0, 0, true},
  };
  // The static is built on the first call and lives until the program exits, so a caller may keep
  // the reference.
  return table;
}

// Cancel, with y -40 and the bottom flag, lands at 340 in the 380 sheet, at 510 in the 550 one and
// at 640 in the 680 one.
QRectF AddAccountLayout::frameIn(const SetupRow& row, double width, double height) {
  // Works on a copy; the shared row keeps its relative coordinates for the next size.
  QRectF f = row.frame;
  // Moving keeps the width: the progress label's -234 becomes 466 in a 700 sheet and it ends at
  // 652, 8 points before the spinner at 660. Zero counts as the left edge.
  if (f.x() < 0) f.moveLeft(width + f.x());
  // The flag decides here, not the sign, so a negative y without it would stay above the sheet.
  if (row.bottom) f.moveTop(height + f.y());
  // The separators span the sheet less 30 points on each side.
  if (row.kind == SetupControlKind::separator) f.setWidth(width - 60);
  // Only the width of a separator has changed by now, its left edge staying at 30; at width 700
  // this gives the 640 already in the table.
  return f;
}

double AddAccountLayout::heightForStatus(int windowStatus) {
  switch (windowStatus) {
    // Tall enough for the last password field, which ends at 623, above the buttons at 640.
    case 2: return kServerHeight;
    // The endpoint field ends at 483 and the buttons start at 510.
    case 3: return kExchangeHeight;
    // Status 1 comes here, and so does every value other than 2 and 3.
    default: return kBasicHeight;
  }
}

}  // namespace skylark
