// The CMS's HTTPS API on 127.0.0.1 (libsoup 3 server), under "https://127.0.0.1:PORT/v1/",
// plus media files under "/media/". Every request is logged; scripted answers put in front of
// a path take precedence over the simulator's own behaviour. A plain-HTTP listener serves the
// same routes (for redirect tests from https to http).
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <string>

#include "cms_sim/ad_pop_service.hpp"
#include "cms_sim/data_feed_service.hpp"
#include "cms_sim/diagnostics_service.hpp"
#include "cms_sim/exchange.hpp"
#include "cms_sim/glib_loop.hpp"
#include "cms_sim/kiosk_service.hpp"
#include "cms_sim/media_service.hpp"
#include "cms_sim/pairing_service.hpp"
#include "cms_sim/pop_service.hpp"
#include "cms_sim/request_log.hpp"
#include "cms_sim/scripted_answer.hpp"

namespace lvsim {

struct CmsServerOptions {
  std::string certFile;  // PEM server certificate (signed by the test CA)
  std::string keyFile;
  std::string mediaDir;  // served under /media/
  int httpsPort = 0;     // 0: any free port
};

class CmsServer {
 public:
  // Listens at once; throws std::runtime_error when it cannot.
  explicit CmsServer(CmsServerOptions options);
  ~CmsServer();
  CmsServer(const CmsServer&) = delete;
  CmsServer& operator=(const CmsServer&) = delete;

  int port() const { return httpsPort_; }
  int httpPort() const { return httpPort_; }
  // "https://127.0.0.1:PORT/v1/"
  std::string baseUrl() const;
  // "https://127.0.0.1:PORT/media/" and one file in it (name is URI-escaped).
  std::string mediaBase() const;
  std::string mediaUrl(const std::string& name) const;

  RequestLog& log() { return log_; }
  const RequestLog& log() const { return log_; }
  ScriptBook& scripts() { return scripts_; }
  // Shorthand for scripts().add(path, answer).
  void script(const std::string& path, ScriptedAnswer answer) { scripts_.add(path, std::move(answer)); }

  PairingService& pairing() { return pairing_; }
  PopService& pop() { return pop_; }
  DiagnosticsService& diagnostics() { return diagnostics_; }
  AdPopService& adPop() { return adPop_; }
  KioskService& kiosk() { return kiosk_; }
  DataFeedService& dataFeeds() { return dataFeeds_; }
  MediaService& media() { return media_; }

  // Called after each request is logged (the demo prints it).
  std::function<void(const RecordedRequest&)> onRequest;

 private:
  static void onMessage(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self);
  void receive(SoupServerMessage* msg);
  void apply(const ExchangePtr& ex, const ScriptedAnswer& a);
  void dispatch(const ExchangePtr& ex);
  void dispatchApi(const ExchangePtr& ex);
  void finished(SoupServerMessage* msg, bool aborted);

  SoupServer* server_ = nullptr;
  int httpsPort_ = 0;
  int httpPort_ = 0;
  RequestLog log_;
  ScriptBook scripts_;
  TimerSet timers_;
  std::map<SoupServerMessage*, ExchangePtr> live_;
  PairingService pairing_;
  PopService pop_;
  DiagnosticsService diagnostics_;
  AdPopService adPop_;
  KioskService kiosk_;
  DataFeedService dataFeeds_;
  MediaService media_;
};

}  // namespace lvsim
