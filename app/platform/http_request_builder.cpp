#include "platform/http_request_builder.hpp"

#include "core/text.hpp"

namespace lv {

namespace {
// The parser's own text, with the URL in it as reports show it.
std::string parseError(GError* e, const std::string& url) {
  std::string text = e ? e->message : "unreadable";
  const size_t at = url.empty() ? std::string::npos : text.find(url);
  if (at != std::string::npos) text.replace(at, url.size(), urlForReport(url));
  return text;
}

bool isHttpUrl(const std::string& url, std::string& error) {
  GError* e = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &e);
  if (!uri) {
    error = "invalid URL \"" + urlForReport(url) + "\": " + parseError(e, url);
    if (e) g_error_free(e);
    return false;
  }
  std::string scheme = toLower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  bool ok = (scheme == "http" || scheme == "https") && host && *host;
  g_uri_unref(uri);
  if (!ok) error = "invalid URL \"" + urlForReport(url) + "\": not an absolute http(s) URL";
  return ok;
}

GBytes* fileBytes(const std::string& path, std::string& error) {
  GError* e = nullptr;
  GMappedFile* mapped = g_mapped_file_new(path.c_str(), FALSE, &e);
  if (!mapped) {
    error = "cannot read " + path + ": " + (e ? e->message : "unreadable");
    if (e) g_error_free(e);
    return nullptr;
  }
  GBytes* bytes = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  return bytes;
}

// Sets a multipart/form-data body; false with `error` when a file part cannot be read.
bool setMultipartBody(SoupMessage* msg, const std::vector<MultipartField>& fields, std::string& error) {
  SoupMultipart* multipart = soup_multipart_new(SOUP_FORM_MIME_TYPE_MULTIPART);
  bool ok = true;
  for (const auto& f : fields) {
    bool isFile = !f.filename.empty() || !f.filePath.empty();
    if (!isFile) {
      soup_multipart_append_form_string(multipart, f.name.c_str(), f.value.c_str());
      continue;
    }
    GBytes* bytes = f.filePath.empty() ? g_bytes_new(f.value.data(), f.value.size()) : fileBytes(f.filePath, error);
    if (!bytes) {
      ok = false;
      break;
    }
    std::string filename = f.filename.empty() ? f.filePath.substr(f.filePath.find_last_of('/') + 1) : f.filename;
    std::string type = f.contentType.empty() ? "application/octet-stream" : f.contentType;
    soup_multipart_append_form_file(multipart, f.name.c_str(), filename.c_str(), type.c_str(), bytes);
    g_bytes_unref(bytes);
  }
  if (ok) {
    GBytes* body = nullptr;
    // Sets the Content-Type header (with the boundary) on the request headers.
    soup_multipart_to_message(multipart, soup_message_get_request_headers(msg), &body);
    soup_message_set_request_body_from_bytes(msg, nullptr, body);
    g_bytes_unref(body);
  }
  soup_multipart_free(multipart);
  return ok;
}
}  // namespace

SoupMessage* buildSoupMessage(const HttpRequest& request, const std::string& url, std::string& error) {
  if (!isHttpUrl(url, error)) return nullptr;
  std::string method = toUpper(request.method.empty() ? std::string("GET") : request.method);
  SoupMessage* msg = soup_message_new(method.c_str(), url.c_str());
  if (!msg) {
    error = "invalid URL \"" + urlForReport(url) + "\"";
    return nullptr;
  }
  soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
  for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!request.multipart.empty()) {
    if (!setMultipartBody(msg, request.multipart, error)) {
      g_object_unref(msg);
      return nullptr;
    }
  } else if (!request.body.empty() || !request.contentType.empty()) {
    GBytes* body = g_bytes_new(request.body.data(), request.body.size());
    std::string type = request.contentType.empty() ? "application/octet-stream" : request.contentType;
    soup_message_set_request_body_from_bytes(msg, type.c_str(), body);
    g_bytes_unref(body);
  }
  return msg;
}

}  // namespace lv
