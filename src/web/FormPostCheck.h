#pragma once

#include "web/HttpServer.h"

namespace quorvane {

// Whether a form post may reach the forms at all, before any password is looked at. A page
// on another site can make a visitor's browser post to this server (with the default empty
// password every local client may switch the outputs), but it cannot make the browser send
// a form as application/x-www-form-urlencoded without naming its own origin. So a post must
// be URL-encoded, and its Origin (or, without one, its Referer) must be absent, as from a
// script, or name the host and port the request was sent to (its Host field). A Host
// without a port stands for the scheme's usual one, as behind a reverse proxy.
enum class FormPostVerdict { Accepted, NotUrlEncoded, FromAnotherSite };

[[nodiscard]] FormPostVerdict CheckFormPost(const HttpRequest& request);
// The short text a refused post is answered with.
[[nodiscard]] const char* toString(FormPostVerdict verdict);

} // namespace quorvane
