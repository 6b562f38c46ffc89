// The image element: a picture from a data URI or raw base64 payload (memory), from the
// network, or from a local file, decoded at the size of its zone and stretched over it. A local
// file that fails the header test is never decoded: it shows the broken-image mark and ends
// its item through the failure callback, once, after the frame has been drawn.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/task.hpp"
#include "views/view.hpp"

namespace lv::campaign_view {

struct ImageElement;

class ImageWidget : public View {
 public:
  ImageWidget(std::string source, std::function<void()> onFailure);
  ~ImageWidget() override;

  // The element inside (a picture view; see picture_view.hpp).
  GtkWidget* picture() const { return picture_; }

 private:
  static Task<void> fetch(std::string url, std::weak_ptr<GtkWidget*> target);
  void failAfterFrame();

  std::string source_;
  std::function<void()> onFailure_;
  GtkWidget* picture_ = nullptr;
  bool failureSent_ = false;
  gulong afterDraw_ = 0;
  guint idle_ = 0;
  std::shared_ptr<GtkWidget*> alive_;  // points at picture_ while the element lives
};

// The element table's image slot.
GtkWidget* buildImageWidget(const ImageElement& element);

}  // namespace lv::campaign_view
