// The player's end when its service manager stops it with SIGTERM: the CMS hears at once that
// the screen is offline (the record the session's last will carries), the log records still
// held back go out, the session is closed, the debug log is written out, and the process exits
// with status 0, all within a few seconds even when the broker no longer answers. When the main
// loop has not begun that within a second (it is held up), the process ends at once with status
// 0; the broker then publishes the session's last will, which tells the CMS the same.
#pragma once

#include <glib.h>

#include <atomic>
#include <thread>

namespace lv {

class MqttClientService;

class OrderlyExit {
 public:
  explicit OrderlyExit(MqttClientService& service);
  ~OrderlyExit();
  OrderlyExit(const OrderlyExit&) = delete;
  OrderlyExit& operator=(const OrderlyExit&) = delete;

 private:
  static gboolean onTerminate(gpointer self);
  void watchForUnservedTerminate();

  MqttClientService& service_;
  guint source_ = 0;
  bool ending_ = false;
  std::atomic<bool> served_{false};
  int wakeUp_[2] = {-1, -1};  // the signal handler writes 't', the destructor 'q'
  std::thread watcher_;
};

}  // namespace lv
