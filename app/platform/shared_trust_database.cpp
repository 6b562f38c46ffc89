#include "platform/shared_trust_database.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>

namespace {

// The authorities behind a shared database, made once on first use. Handshakes run on the TLS
// backend's own threads, so the first of them may come from any thread.
struct Authorities {
  GMutex lock;
  std::function<GTlsDatabase*()> make;
  GTlsDatabase* database = nullptr;
  bool made = false;
};

struct LvSharedTrustDatabase {
  GTlsDatabase parent_instance;
  Authorities* authorities;
};
struct LvSharedTrustDatabaseClass {
  GTlsDatabaseClass parent_class;
};

G_DEFINE_TYPE(LvSharedTrustDatabase, lv_shared_trust_database, G_TYPE_TLS_DATABASE)

// Borrowed; null when they could not be read (every chain is then refused).
GTlsDatabase* authoritiesOf(GTlsDatabase* self) {
  Authorities* a = reinterpret_cast<LvSharedTrustDatabase*>(self)->authorities;
  g_mutex_lock(&a->lock);
  if (!a->made) {
    a->database = a->make();
    a->make = nullptr;
    a->made = true;
  }
  GTlsDatabase* database = a->database;
  g_mutex_unlock(&a->lock);
  return database;
}

// The handshake's own verification also refuses a key of less than 80 bits of security (RSA
// under 1024 bits, elliptic curves under 160) anywhere on the chain, its authority included.
constexpr int kLeastKeySecurityBits = 80;

// The certificate for OpenSSL to read (to free with X509_free), or null.
X509* openCertificate(GTlsCertificate* certificate) {
  GByteArray* der = nullptr;
  g_object_get(certificate, "certificate", &der, nullptr);
  if (!der) return nullptr;
  const unsigned char* p = der->data;
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der->len));
  g_byte_array_unref(der);
  return cert;
}

bool keyStrongEnough(GTlsCertificate* certificate) {
  X509* cert = openCertificate(certificate);
  if (!cert) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert);
  const bool strong = key && EVP_PKEY_get_security_bits(key) >= kLeastKeySecurityBits;
  X509_free(cert);
  return strong;
}

bool keysStrongEnough(GTlsDatabase* authorities, GTlsCertificate* chain, GTlsInteraction* interaction,
                      GCancellable* cancellable) {
  GTlsCertificate* last = chain;
  for (GTlsCertificate* c = chain; c; c = g_tls_certificate_get_issuer(c)) {
    if (!keyStrongEnough(c)) return false;
    last = c;
  }
  GTlsCertificate* anchor = g_tls_database_lookup_certificate_issuer(
      authorities, last, interaction, G_TLS_DATABASE_LOOKUP_NONE, cancellable, nullptr);
  if (!anchor) return true;  // the chain ends at an authority it carries itself, checked above
  const bool strong = keyStrongEnough(anchor);
  g_object_unref(anchor);
  return strong;
}

GTlsCertificateFlags verifyChain(GTlsDatabase* self, GTlsCertificate* chain, const gchar* purpose,
                                 GSocketConnectable* identity, GTlsInteraction* interaction,
                                 GTlsDatabaseVerifyFlags flags, GCancellable* cancellable, GError** error) {
  GTlsDatabase* authorities = authoritiesOf(self);
  if (!authorities) return G_TLS_CERTIFICATE_UNKNOWN_CA;
  GError* failure = nullptr;
  auto problems = g_tls_database_verify_chain(authorities, chain, purpose, identity, interaction, flags, cancellable,
                                              &failure);
  if (failure) {
    g_propagate_error(error, failure);
    return GTlsCertificateFlags(problems | G_TLS_CERTIFICATE_GENERIC_ERROR);
  }
  if (problems == 0 && !keysStrongEnough(authorities, chain, interaction, cancellable))
    problems = G_TLS_CERTIFICATE_INSECURE;
  if (problems == 0 && g_strcmp0(purpose, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER) == 0 &&
      !lv::certificateMeantForServers(chain))
    problems = G_TLS_CERTIFICATE_GENERIC_ERROR;
  return problems;
}

gchar* createHandle(GTlsDatabase* self, GTlsCertificate* certificate) {
  GTlsDatabase* authorities = authoritiesOf(self);
  return authorities ? g_tls_database_create_certificate_handle(authorities, certificate) : nullptr;
}

GTlsCertificate* lookupForHandle(GTlsDatabase* self, const gchar* handle, GTlsInteraction* interaction,
                                 GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
  GTlsDatabase* authorities = authoritiesOf(self);
  return authorities ? g_tls_database_lookup_certificate_for_handle(authorities, handle, interaction, flags,
                                                                     cancellable, error)
                     : nullptr;
}

GTlsCertificate* lookupIssuer(GTlsDatabase* self, GTlsCertificate* certificate, GTlsInteraction* interaction,
                              GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
  GTlsDatabase* authorities = authoritiesOf(self);
  return authorities ? g_tls_database_lookup_certificate_issuer(authorities, certificate, interaction, flags,
                                                                 cancellable, error)
                     : nullptr;
}

GList* lookupIssuedBy(GTlsDatabase* self, GByteArray* issuerRawDn, GTlsInteraction* interaction,
                      GTlsDatabaseLookupFlags flags, GCancellable* cancellable, GError** error) {
  GTlsDatabase* authorities = authoritiesOf(self);
  return authorities ? g_tls_database_lookup_certificates_issued_by(authorities, issuerRawDn, interaction, flags,
                                                                     cancellable, error)
                     : nullptr;
}

void lv_shared_trust_database_init(LvSharedTrustDatabase* self) {
  self->authorities = new Authorities();
  g_mutex_init(&self->authorities->lock);
}

void finalize(GObject* object) {
  Authorities* a = reinterpret_cast<LvSharedTrustDatabase*>(object)->authorities;
  if (a->database) g_object_unref(a->database);
  g_mutex_clear(&a->lock);
  delete a;
  G_OBJECT_CLASS(lv_shared_trust_database_parent_class)->finalize(object);
}

void lv_shared_trust_database_class_init(LvSharedTrustDatabaseClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GTlsDatabaseClass* database = G_TLS_DATABASE_CLASS(klass);
  database->verify_chain = verifyChain;
  database->create_certificate_handle = createHandle;
  database->lookup_certificate_for_handle = lookupForHandle;
  database->lookup_certificate_issuer = lookupIssuer;
  database->lookup_certificates_issued_by = lookupIssuedBy;
}

GTlsDatabase* sharedTrustDatabaseMadeBy(std::function<GTlsDatabase*()> make) {
  auto* self = static_cast<LvSharedTrustDatabase*>(g_object_new(lv_shared_trust_database_get_type(), nullptr));
  self->authorities->make = std::move(make);
  return G_TLS_DATABASE(self);
}

}  // namespace

namespace lv {

bool certificateMeantForServers(GTlsCertificate* certificate) {
  X509* cert = certificate ? openCertificate(certificate) : nullptr;
  if (!cert) return false;
  // All bits are set when the certificate names no uses: it may then serve any.
  const bool server = X509_get_extended_key_usage(cert) & (XKU_SSL_SERVER | XKU_ANYEKU);
  X509_free(cert);
  return server;
}

GTlsDatabase* sharedTrustDatabaseNew(GTlsDatabase* authorities) {
  GTlsDatabase* db = sharedTrustDatabaseMadeBy(nullptr);
  Authorities* a = reinterpret_cast<LvSharedTrustDatabase*>(db)->authorities;
  a->database = authorities;
  a->made = true;
  return db;
}

void readTrustListNow(GTlsDatabase* database) { (void)authoritiesOf(database); }

GTlsDatabase* systemTrustDatabase() {
  static GTlsDatabase* const shared = [] {
    GTlsDatabase* db = sharedTrustDatabaseMadeBy([] {
      GError* e = nullptr;
      GTlsDatabase* system = g_tls_file_database_new(kSystemCaBundle, &e);
      if (!system) std::fprintf(stderr, "[HttpClient] cannot read %s: %s\n", kSystemCaBundle, e ? e->message : "?");
      if (e) g_error_free(e);
      return system;
    });
    g_tls_backend_set_default_database(g_tls_backend_get_default(), db);
    return db;
  }();
  return shared;
}

}  // namespace lv
