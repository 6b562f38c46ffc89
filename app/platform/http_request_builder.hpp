// Turns an HttpRequest into a libsoup message (internal to the HTTP client).
#pragma once

#include <libsoup/soup.h>

#include <string>

#include "platform/http_client.hpp"

namespace lv {

// The message for `url` (which replaces request.url after a redirect), with
// SOUP_MESSAGE_NO_REDIRECT set. Null with `error` set when the URL is not an absolute http(s)
// URL ("invalid URL ...") or a multipart file cannot be read ("cannot read ...").
SoupMessage* buildSoupMessage(const HttpRequest& request, const std::string& url, std::string& error);

}  // namespace lv
