#pragma once

#include <string>

#include "core/json.hpp"
#include "core/task.hpp"

namespace lv {

class BaseApiService {
 public:
  virtual ~BaseApiService() = default;
  virtual Task<json> postApiResponse(std::string url, json body) = 0;
};

}  // namespace lv
