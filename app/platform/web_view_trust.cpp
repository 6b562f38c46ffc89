#include "platform/web_view_trust.hpp"

#include "platform/shared_trust_database.hpp"
#include "utils/constants.hpp"

namespace lv {


std::string hostOfUrl(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return "";
  const char* host = g_uri_get_host(uri);
  std::string out = host ? host : "";
  g_uri_unref(uri);
  return out;
}

bool verifiesWithPrivateAuthorities(GTlsCertificate* certificate, const std::string& host) {
  auto path = extraCaFile();
  if (!path || !certificate || host.empty()) return false;
  // Read again each time: only refused pages come here, and the file may have been renewed.
  GError* error = nullptr;
  GTlsDatabase* db = g_tls_file_database_new(path->c_str(), &error);
  if (!db) {
    g_printerr("[WebView] cannot read LUMENVIA_CA_FILE %s: %s\n", path->c_str(), error ? error->message : "?");
    if (error) g_error_free(error);
    return false;
  }
  GSocketConnectable* identity = g_network_address_new(host.c_str(), 0);
  GTlsCertificateFlags problems =
      g_tls_database_verify_chain(db, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity, nullptr,
                                  G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
  g_object_unref(identity);
  g_object_unref(db);
  if (error) {
    g_error_free(error);
    return false;
  }
  return problems == 0 && certificateMeantForServers(certificate);
}

}  // namespace lv
