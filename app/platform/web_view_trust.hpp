// Private certificate authorities for web pages. The engine has no per-view trust setting, so a
// page whose certificate it refuses is checked here against the authorities of
// LUMENVIA_CA_FILE (the ones the HTTP client and MQTT trust); a certificate that chains to one
// of them, is valid now, names the host and is meant for servers may then be allowed for that
// host.
#pragma once

#include <gio/gio.h>

#include <string>

namespace lv {

// True when certificate (with the chain the server sent) verifies for host against the
// authorities of LUMENVIA_CA_FILE. False without that file or when it holds no authority.
bool verifiesWithPrivateAuthorities(GTlsCertificate* certificate, const std::string& host);

// The host part of a URL ("" when it has none).
std::string hostOfUrl(const std::string& url);

}  // namespace lv
