// The origin of a web address (scheme, host and port), the unit a browser isolates pages by: the
// page SDK speaks only with documents of the origin its page was configured with.
#pragma once

#include <optional>
#include <string>

namespace lv {

// "<scheme>://<host>[:<port>]" with scheme and host in lower case and the scheme's default port
// (80 for http, 443 for https) left out; none for a text that does not parse or has no host.
std::optional<std::string> originOf(const std::string& url);
// Both addresses parse and have the same origin.
bool sameOrigin(const std::string& a, const std::string& b);
// "the page moved to <origin>, away from <origin>": why a page's messages are refused, for the
// log line said once per page.
std::string pageMovedText(const std::string& current, const std::string& configured);

}  // namespace lv
