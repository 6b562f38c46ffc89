#include "core/json_decoding.hpp"

#include <gio/gio.h>

#include <functional>

namespace lv {

JsonTooLarge::JsonTooLarge(std::size_t size)
    : std::runtime_error("JSON text of " + std::to_string(size) + " bytes, longer than " +
                         std::to_string(kJsonTextLimit) + " bytes") {}

JsonReading readJson(std::string_view text) {
  JsonReading out;
  try {
    out.value = decodeJson(text);
  } catch (const JsonTooDeep&) {
    out.refusal = std::current_exception();
    out.topLevel = shallowJsonObject(text);
  } catch (const JsonTooLarge&) {
    out.refusal = std::current_exception();
    out.topLevel = shallowJsonObject(text);
  } catch (...) {
    out.refusal = std::current_exception();
  }
  return out;
}

void releaseOffLoop(json value) {
  if (!value.is_structured() || value.empty()) return;
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new json(std::move(value)), nullptr);
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
    delete static_cast<json*>(data);
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

struct OrderedJsonReader::Pending {
  std::string text;                     // read by the worker alone while it reads
  std::shared_ptr<JsonReading> reading;  // set on the main loop once read
  Completer<std::shared_ptr<JsonReading>> done;
};

namespace {
// What the worker thread gets: its own result to fill in, handed over in its ready callback.
struct OrderedJsonReadJob {
  std::function<void(JsonReading)> handOver;  // on the main loop
  const std::string* text = nullptr;
  JsonReading result;
};

void readJsonInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<OrderedJsonReadJob*>(data);
  job->result = readJson(*job->text);
  g_task_return_boolean(task, TRUE);
}

void jsonReadOnWorker(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<OrderedJsonReadJob*>(g_task_get_task_data(G_TASK(result)));
  job->handOver(std::move(job->result));
}
}  // namespace

Future<std::shared_ptr<JsonReading>> OrderedJsonReader::read(std::string text) {
  auto pending = std::make_shared<Pending>();
  Future<std::shared_ptr<JsonReading>> future = pending->done.future();
  queue_->push_back(pending);
  if (text.size() < kOffLoopBytes) {
    pending->reading = std::make_shared<JsonReading>(readJson(text));
    handOverReadOnes(*queue_);
    return future;
  }
  pending->text = std::move(text);
  auto* job = new OrderedJsonReadJob;
  job->text = &pending->text;
  // The queue outlives this reader until the worker is done.
  job->handOver = [queue = queue_, pending](JsonReading reading) {
    pending->reading = std::make_shared<JsonReading>(std::move(reading));
    pending->text = std::string();
    handOverReadOnes(*queue);
  };
  GTask* task = g_task_new(nullptr, nullptr, jsonReadOnWorker, nullptr);
  g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<OrderedJsonReadJob*>(data); });
  g_task_run_in_thread(task, readJsonInThread);
  g_object_unref(task);
  return future;
}

// Completing a future resumes its waiters at once, and they may read more texts meanwhile.
void OrderedJsonReader::handOverReadOnes(std::deque<std::shared_ptr<Pending>>& queue) {
  while (!queue.empty() && queue.front()->reading) {
    std::shared_ptr<Pending> first = queue.front();
    queue.pop_front();
    first->done.complete(first->reading);
  }
}

}  // namespace lv
