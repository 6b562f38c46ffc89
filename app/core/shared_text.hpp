// A text handed on without copying: a large message goes from the transport to the readers and
// to the last-message notifier as one shared buffer, and the last holder lets go of it off the
// main loop.
#pragma once

#include <memory>
#include <string>

#include "core/notifier.hpp"

namespace lv {

using SharedText = std::shared_ptr<const std::string>;

SharedText shareText(std::string text);

// Drops this holder's share; when it is the last one and the text is large, the buffer is freed
// on a worker thread, because giving back tens of MiB can hold the main loop up.
void releaseOffLoop(SharedText text);

// The latest text, shared; listeners are told when it changes (not when it is set to an equal
// text).
class SharedTextNotifier : public Notifier {
 public:
  const std::string& value() const;
  void set(SharedText text);

 private:
  SharedText value_;
};

}  // namespace lv
