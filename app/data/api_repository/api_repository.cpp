#include "data/api_repository/api_repository.hpp"

#include <iostream>

#include "utils/constants.hpp"

namespace lv {

Task<json> ApiRepository::postData(std::string path, json body) {
  std::string url = apiBaseUrl() + path;
  std::cout << url << std::endl;
  co_return co_await apiService.postApiResponse(url, std::move(body));
}

}  // namespace lv
