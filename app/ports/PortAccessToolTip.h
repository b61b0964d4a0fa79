#pragma once

#include "comms/serial/DeniedSerialPort.h"

#include <QString>
#include <vector>

// The status line's tooltip while ports exist that this user may not open: a line per port with
// the reason, then what to do about it. Empty when there are none.
QString PortAccessToolTip(const std::vector<DeniedSerialPort>& denied);
