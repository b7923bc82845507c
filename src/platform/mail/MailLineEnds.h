// Mail whose lines end in a bare CR (old Mac mailers, some gateways and archives): read as if
// its lines ended in LF, where a reader that splits lines at LF would see one endless line.
#pragma once

#include <QByteArray>

namespace skylark::MailLineEnds {

// True when the header's lines end in bare CRs: the first line ends in a CR that no LF follows,
// and no LF comes before the empty line that ends the header.
bool endInBareCR(const QByteArray& data);

// The data with every CR that no LF follows made an LF. The length stays, so offsets into the
// data hold for the result.
QByteArray bareCRsToLF(QByteArray data);

}  // namespace skylark::MailLineEnds
