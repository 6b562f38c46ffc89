// A web process kept warm for the pages of one place on screen (a zone, the playlist loop).
// Every page is a new view that loads at its turn; the views made while a Sharing of this
// warm process lives start in its process, so a page shown anew costs a page load, not a
// process start. A blank view of its own holds the process between two pages (an image may
// show between them). The process is replaced, for the next page made, once it has ended,
// stopped answering, or holds more memory of its own than limitKiB: looked at every
// kWatchPeriod, so that the replacement has started before the next page is made, and again
// when that page is made. The page on screen stays in the old process, which ends with it.
// When the place leaves the screen, its process is kept for kIdleKeep for the next place that
// shows a page (the next screen's zone or playlist), unless one is kept already or another
// place has a warm process of its own.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "core/clock.hpp"

namespace lv {

class WarmWebProcess : public std::enable_shared_from_this<WarmWebProcess> {
 public:
  WarmWebProcess() = default;
  ~WarmWebProcess();
  WarmWebProcess(const WarmWebProcess&) = delete;
  WarmWebProcess& operator=(const WarmWebProcess&) = delete;

  // KiB of memory of its own past which the process takes no further page. None: no bound.
  // The composition root sets it.
  static std::optional<long> limitKiB;
  static constexpr Millis kWatchPeriod{5000};
  // How long the process of a place that left the screen is kept for the next place's pages.
  static constexpr Millis kIdleKeep{60000};

  // While one lives, the web views created are made in this warm process.
  class Sharing {
   public:
    explicit Sharing(const std::shared_ptr<WarmWebProcess>& warm);
    ~Sharing();
    Sharing(const Sharing&) = delete;
    Sharing& operator=(const Sharing&) = delete;

   private:
    std::weak_ptr<WarmWebProcess> before_;
  };
  // The warm process of the innermost Sharing alive now; empty when there is none.
  static std::weak_ptr<WarmWebProcess> current();

  // The view a new page is related to, so that it starts in the warm process: the blank
  // view, made anew when there is none fit to take a page. Only once the engine is ready.
  GtkWidget* relatedView();
  // The process id once the process has named itself (0 before, and after it ended).
  int processId() const { return processId_; }

 private:
  bool fitForAnotherPage() const;
  void makeBlankView();
  bool takeIdleView();
  void dropBlankView();
  struct Signals;

  GtkWidget* blank_ = nullptr;  // WebKitWebView, strong reference
  TimerPtr watch_;
  int processId_ = 0;
  bool ended_ = false;
};

}  // namespace lv
