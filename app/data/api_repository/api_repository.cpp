#include "data/api_repository/api_repository.hpp"

#include <iostream>

#include "core/text.hpp"
#include "utils/constants.hpp"

namespace lv {

Task<json> ApiRepository::postData(std::string path, ordered_json body) {
  std::string url = apiBaseUrl() + path;
  std::cout << urlForReport(url) << std::endl;
  co_return co_await apiService.postApiResponse(url, std::move(body));
}

}  // namespace lv
