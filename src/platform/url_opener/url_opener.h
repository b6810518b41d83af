// Opening a web address in the user's browser through the desktop's default handler.
//
// The handler (xdg-open) is started directly, without a shell, with the address as its one
// argument, in a session of its own, with its standard streams on /dev/null and none of our
// other descriptors.
// The call returns as soon as the program has started; the child is reaped in the background.
#pragma once

#include <string>
#include <string_view>

#include "core/error/error.h"

namespace tandi::url_opener {

// True for an http or https address (scheme in any case) with something after "://" and no
// blanks or control characters in it.
bool IsWebAddress(std::string_view url);

// Starts `program url`. Refuses what IsWebAddress refuses. Fails when the program cannot be
// started (for instance when it is not installed).
Status OpenInBrowser(const std::string& url, const std::string& program = "xdg-open");

}  // namespace tandi::url_opener
