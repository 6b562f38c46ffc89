// The screen element that shows one web page over its whole area: a black area holding the
// browser once it is ready (a centred progress indicator until then) and, while the page
// cannot be loaded, the notice "Web content unavailable · retrying" in the bottom-right
// corner. The page logic (retries, page SDK, frozen-page watch) is LinuxWebViewState's.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "views/view.hpp"
#include "widgets/linux_web_view_state.hpp"

namespace lv {

class LinuxWebView : public View {
 public:
  LinuxWebView(std::string url, LinuxWebViewState::PlaybackProvider playback = {},
               LinuxWebViewState::StopCallback onStop = {}, LinuxWebViewState::EndedCallback onEnded = {});
  ~LinuxWebView() override;

  // The element made by this class, or nullptr for any other widget.
  static LinuxWebView* from(GtkWidget* widget);
  // The element of this class at or inside widget (the first one), or nullptr.
  static LinuxWebView* within(GtkWidget* widget);

  // The page has loaded and shows it (no failure notice).
  bool showsPage() const;

  LinuxWebViewState& state() { return *state_; }
  void setUrl(std::string url) { state_->setUrl(std::move(url)); }
  bool noticeShown() const;

  static constexpr const char* kNoticeText = "Web content unavailable \u00b7 retrying";

 private:
  void refresh();
  static void onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);

  std::shared_ptr<LinuxWebViewState> state_;
  ListenerHandle stateListener_;
  GtkWidget* content_;  // holds the spinner or the browser view
  GtkWidget* spinner_;
  GtkWidget* notice_;
  GtkWidget* shownBrowser_ = nullptr;
};

}  // namespace lv
