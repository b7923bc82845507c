// The add-account sheet's controls as one table: what each is, where it sits, its text and its
// place in the two fading lists. The sheet builds them in this order; the tests read the table.
#pragma once

#include <QRectF>
#include <QString>

#include <vector>

namespace skylark {

enum class SetupControlKind { imageView, label, field, secureField, marker, pushButton, checkBox, popUp, separator, spinner, imageButton };

// Members of the sheet; the labels without a member are `label`.
enum class SetupMember {
  background, logo, title, subtitle, label, nameField, kpiName, emailField, kpiMail, sltBtn, slForceGoogle,
  pswdField, kpiPswd, nlFlag, separator, popImapExchangeBoxBtn, userFieldImap, imapBoxBtn, incomingServerTxt,
  imapField, portField, imapBoxTlsImap, smtpField, portFieldSmtp, imapBoxTlsSmtp, tlsButtonSmtpAuth, emailFieldSmtp,
  popBoxBtn, pswdFieldSmtp, cancelBtn, addBtn, backBtn, progressField, progress, endPointField, endPointValueField,
  kpiEndPoint, infoExcBtn,
};

struct SetupRow {
  int number;
  SetupMember member;
  SetupControlKind kind;
  // x from the right edge when negative (the sheet's width is added); y from the bottom edge
  // when `bottom` (the sheet's height is added) and the control keeps that distance.
  QRectF frame;
  bool bottom = false;
  QString text;         // title, label text or placeholder
  qint64 tag = 0;
  int fade = 0;         // place in the server fields' list, 1-based; 0 none
  int fadeExchange = 0; // place in the Exchange page's list
  bool hidden = false;  // at the end of construction
};

class AddAccountLayout {
 public:
  static constexpr double kWidth = 700;
  static constexpr double kBasicHeight = 380, kServerHeight = 680, kExchangeHeight = 550;
  // The 49 rows in building order (the background image first, the endpoint row last).
  static const std::vector<SetupRow>& rows();
  // The frame of a row in a sheet of that size.
  static QRectF frameIn(const SetupRow& row, double width, double height);
  // The heights of the pages by window status (1, 2, 3).
  static double heightForStatus(int windowStatus);
};

}  // namespace skylark
