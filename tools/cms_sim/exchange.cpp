#include "cms_sim/exchange.hpp"

#include <algorithm>

namespace lvsim {

Exchange::Exchange(SoupServerMessage* msg, RequestLog& log, RecordedRequest request)
    : msg_(SOUP_SERVER_MESSAGE(g_object_ref(msg))), log_(log), request_(std::move(request)) {}

Exchange::~Exchange() {
  if (fillerSignal_) g_signal_handler_disconnect(msg_, fillerSignal_);
  g_object_unref(msg_);
}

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

void Exchange::respondShared(int status, std::shared_ptr<const std::string> body, const std::string& contentType,
                             const std::vector<std::pair<std::string, std::string>>& headers) {
  if (finished_ || answered_) return;
  answered_ = true;
  soup_server_message_set_status(msg_, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg_);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  soup_message_headers_set_content_type(h, contentType.c_str(), nullptr);
  auto* holder = new std::shared_ptr<const std::string>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(),
                                             [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, holder);
  SoupMessageBody* out = soup_server_message_get_response_body(msg_);
  soup_message_body_append_bytes(out, bytes);
  soup_message_body_complete(out);
  g_bytes_unref(bytes);
  note(status, "answered");
  if (paused_) unpause();
}

void Exchange::respondFiller(int status, long long length, const std::string& contentType,
                             const std::vector<std::pair<std::string, std::string>>& headers) {
  if (finished_ || answered_) return;
  answered_ = true;
  soup_server_message_set_status(msg_, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg_);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  soup_message_headers_set_content_type(h, contentType.c_str(), nullptr);
  soup_message_headers_set_content_length(h, static_cast<goffset>(length));
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg_), FALSE);
  note(status, "streaming");
  fillerLeft_ = length;
  fillerSignal_ = g_signal_connect(msg_, "wrote-chunk", G_CALLBACK(&Exchange::sendMoreFiller), this);
  sendMoreFiller(msg_, this);
}

void Exchange::sendMoreFiller(SoupServerMessage* msg, gpointer p) {
  auto* self = static_cast<Exchange*>(p);
  if (self->finished_) return;
  static GBytes* const piece = [] {
    constexpr gsize kPiece = 256 * 1024;
    return g_bytes_new_take(g_malloc0(kPiece), kPiece);
  }();
  SoupMessageBody* body = soup_server_message_get_response_body(msg);
  if (self->fillerLeft_ <= 0) {
    soup_message_body_complete(body);
    self->note(soup_server_message_get_status(msg), "answered");
  } else {
    const gsize n = static_cast<gsize>(std::min<long long>(self->fillerLeft_, g_bytes_get_size(piece)));
    GBytes* chunk = g_bytes_new_from_bytes(piece, 0, n);
    soup_message_body_append_bytes(body, chunk);
    g_bytes_unref(chunk);
    self->fillerLeft_ -= static_cast<long long>(n);
  }
  self->unpause();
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
