#include "core/ordered_text_work.hpp"

#include <gio/gio.h>

#include <utility>

namespace lv {

struct OrderedTextWork::Job {
  std::function<void()> work;
  std::function<void()> handOver;
  bool finished = false;
};

namespace {
// What the worker thread gets: its job, and the queue that hands the job over once it is done.
struct OrderedTextWorkerTask {
  std::shared_ptr<OrderedTextWork::Job> job;
  std::function<void()> finish;  // on the main loop
};

void runOrderedTextWorkInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* running = static_cast<OrderedTextWorkerTask*>(data);
  running->job->work();
  running->job->work = nullptr;  // what it captured goes here, off the main loop
  g_task_return_boolean(task, TRUE);
}

void orderedTextWorkDone(GObject*, GAsyncResult* result, gpointer) {
  auto* running = static_cast<OrderedTextWorkerTask*>(g_task_get_task_data(G_TASK(result)));
  running->finish();
}
}  // namespace

void OrderedTextWork::run(std::size_t textBytes, std::function<void()> work, std::function<void()> handOver) {
  runOffLoopWhen(textBytes >= kOffLoopBytes, std::move(work), std::move(handOver));
}

void OrderedTextWork::runOffLoopWhen(bool offLoop, std::function<void()> work, std::function<void()> handOver) {
  auto job = std::make_shared<Job>();
  job->handOver = std::move(handOver);
  queue_->push_back(job);
  if (!offLoop) {
    work();
    work = nullptr;
    job->finished = true;
    handOverFinished(*queue_);
    return;
  }
  job->work = std::move(work);
  auto* running = new OrderedTextWorkerTask{job, [queue = queue_, job] {
                                              job->finished = true;
                                              handOverFinished(*queue);
                                            }};
  GTask* task = g_task_new(nullptr, nullptr, orderedTextWorkDone, nullptr);
  g_task_set_task_data(task, running, [](gpointer data) { delete static_cast<OrderedTextWorkerTask*>(data); });
  g_task_run_in_thread(task, runOrderedTextWorkInThread);
  g_object_unref(task);
}

void OrderedTextWork::handOverFinished(std::deque<std::shared_ptr<Job>>& queue) {
  while (!queue.empty() && queue.front()->finished) {
    std::shared_ptr<Job> first = queue.front();
    queue.pop_front();
    std::function<void()> handOver = std::move(first->handOver);
    if (handOver) handOver();
  }
}

}  // namespace lv
