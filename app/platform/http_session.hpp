// The one libsoup session of the process (internal to the HTTP client).
#pragma once

#include <libsoup/soup.h>

namespace lv {

// Created on first use: TLS always verified against the system's certificate authorities plus
// those of LUMENVIA_CA_FILE; redirects handled by the client, not the session.
SoupSession* sharedSoupSession();
// Forgets the session; requests still running keep their own reference.
void dropSharedSoupSession();

}  // namespace lv
