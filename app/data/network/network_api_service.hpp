// Posts JSON to the CMS API and decodes the answer; failures become AppException subclasses.
#pragma once

#include "data/network/base_api_service.hpp"
#include "platform/http_client.hpp"

namespace lv {

class NetworkApiService : public BaseApiService {
 public:
  Task<json> postApiResponse(std::string url, ordered_json body) override;
  static json _processResponse(const HttpResponse& response);
  // Longest wait for the answer (30 s; tests shorten it).
  static long long& responseTimeoutMs();
};

}  // namespace lv
