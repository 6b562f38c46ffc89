#include "cms_sim/media_service.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <fstream>

namespace lvsim {

struct MediaService::Stream {
  std::weak_ptr<Exchange> ex;
  std::string name;
  GBytes* bytes = nullptr;
  gsize sent = 0;
  long long rate = 0;        // bytes per second, 0: all at once
  long long stallAfter = -1; // stop after this many bytes, -1: never
  ~Stream() {
    if (bytes) g_bytes_unref(bytes);
  }
};

namespace {
long long numberParam(const ExchangePtr& ex, const char* name, long long fallback) {
  auto v = ex->query(name);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  long long n = std::strtoll(v->c_str(), &end, 10);
  return end && *end == '\0' ? n : fallback;
}

std::string unescapedMediaName(const std::string& s) {
  char* u = g_uri_unescape_string(s.c_str(), nullptr);
  std::string out = u ? u : "";
  g_free(u);
  return out;
}

// A plain file name inside the folder: no parent steps, no absolute paths.
bool safeName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string seg = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return name.find('\\') == std::string::npos;
}

std::string contentTypeFor(const std::string& name) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return out;
}
}  // namespace

MediaService::MediaService(std::string mediaDir) : dir_(std::move(mediaDir)) {
  g_mkdir_with_parents(dir_.c_str(), 0755);
}

MediaService::~MediaService() = default;

void MediaService::addFile(const std::string& name, const std::string& bytes) {
  std::string path = dir_ + "/" + name;
  gchar* parent = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(parent, 0755);
  g_free(parent);
  std::ofstream(path, std::ios::binary) << bytes;
}

int MediaService::completedDownloads(const std::string& name) const {
  auto it = completed_.find(name);
  return it == completed_.end() ? 0 : it->second;
}

bool MediaService::handle(const ExchangePtr& ex, int httpPort) {
  const std::string& path = ex->path();
  std::string query = ex->request().query.empty() ? "" : "?" + ex->request().query;
  const std::string redirect = "/redirect/";
  const std::string redirectHttp = "/redirect-http/";
  if (path.compare(0, redirectHttp.size(), redirectHttp) == 0) {
    ex->redirect("http://127.0.0.1:" + std::to_string(httpPort) + "/" + path.substr(redirectHttp.size()) + query);
    return true;
  }
  if (path.compare(0, redirect.size(), redirect) == 0) {
    std::string rest = path.substr(redirect.size());
    size_t slash = rest.find('/');
    int hops = slash == std::string::npos ? -1 : std::atoi(rest.substr(0, slash).c_str());
    if (hops < 1) {
      ex->respondError(400, "redirect needs /redirect/<hops>/<path>");
      return true;
    }
    std::string target = rest.substr(slash + 1);
    ex->redirect(hops == 1 ? "/" + target + query : redirect + std::to_string(hops - 1) + "/" + target + query);
    return true;
  }
  const std::string media = "/media/";
  if (path.compare(0, media.size(), media) != 0) return false;
  if (ex->method() != "GET" && ex->method() != "HEAD") {
    ex->respondError(405, "method not allowed");
    return true;
  }
  std::string name = unescapedMediaName(path.substr(media.size()));
  long long delay = numberParam(ex, "delay_ms", 0);
  if (delay > 0) {
    ex->pause();
    std::weak_ptr<Exchange> weak = ex;
    timers_.after(static_cast<int>(delay), [this, weak, name] {
      if (auto e = weak.lock(); e && !e->finished()) serveFile(e, name);
    });
  } else {
    serveFile(ex, name);
  }
  return true;
}

void MediaService::serveFile(const ExchangePtr& ex, const std::string& name) {
  long long status = numberParam(ex, "status", 200);
  if (status != 200) {
    ex->respond(static_cast<int>(status), "simulated status " + std::to_string(status) + "\n", "text/plain");
    return;
  }
  if (!safeName(name)) {
    ex->respondError(400, "bad media name");
    return;
  }
  std::string path = dir_ + "/" + name;
  GError* error = nullptr;
  GMappedFile* mapped = g_mapped_file_new(path.c_str(), FALSE, &error);
  if (!mapped) {
    g_clear_error(&error);
    ex->respondError(404, "no such media: " + name);
    return;
  }
  GBytes* bytes = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  startBody(ex, name, bytes);
}

void MediaService::startBody(const ExchangePtr& ex, const std::string& name, GBytes* bytes) {
  SoupServerMessage* msg = ex->message();
  SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
  const std::string transfer = ex->query("transfer").value_or("");
  const gsize total = g_bytes_get_size(bytes);
  auto s = std::make_shared<Stream>();
  s->ex = ex;
  s->name = name;
  s->bytes = bytes;
  s->rate = std::max(0LL, numberParam(ex, "rate", 0));
  s->stallAfter = numberParam(ex, "stall_after", -1);

  soup_server_message_set_status(msg, 200, nullptr);
  soup_message_headers_set_content_type(h, contentTypeFor(name).c_str(), nullptr);
  if (transfer == "chunked")
    soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
  else if (transfer == "eof")
    soup_message_headers_set_encoding(h, SOUP_ENCODING_EOF);
  else
    soup_message_headers_set_content_length(h, static_cast<goffset>(total));

  if (ex->method() == "HEAD") {
    soup_message_body_complete(soup_server_message_get_response_body(msg));
    ex->note(200, "answered");
    ex->unpause();
    return;
  }
  if (s->rate == 0 && s->stallAfter < 0) {
    // All at once.
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    soup_message_body_append_bytes(body, bytes);
    soup_message_body_complete(body);
    ex->note(200, "answered");
    completed_[name]++;
    ex->unpause();
    return;
  }
  ex->note(200, "streaming");
  soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
  pump(s);
}

// Appends the next piece of the body, then schedules the one after it.
void MediaService::pump(const std::shared_ptr<Stream>& s) {
  auto ex = s->ex.lock();
  if (!ex || ex->finished()) return;
  SoupMessageBody* body = soup_server_message_get_response_body(ex->message());
  const gsize total = g_bytes_get_size(s->bytes);
  // Ten pieces a second at the given rate; 64 KiB pieces otherwise.
  gsize piece = s->rate > 0 ? std::max<gsize>(1, static_cast<gsize>(s->rate / 10)) : 64 * 1024;
  gsize limit = total;
  if (s->stallAfter >= 0) limit = std::min<gsize>(total, static_cast<gsize>(s->stallAfter));
  gsize n = std::min(piece, limit - s->sent);
  if (n > 0) {
    GBytes* chunk = g_bytes_new_from_bytes(s->bytes, s->sent, n);
    soup_message_body_append_bytes(body, chunk);
    g_bytes_unref(chunk);
    s->sent += n;
  }
  if (s->sent >= total) {
    soup_message_body_complete(body);
    ex->note(200, "answered");
    completed_[s->name]++;
    ex->unpause();
    return;
  }
  ex->unpause();
  if (s->sent >= limit) {
    ex->note(200, "stalled");
    return;  // stalled: the connection stays open and silent
  }
  timers_.after(s->rate > 0 ? 100 : 0, [this, s] { pump(s); });
}

}  // namespace lvsim
