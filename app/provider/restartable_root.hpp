// The application's root: a restartable root holding the application shell, whose home is a
// repaint boundary under the process-wide boundaryKey with the root screen inside it. A
// restart builds a new shell and moves the boundary into it, so the root screen, the player
// model, its timers and the MQTT session carry on untouched.
#pragma once

#include "views/view.hpp"

namespace lv {

class MqttProvider;

class RestartableRoot : public View {
 public:
  RestartableRoot();
  ~RestartableRoot() override;

  MqttProvider& provider() { return *provider_; }
  GtkWidget* shell() const { return shell_; }
  GtkWidget* boundary() const { return boundary_; }
  int shellBuilds() const { return shellBuilds_; }

 private:
  void restartShell();
  GtkWidget* newShell();

  GtkWidget* shell_ = nullptr;
  GtkWidget* boundary_ = nullptr;
  MqttProvider* provider_ = nullptr;  // owned by its widget inside the boundary
  int shellBuilds_ = 0;
};

}  // namespace lv
