// Watches the X display for top-level windows being mapped (shown), from inside a GTK test
// process: their X ids, when they were mapped, and their title and owner process.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lvtest {

struct MappedWindow {
  unsigned long xid = 0;
  int64_t monotonicMicros = 0;  // g_get_monotonic_time() when the map was seen
};

// GDK must be initialised (gtk_init). Events arrive while the main loop runs.
class XWindowWatch {
 public:
  XWindowWatch();
  ~XWindowWatch();
  XWindowWatch(const XWindowWatch&) = delete;
  XWindowWatch& operator=(const XWindowWatch&) = delete;
  const std::vector<MappedWindow>& mapped() const { return mapped_; }
  // Windows that any process created since the watch started (mapped or not).
  size_t createdCount() const { return created_; }

  static std::optional<std::string> title(unsigned long xid);  // _NET_WM_NAME
  static std::optional<long> pid(unsigned long xid);           // _NET_WM_PID

 private:
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer data);
  std::vector<MappedWindow> mapped_;
  size_t created_ = 0;
};

}  // namespace lvtest
