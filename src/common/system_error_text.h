#pragma once

#include <QString>

// The system's reason for the error number `errnum` ("No space left on device"), in the
// locale's language, as every message naming a failed system call gives it.
QString system_error_text(int errnum);
