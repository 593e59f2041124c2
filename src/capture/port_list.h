#pragma once

#include <QString>
#include <vector>

#include "capture/port_text.h"

// The virtual camera's link to its device, the same from run to run: ostrell-camsim-<uid> in the
// user's temporary directory ($TMPDIR, else /tmp).
QString virtual_camera_link();

// The system's serial ports, in its order, with what it knows of each, then the virtual camera's
// link while one runs.
std::vector<PortEntry> list_system_ports();
