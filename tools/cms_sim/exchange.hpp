// One request to the simulator and its answer, over a SoupServerMessage. Handlers answer at
// once, or pause the exchange and answer later (delays, streamed bodies). The server keeps the
// exchange alive until libsoup reports the message finished or aborted.
#pragma once

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cms_sim/request_log.hpp"

namespace lvsim {

class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(SoupServerMessage* msg, RequestLog& log, RecordedRequest request);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  SoupServerMessage* message() const { return msg_; }
  const RecordedRequest& request() const { return request_; }
  const std::string& method() const { return request_.method; }
  const std::string& path() const { return request_.path; }
  std::string apiPath() const { return request_.apiPath(); }
  bool underApi() const;
  std::optional<std::string> query(const std::string& name) const { return request_.queryParam(name); }
  nlohmann::json json() const { return request_.json(); }
  MultipartForm form() const { return request_.form(); }

  void respond(int status, const std::string& body, const std::string& contentType = "application/json",
               const std::vector<std::pair<std::string, std::string>>& headers = {});
  void respondJson(int status, const nlohmann::json& body);
  // The body is sent from the shared text itself, which the answer holds until it is sent.
  void respondShared(int status, std::shared_ptr<const std::string> body, const std::string& contentType,
                     const std::vector<std::pair<std::string, std::string>>& headers = {});
  // `length` filler bytes under that Content-Length, each piece added once the one before has
  // gone out: as fast as the client reads, and only as long as it does.
  void respondFiller(int status, long long length, const std::string& contentType,
                     const std::vector<std::pair<std::string, std::string>>& headers = {});
  // {"error": message}
  void respondError(int status, const std::string& message);
  void redirect(const std::string& location, int status = 302);
  // Closes the connection without an answer.
  void drop();
  // Holds the answer back until respond() or unpause().
  void pause();
  // Resumes I/O: after pause(), and after adding a chunk to a streamed body.
  void unpause();
  // Records a status and outcome without answering (streamed answers, stalls).
  void note(int status, const std::string& outcome);

  bool answered() const { return answered_; }
  // The message is over (answered, aborted or dropped): nothing more may be done with it.
  bool finished() const { return finished_; }
  void markFinished(bool aborted);

 private:
  static void sendMoreFiller(SoupServerMessage* msg, gpointer self);

  SoupServerMessage* msg_;
  RequestLog& log_;
  long long fillerLeft_ = 0;
  gulong fillerSignal_ = 0;
  RecordedRequest request_;
  bool paused_ = false;
  bool answered_ = false;
  bool finished_ = false;
};

using ExchangePtr = std::shared_ptr<Exchange>;

}  // namespace lvsim
