#include "data/network/network_api_service.hpp"

#include "core/json_text.hpp"
#include "data/app_exception.hpp"

namespace lv {

long long& NetworkApiService::responseTimeoutMs() {
  static long long ms = 30000;
  return ms;
}

json NetworkApiService::_processResponse(const HttpResponse& response) {
  switch (response.status) {
    case 200:
    case 201:
      return decodeJson(response.body);  // a body that is not JSON raises the decoder's error
    case 400:
      throw BadRequestException("Invalid Request");
    case 401:
      throw BadRequestException("Invalid Url");
    case 403:
      throw UnAuthException("Unauthorized");
    default:
      throw FetalException("Error: " + std::to_string(response.status));
  }
}

Task<json> NetworkApiService::postApiResponse(std::string url, ordered_json body) {
  HttpRequest req;
  req.method = "POST";
  req.url = std::move(url);
  req.body = encodeJson(body);
  req.contentType = "application/json";
  req.timeouts.totalMs = responseTimeoutMs();
  HttpResponse res = co_await HttpClient::instance().send(std::move(req));
  switch (res.errorKind) {
    case HttpErrorKind::none:
      break;
    case HttpErrorKind::timeout:
      throw FetalException("Request Timed Out");
    case HttpErrorKind::connect:
    case HttpErrorKind::io:
    case HttpErrorKind::truncated:
      // The socket failed while connecting, sending or receiving.
      throw FetalException("No Internet Connection");
    default:
      // TLS refusals, unusable URLs and the like are not communication failures: they reach
      // the caller as they are.
      throw HttpError(res.errorKind, res.error);
  }
  co_return _processResponse(res);
}

}  // namespace lv
