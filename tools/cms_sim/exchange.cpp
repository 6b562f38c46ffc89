#include "cms_sim/exchange.hpp"

namespace lvsim {

Exchange::Exchange(SoupServerMessage* msg, RequestLog& log, RecordedRequest request)
    : msg_(SOUP_SERVER_MESSAGE(g_object_ref(msg))), log_(log), request_(std::move(request)) {}

Exchange::~Exchange() { g_object_unref(msg_); }

bool Exchange::underApi() const {
  const std::string prefix = kApiPrefix;
  return request_.path.compare(0, prefix.size(), prefix) == 0 || request_.path == "/v1";
}

void Exchange::note(int status, const std::string& outcome) {
  if (auto* r = log_.find(request_.index)) {
    r->status = status;
    r->outcome = outcome;
  }
}

void Exchange::respond(int status, const std::string& body, const std::string& contentType,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
  if (finished_ || answered_) return;
  answered_ = true;
  soup_server_message_set_status(msg_, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg_);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  soup_server_message_set_response(msg_, body.empty() && contentType.empty() ? nullptr : contentType.c_str(),
                                   SOUP_MEMORY_COPY, body.data(), body.size());
  note(status, "answered");
  if (paused_) unpause();
}

// A name quoted in an answer may be any bytes the request named (a percent escape decodes to
// any byte): they are answered as U+FFFD rather than ending the simulator.
void Exchange::respondJson(int status, const nlohmann::json& body) {
  respond(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Exchange::respondError(int status, const std::string& message) {
  nlohmann::json body = nlohmann::json::object();
  body["error"] = message;
  respondJson(status, body);
}

void Exchange::redirect(const std::string& location, int status) {
  if (finished_ || answered_) return;
  answered_ = true;
  soup_server_message_set_redirect(msg_, static_cast<guint>(status), location.c_str());
  note(status, "answered");
  if (paused_) unpause();
}

void Exchange::drop() {
  if (finished_) return;
  note(0, "dropped");
  answered_ = true;
  finished_ = true;
  GIOStream* stream = soup_server_message_steal_connection(msg_);
  if (stream) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
}

void Exchange::pause() {
  if (paused_ || finished_) return;
  paused_ = true;
  soup_server_message_pause(msg_);
  note(0, "pending");
}

void Exchange::unpause() {
  // Also after adding a chunk to a streamed body, whether or not pause() was called.
  if (finished_) return;
  paused_ = false;
  soup_server_message_unpause(msg_);
}

void Exchange::markFinished(bool aborted) {
  if (finished_) return;
  finished_ = true;
  // A client that leaves before its answer is complete; a stall stays a stall.
  if (aborted) {
    auto* r = log_.find(request_.index);
    if (r && (r->outcome == "pending" || r->outcome == "streaming")) r->outcome = "aborted";
  }
}

}  // namespace lvsim
