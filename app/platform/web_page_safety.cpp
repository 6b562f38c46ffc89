#include "platform/web_page_safety.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <map>

#include "core/text.hpp"
#include "utils/local_media_path.hpp"

namespace lv {

namespace {

void refuse(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

std::string mimeTypeOf(const std::string& path) {
  gchar* type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string out = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  return out;
}

// The local page the player last sent each view to.
std::map<WebKitWebView*, std::string>& askedPages() {
  static std::map<WebKitWebView*, std::string> pages;
  return pages;
}

void forgetView(gpointer, GObject* gone) { askedPages().erase(reinterpret_cast<WebKitWebView*>(gone)); }

// A local file goes only to the view whose own page lies in the same folder: a web page, or a
// cached page of another folder, gets nothing. The page the player sends a view to is served
// too: while the previous page is still leaving, the view may name neither.
bool requestedByItsOwnFolder(WebKitURISchemeRequest* request, const std::string& uri) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (!view) return false;
  const gchar* page = webkit_web_view_get_uri(view);
  const std::optional<std::string> pageRoot = localPageRoot(page ? page : "");
  if (pageRoot && pageRoot == localPageRoot(uri)) return true;
  auto asked = askedPages().find(view);
  if (asked == askedPages().end()) return false;
  const std::optional<std::string> file = localPageFile(uri);
  return file && file == localPageFile(asked->second);
}

void serveLocalPage(WebKitURISchemeRequest* request, gpointer) {
  const gchar* raw = webkit_uri_scheme_request_get_uri(request);
  const std::string uri = raw ? raw : "";
  if (!requestedByItsOwnFolder(request, uri)) return refuse(request, "not for this page");
  std::optional<std::string> file = localPageFile(uri);
  if (!file) return refuse(request, "no such local page");
  GFile* handle = g_file_new_for_path(file->c_str());
  GFileInputStream* stream = g_file_read(handle, nullptr, nullptr);
  g_object_unref(handle);
  if (!stream) return refuse(request, "local page unreadable");
  gint64 size = -1;
  if (GFileInfo* info = g_file_input_stream_query_info(stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr)) {
    size = g_file_info_get_size(info);
    g_object_unref(info);
  }
  // The engine reads the file as a stream: a large page is never held whole in this process.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(G_INPUT_STREAM(stream), size);
  webkit_uri_scheme_response_set_content_type(response, mimeTypeOf(*file).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void registerLocalPageScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kLocalPageScheme, serveLocalPage, nullptr, nullptr);
  // Pages of other schemes may not show, frame or link these addresses at all.
  webkit_security_manager_register_uri_scheme_as_display_isolated(webkit_web_context_get_security_manager(context),
                                                                   kLocalPageScheme);
}

void localPageAskedFor(WebKitWebView* view, const std::string& url) {
  auto& pages = askedPages();
  if (!pages.count(view)) g_object_weak_ref(G_OBJECT(view), forgetView, nullptr);
  pages[view] = url;
}

void refuseDownloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }),
                   nullptr);
}

void closeFileAccess(WebKitSettings* settings) {
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
}

bool pageNavigationAllowed(const std::string& uri) {
  gchar* raw = g_uri_parse_scheme(uri.c_str());
  const std::string scheme = raw ? toLower(raw) : "";
  g_free(raw);
  return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob" || scheme == "about" ||
         scheme == kLocalPageScheme;
}

}  // namespace lv
