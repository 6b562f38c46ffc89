#pragma once

#include <string>

#include "core/json.hpp"
#include "core/task.hpp"

namespace lv {

class BaseApiService {
 public:
  virtual ~BaseApiService() = default;
  // The body goes out with its keys in the order it holds them.
  virtual Task<json> postApiResponse(std::string url, ordered_json body) = 0;
};

}  // namespace lv
