#include "utils/globle_variable.hpp"

namespace lv {

std::string& currentPlayerCode() {
  static std::string code;
  return code;
}

void BoundaryKey::attach(GtkWidget* boundary, Restart restart) {
  boundary_ = boundary;
  restart_ = std::move(restart);
}

void BoundaryKey::detach(GtkWidget* boundary) {
  if (boundary_ != boundary) return;
  boundary_ = nullptr;
  restart_ = nullptr;
}

bool BoundaryKey::restartShell() const {
  if (!boundary_ || !restart_) return false;
  // The restart may detach and re-attach this key: call a copy.
  Restart restart = restart_;
  restart();
  return true;
}

BoundaryKey& boundaryKey() {
  static BoundaryKey key;
  return key;
}

}  // namespace lv
