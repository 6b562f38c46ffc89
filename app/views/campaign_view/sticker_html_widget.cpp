#include "views/campaign_view/sticker_html_widget.hpp"

#include <gio/gio.h>

#include <stdexcept>

#include "core/gio_await.hpp"
#include "core/text.hpp"
#include "platform/html_fragment_view.hpp"
#include "platform/http_client.hpp"
#include "views/campaign_view/element_marks.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/sticker_source.hpp"
#include "views/campaign_view/sticker_svg_content.hpp"
#include "views/campaign_view/svg_text_operations.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

namespace {
constexpr long long kStickerConnectMs = 15000;
constexpr long long kStickerTotalMs = 60000;

Task<std::string> readTextFile(std::string path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GAsyncResult* result = co_await GAsync([file](GAsyncReadyCallback cb, gpointer ud) {
    g_file_load_contents_async(file, nullptr, cb, ud);
  });
  char* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  bool ok = g_file_load_contents_finish(file, result, &contents, &length, nullptr, &error);
  g_object_unref(file);
  if (!ok) {
    std::string message = error ? error->message : "unreadable";
    if (error) g_error_free(error);
    throw std::runtime_error(message);
  }
  std::string text(contents, length);
  g_free(contents);
  co_return sanitizeUtf8(text);
}
}  // namespace

GtkWidget* stickerHtmlView(const std::string& html) { return htmlFragmentView(html, _stickerHtmlStyles); }

StickerHtmlWidget::StickerHtmlWidget(std::string source, std::string inlineHtml) : source_(std::move(source)) {
  frame_ = gtk_event_box_new();
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(frame_), FALSE);
  adopt(frame_);
  alive_ = std::make_shared<StickerHtmlWidget*>(this);
  std::string html = trim(inlineHtml);
  if (!html.empty()) {
    show(stickerHtmlView(_wrapHtml(html)));
    return;
  }
  show(centredSpinnerNew());
  spawn(load(source_, alive_), "sticker load");
}

StickerHtmlWidget::~StickerHtmlWidget() { *alive_ = nullptr; }

void StickerHtmlWidget::show(GtkWidget* content) { replaceChild(GTK_CONTAINER(frame_), content); }

Task<std::string> StickerHtmlWidget::_createLoadFuture(std::string source) {
  StickerSource resolved = _resolveSource(source);
  if (resolved.remote) {
    zonePrint("[LOG] StickerHtmlWidget: Loading SVG from URL: " + urlForReport(resolved.location));
    HttpRequest request;
    request.url = resolved.location;
    request.followRedirects = true;
    request.timeouts.connectMs = kStickerConnectMs;
    request.timeouts.totalMs = kStickerTotalMs;
    HttpResponse response = co_await HttpClient::instance().send(std::move(request));
    if (response.failed()) throw std::runtime_error(response.error);
    if (response.status >= 400) throw std::runtime_error("HTTP status " + std::to_string(response.status));
    co_return sanitizeUtf8(response.body);
  }
  if (resolved.location.empty()) co_return std::string();
  zonePrint("[LOG] StickerHtmlWidget: Loading SVG from file: " + resolved.location);
  co_return co_await readTextFile(resolved.location);
}

Task<void> StickerHtmlWidget::load(std::string source, std::weak_ptr<StickerHtmlWidget*> self) {
  std::string text;
  std::string error;
  try {
    text = co_await _createLoadFuture(source);
  } catch (const std::exception& e) {
    error = e.what();
  }
  auto alive = self.lock();
  if (!alive || !*alive) co_return;
  StickerHtmlWidget* widget = *alive;
  if (!error.empty()) {
    zonePrint("[ERROR] StickerHtmlWidget: Failed to load " + urlForReport(source) + ": " + error);
    widget->show(brokenImageMarkNew(BrokenMark::outlined));
    co_return;
  }
  widget->showLoaded(trim(text));
}

void StickerHtmlWidget::showLoaded(const std::string& text) {
  switch (stickerTextRoute(text)) {
    case StickerTextRoute::broken:
      show(brokenImageMarkNew(BrokenMark::outlined));
      return;
    case StickerTextRoute::html:
      show(stickerHtmlView(text));
      return;
    case StickerTextRoute::svg:
      show(_buildStickerSvgContent(_normalizeSvgForParser(text), "sticker_html_" + source_));
      return;
    case StickerTextRoute::svgImage:
      show(svgDataImage(text));
      return;
  }
}

GtkWidget* buildStickerHtmlWidget(const StickerHtmlElement& element) {
  return makeView<StickerHtmlWidget>(element.source, element.inlineHtml);
}

}  // namespace lv::campaign_view
