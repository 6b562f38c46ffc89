#include "views/campaign_view/image_widget.hpp"

#include "core/paths.hpp"
#include "core/text.hpp"
#include "platform/http_client.hpp"
#include "views/campaign_view/image_source.hpp"
#include "views/campaign_view/media_elements.hpp"
#include "views/campaign_view/picture_view.hpp"
#include "views/campaign_view/zone_console.hpp"

namespace lv::campaign_view {

namespace {
constexpr long long kConnectMs = 15000;
constexpr long long kTotalMs = 60000;
}  // namespace

ImageWidget::ImageWidget(std::string source, std::function<void()> onFailure)
    : source_(std::move(source)), onFailure_(std::move(onFailure)) {
  ImagePlan plan = planImageSource(source_);
  switch (plan.route) {
    case ImageRoute::memory: {
      PictureOptions options;
      options.onDecodeError = [](const std::string& error) {
        zonePrint("[ERROR] ImageWidget - failed to decode image from memory: " + error);
      };
      picture_ = pictureViewForBytes(std::move(plan.bytes), std::move(options));
      break;
    }
    case ImageRoute::network: {
      PictureOptions options;
      std::string url = plan.location;
      options.onDecodeError = [url](const std::string& error) {
        zonePrint("[ERROR] ImageWidget - failed to load " + urlForReport(url) + ": " + error);
      };
      picture_ = pictureViewEmpty(std::move(options));
      break;
    }
    case ImageRoute::file: {
      const std::string& path = plan.location;
      const long long length = fileSize(path);
      const bool exists = fileExists(path);
      zonePrint("[LOG] ImageWidget - local file exists=" + std::string(exists ? "true" : "false") +
                " length=" + std::to_string(exists ? length : -1) + " path=" + path);
      if (exists && !_looksLikeValidImageFile(path)) {
        zonePrint("[ERROR] ImageWidget - file failed integrity check, skipping decode to avoid native crash: " + path);
        picture_ = pictureViewEmpty({});
        pictureViewSetBroken(picture_);
        failAfterFrame();
        break;
      }
      zonePrint("[LOG] ImageWidget - no frame decoded yet for " + path);
      PictureOptions options;
      options.onDecodeError = [path](const std::string& error) {
        zonePrint("[ERROR] ImageWidget - failed to load " + path + ": " + error);
      };
      picture_ = pictureViewForFile(path, std::move(options));
      break;
    }
  }
  adopt(picture_);
  alive_ = std::make_shared<GtkWidget*>(picture_);
  if (plan.route == ImageRoute::network) spawn(fetch(plan.location, alive_), "image download");
}

ImageWidget::~ImageWidget() {
  *alive_ = nullptr;
  if (idle_) g_source_remove(idle_);
}

void ImageWidget::failAfterFrame() {
  // After the first frame that shows the mark has been drawn; at most once.
  afterDraw_ = g_signal_connect_after(picture_, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer self) -> gboolean {
    auto* me = static_cast<ImageWidget*>(self);
    g_signal_handler_disconnect(w, me->afterDraw_);
    me->afterDraw_ = 0;
    me->idle_ = g_idle_add(
        [](gpointer p) {
          auto* widget = static_cast<ImageWidget*>(p);
          widget->idle_ = 0;
          if (!widget->failureSent_ && widget->onFailure_) {
            widget->failureSent_ = true;
            auto callback = widget->onFailure_;
            callback();
          }
          return G_SOURCE_REMOVE;
        },
        me);
    return FALSE;
  }), this);
}

Task<void> ImageWidget::fetch(std::string url, std::weak_ptr<GtkWidget*> target) {
  HttpRequest request;
  request.url = url;
  request.followRedirects = true;
  request.timeouts.connectMs = kConnectMs;
  request.timeouts.totalMs = kTotalMs;
  HttpResponse response = co_await HttpClient::instance().send(std::move(request));
  auto alive = target.lock();
  if (!alive || !*alive) co_return;
  if (!response.ok()) {
    std::string why = response.failed() ? response.error : "HTTP status " + std::to_string(response.status);
    zonePrint("[ERROR] ImageWidget - failed to load " + urlForReport(url) + ": " + why);
    pictureViewSetBroken(*alive);
    co_return;
  }
  pictureViewSetBytes(*alive, std::move(response.body));
}

GtkWidget* buildImageWidget(const ImageElement& element) {
  return makeView<ImageWidget>(element.source, element.onFailure);
}

}  // namespace lv::campaign_view
