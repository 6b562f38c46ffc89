// The one libsoup session of the process (internal to the HTTP client).
#pragma once

#include <libsoup/soup.h>

namespace lv {

// Created on first use: TLS always verified against the system's certificate authorities plus
// those of LUMENVIA_CA_FILE; redirects handled by the client, not the session.
SoupSession* sharedSoupSession();
// Loads the TLS backend and reads the trust list of the first session on a worker thread, so
// that the first HTTPS connection does neither on the main loop (a session made meanwhile
// waits for that read).
void prepareHttpsTrust();
// Forgets the session; requests still running keep their own reference.
void dropSharedSoupSession();

}  // namespace lv
