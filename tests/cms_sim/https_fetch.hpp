// A bare HTTPS client for the simulator's own tests (libsoup, trusting only the test CA), so
// these tests do not depend on the player's HTTP client.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cms_sim/multipart_form.hpp"

namespace simtest {

struct Fetch {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::string contentType = "application/json";
  std::vector<lvsim::FormPart> multipart;  // when set: a multipart/form-data body
  int timeoutMs = 10000;                  // for the whole exchange, body included
  bool followRedirects = true;
};

struct Fetched {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;                            // what arrived, also when cut short
  std::string error;                           // transport error, empty when none
  bool timedOut = false;
  long long elapsedMs = 0;
  bool has(const std::string& header) const { return headers.count(header) > 0; }
};

// Runs the request on the default main loop until it ends or times out.
Fetched fetch(const Fetch& request, const std::string& caFile);

}  // namespace simtest
