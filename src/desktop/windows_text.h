// The Win32 text helpers of common/ under the desktop layer's names.
#pragma once
#ifdef _WIN32

#include "common/system.h"
#include "common/windows_text.h"

namespace tolva::desktop {

using os::narrow;
using os::quote_argument;
using os::system_message;
using os::utf8_path;
using os::widen;

}

#endif
