// The operations' neighbours as the IMAP back end names them (accounts/OperationNeighbours.h).
#pragma once

#include "accounts/OperationNeighbours.h"

namespace skylark {

using ImapOperationNeighbours = OperationNeighbours;

}  // namespace skylark
