// Process-wide values shared by parts of the application that do not hold the player model.
#pragma once

#include <functional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace lv {

// Mirror of the player code: set by the pairing check and the stored pairing answer, emptied by
// the reset of the local session. Empty at start.
std::string& currentPlayerCode();

// The process-wide key of the repaint boundary that is the application shell's home, directly
// above the root screen. While the interface is built the key has an element: the boundary
// widget and the restart of the restartable root above it. A restart rebuilds the shell; the
// boundary keeps this key, so everything below it moves into the rebuilt shell with its state.
class BoundaryKey {
 public:
  using Restart = std::function<void()>;

  // The restartable root attaches the boundary when it builds the shell and detaches it when
  // the shell is torn down.
  void attach(GtkWidget* boundary, Restart restart);
  void detach(GtkWidget* boundary);

  bool hasElement() const { return boundary_ != nullptr; }
  GtkWidget* element() const { return boundary_; }
  // Asks the restartable root to rebuild the application shell; false when the key has no
  // element.
  bool restartShell() const;

 private:
  GtkWidget* boundary_ = nullptr;
  Restart restart_;
};

BoundaryKey& boundaryKey();

}  // namespace lv
