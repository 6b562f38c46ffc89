#include "services/linux_atomic_json.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/gio_await.hpp"
#include "core/paths.hpp"

namespace lv {

namespace {
void writeWhole(const std::string& path, const std::string& text) {
  std::string dir = parentDir(path);
  if (!dirExists(dir) && !makeDirs(dir)) throw std::runtime_error("cannot create " + dir + ": " + std::strerror(errno));
  const std::string part = path + ".part";
  std::string failure;
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    failure = "cannot open " + part + ": " + std::strerror(errno);
  } else {
    size_t off = 0;
    while (off < text.size() && failure.empty()) {
      ssize_t w = ::write(fd, text.data() + off, text.size() - off);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0)
        failure = "cannot write " + part + ": " + std::strerror(errno);
      else
        off += static_cast<size_t>(w);
    }
    if (failure.empty() && ::fsync(fd) != 0) failure = "cannot sync " + part + ": " + std::strerror(errno);
    ::close(fd);
    if (failure.empty() && ::rename(part.c_str(), path.c_str()) != 0)
      failure = "cannot rename " + part + ": " + std::strerror(errno);
  }
  if (fileExists(part)) ::unlink(part.c_str());
  if (!failure.empty()) throw std::runtime_error(failure);
}

struct AtomicWriteJob {
  std::string path;
  std::string text;
};

void writeWholeInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AtomicWriteJob*>(data);
  try {
    writeWhole(job->path, job->text);
    g_task_return_boolean(task, TRUE);
  } catch (const std::exception& e) {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", e.what());
  }
}

// The write and its flush to disk take a worker thread: a slow or busy disk never holds up
// the main loop.
Task<void> writeStep(std::string path, std::string text) {
  GAsyncResult* result = co_await GAsync([&](GAsyncReadyCallback done, gpointer data) {
    GTask* task = g_task_new(nullptr, nullptr, done, data);
    g_task_set_task_data(task, new AtomicWriteJob{path, std::move(text)},
                         [](gpointer job) { delete static_cast<AtomicWriteJob*>(job); });
    g_task_run_in_thread(task, writeWholeInThread);
    g_object_unref(task);
  });
  GError* error = nullptr;
  g_task_propagate_boolean(G_TASK(result), &error);
  if (error) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(message);
  }
}
}  // namespace

Future<void> LinuxAtomicJson::write(const std::string& path, const json& value) {
  return writeText(path, value.dump());  // dump() throws on invalid UTF-8, before anything is queued
}

Future<void> LinuxAtomicJson::writeText(const std::string& path, std::string encoded) {
  return chain_.enqueueVoid([path, encoded = std::move(encoded)]() { return writeStep(path, encoded); });
}

}  // namespace lv
