// The certificate database the player's HTTPS connections verify with, holding its trust list
// once for the whole process.
//
// The TLS backend's own databases hand every new connection a trust list of its own, parsed
// again from the whole authority file (about 3 MiB of certificate trees per connection kept
// alive, and tens of milliseconds of CPU per handshake). A connection whose database is of
// another kind carries no list: it hands the server's chain to the database, which verifies it
// with the list it already holds.
#pragma once

#include <gio/gio.h>

namespace lv {

// The system's authorities, as the distribution gathers them for every TLS library.
inline constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// A database that verifies with `authorities` (taken over) as strictly as the handshake did
// with a list of its own: the chain up to one of them, the validity dates, the identity asked
// for, and keys of at least 80 bits of security all along the chain. A server's certificate
// that names the uses it is meant for must name serving (a certificate for clients only
// proves nothing about a server).
GTlsDatabase* sharedTrustDatabaseNew(GTlsDatabase* authorities);

// False for a certificate whose extended key usage names neither server authentication nor
// any use; true for one that names no uses at all.
bool certificateMeantForServers(GTlsCertificate* certificate);

// The system's certificate authorities in one shared database, read from the system bundle
// when a chain is first verified. The first call installs it as the process's default
// database, so TLS connections made without a database of their own (libsoup makes each
// connection so before it gives it the session's) no longer build the backend's default list.
// Borrowed: it lives as long as the process.
GTlsDatabase* systemTrustDatabase();

// Reads the authorities of a database made here now, unless they are read already (any thread:
// a connection that verifies meanwhile waits for this read instead of starting its own).
void readTrustListNow(GTlsDatabase* database);

}  // namespace lv
