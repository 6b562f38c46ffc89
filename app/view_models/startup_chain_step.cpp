#include "view_models/startup_chain_step.hpp"

#include "view_models/model_log.hpp"

namespace lv {

Task<void> startupChainStep(std::string name, Task<void> step) {
  std::exception_ptr failure;
  try {
    co_await std::move(step);
  } catch (const OwnerGone&) {
    throw;  // the model is gone: its chain ends here
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) modelDebug("start-up step " + name + " failed, the chain goes on: " + describeError(failure));
}

}  // namespace lv
