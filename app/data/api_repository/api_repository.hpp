#pragma once

#include <memory>
#include <string>

#include "data/network/network_api_service.hpp"

namespace lv {

class ApiRepository {
 public:
  // Posts body to the CMS API base URL followed by path, its keys in their order.
  Task<json> postData(std::string path, ordered_json body);
  NetworkApiService apiService;
};

}  // namespace lv
