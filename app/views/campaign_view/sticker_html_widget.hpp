// The sticker element: inline HTML drawn as it is, or a source (URL, CMS page path, "file://"
// URL or local path) loaded as text and drawn as HTML, as sticker SVG or as an SVG image. A
// progress indicator shows while the source loads; failures show the outlined broken mark.
#pragma once

#include <memory>
#include <string>

#include "core/task.hpp"
#include "views/view.hpp"

namespace lv::campaign_view {

struct StickerHtmlElement;

class StickerHtmlWidget : public View {
 public:
  StickerHtmlWidget(std::string source, std::string inlineHtml);
  ~StickerHtmlWidget() override;

 private:
  // Loads the source as text; an error is an exception.
  static Task<std::string> _createLoadFuture(std::string source);
  static Task<void> load(std::string source, std::weak_ptr<StickerHtmlWidget*> self);
  void show(GtkWidget* content);
  void showLoaded(const std::string& text);

  std::string source_;
  GtkWidget* frame_;
  std::shared_ptr<StickerHtmlWidget*> alive_;
};

// The element table's stickerHtml slot.
GtkWidget* buildStickerHtmlWidget(const StickerHtmlElement& element);
// HTML drawn as a sticker (sticker style rules, transparent, no scripts; floating).
GtkWidget* stickerHtmlView(const std::string& html);

}  // namespace lv::campaign_view
