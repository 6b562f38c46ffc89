#include "https_fetch.hpp"

#include <libsoup/soup.h>

#include <algorithm>

#include "cms_sim/glib_loop.hpp"

namespace simtest {

namespace {
struct State {
  SoupSession* session = nullptr;
  SoupMessage* msg = nullptr;
  GInputStream* in = nullptr;
  GCancellable* cancel = nullptr;
  Fetched out;
  bool done = false;
  char buf[64 * 1024];
};

void finish(State* s, GError* error) {
  if (error) {
    s->out.error = error->message;
    g_error_free(error);
  }
  s->done = true;
}

void readMore(State* s);

void onRead(GObject*, GAsyncResult* r, gpointer p) {
  auto* s = static_cast<State*>(p);
  GError* error = nullptr;
  gssize n = g_input_stream_read_finish(s->in, r, &error);
  if (n < 0) return finish(s, error);
  if (n == 0) return finish(s, nullptr);
  s->out.body.append(s->buf, static_cast<size_t>(n));
  readMore(s);
}

void readMore(State* s) {
  g_input_stream_read_async(s->in, s->buf, sizeof s->buf, G_PRIORITY_DEFAULT, s->cancel, onRead, s);
}

void onSent(GObject*, GAsyncResult* r, gpointer p) {
  auto* s = static_cast<State*>(p);
  GError* error = nullptr;
  s->in = soup_session_send_finish(s->session, r, &error);
  s->out.status = static_cast<int>(soup_message_get_status(s->msg));
  SoupMessageHeadersIter iter;
  const char *name, *value;
  soup_message_headers_iter_init(&iter, soup_message_get_response_headers(s->msg));
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    std::string key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    s->out.headers[key] = value;
  }
  if (!s->in) return finish(s, error);
  readMore(s);
}
}  // namespace

Fetched fetch(const Fetch& request, const std::string& caFile) {
  State s;
  GError* error = nullptr;
  GTlsDatabase* db = g_tls_file_database_new(caFile.c_str(), &error);
  if (!db) {
    s.out.error = error ? error->message : "no CA";
    g_clear_error(&error);
    return s.out;
  }
  s.session = soup_session_new_with_options("tls-database", db, nullptr);
  g_object_unref(db);
  s.msg = soup_message_new(request.method.c_str(), request.url.c_str());
  if (!s.msg) {
    s.out.error = "bad url " + request.url;
    g_object_unref(s.session);
    return s.out;
  }
  if (!request.followRedirects) soup_message_add_flags(s.msg, SOUP_MESSAGE_NO_REDIRECT);
  if (!request.multipart.empty()) {
    SoupMultipart* mp = soup_multipart_new("multipart/form-data");
    for (const auto& part : request.multipart) {
      GBytes* b = g_bytes_new(part.data.data(), part.data.size());
      if (part.filename.empty())
        soup_multipart_append_form_string(mp, part.name.c_str(), part.data.c_str());
      else
        soup_multipart_append_form_file(mp, part.name.c_str(), part.filename.c_str(),
                                        part.contentType.empty() ? "application/octet-stream" : part.contentType.c_str(), b);
      g_bytes_unref(b);
    }
    GBytes* body = nullptr;
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
    soup_multipart_to_message(mp, h, &body);
    soup_message_set_request_body_from_bytes(s.msg, soup_message_headers_get_one(h, "Content-Type"), body);
    g_bytes_unref(body);
    soup_message_headers_unref(h);
    soup_multipart_free(mp);
  } else if (!request.body.empty() || request.method == "POST") {
    GBytes* b = g_bytes_new(request.body.data(), request.body.size());
    soup_message_set_request_body_from_bytes(s.msg, request.contentType.c_str(), b);
    g_bytes_unref(b);
  }
  s.cancel = g_cancellable_new();
  gint64 start = g_get_monotonic_time();
  soup_session_send_async(s.session, s.msg, G_PRIORITY_DEFAULT, s.cancel, onSent, &s);
  if (!lvsim::iterateUntil([&] { return s.done; }, request.timeoutMs)) {
    s.out.timedOut = true;
    g_cancellable_cancel(s.cancel);
    lvsim::iterateUntil([&] { return s.done; }, 5000);
  }
  s.out.elapsedMs = (g_get_monotonic_time() - start) / 1000;
  if (s.in) g_object_unref(s.in);
  g_object_unref(s.cancel);
  g_object_unref(s.msg);
  soup_session_abort(s.session);
  g_object_unref(s.session);
  return s.out;
}

}  // namespace simtest
