// The player's end when its service manager stops it with SIGTERM: the CMS hears at once that
// the screen is offline (the record the session's last will carries), the log records still
// held back go out, the session is closed, the debug log is written out, and the process exits
// with status 0, all within a few seconds even when the broker no longer answers.
#pragma once

#include <glib.h>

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

  MqttClientService& service_;
  guint source_ = 0;
  bool ending_ = false;
};

}  // namespace lv
