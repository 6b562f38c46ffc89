#include "views/campaign_view/picture_preparation.hpp"

#include <gdk/gdk.h>
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "views/campaign_view/image_source.hpp"
#include "views/campaign_view/picture_decoding.hpp"

namespace lv::campaign_view {

namespace {

constexpr size_t kKeptPictures = 6;

struct Key {
  std::string path;
  long long length = -1;
  long long modifiedNanos = -1;
  PictureFit fit = PictureFit::fill;
  int width = 0;
  int height = 0;
  bool operator<(const Key& o) const {
    return std::tie(path, length, modifiedNanos, fit, width, height) <
           std::tie(o.path, o.length, o.modifiedNanos, o.fit, o.width, o.height);
  }
};

std::optional<Key> keyFor(const std::string& path, PictureFit fit, int width, int height) {
  struct stat st {};
  if (width < 1 || height < 1 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Key{path, static_cast<long long>(st.st_size),
             static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec, fit, width, height};
}

// One decode handed to a worker thread. A picture view that needs the picture meanwhile waits
// for a decode under way (on the main loop it would take as long again) and takes over one that
// no worker has started yet.
struct Job {
  enum class Phase { queued, decoding, done, givenUp };
  std::mutex lock;
  std::condition_variable finished;
  Phase phase = Phase::queued;
  GdkPixbuf* pixbuf = nullptr;  // the worker's result until it is taken
  ~Job() {
    if (pixbuf) g_object_unref(pixbuf);
  }
};

struct JobTask {
  Key key;
  std::shared_ptr<Job> job;
};

struct Store {
  std::deque<std::pair<Key, PreparedPicture>> ready;  // oldest first
  std::set<Key> refused;                              // failed the header test (said once)
  std::map<Key, std::shared_ptr<Job>> running;
};

Store& store() {
  static Store s;
  return s;
}

void release(PreparedPicture& p) {
  if (p.surface) cairo_surface_destroy(p.surface);
  p.surface = nullptr;
}

// A surface like the screen's, so drawing it into a window is a copy.
cairo_surface_t* screenSurfaceFor(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  GdkScreen* screen = gdk_screen_get_default();
  GdkWindow* root = screen ? gdk_screen_get_root_window(screen) : nullptr;
  cairo_content_t content = gdk_pixbuf_get_has_alpha(pixbuf) ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR;
  cairo_surface_t* surface =
      root ? gdk_window_create_similar_surface(root, content, w, h) : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* c = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(c, pixbuf, 0, 0);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_destroy(c);
  return surface;
}

void decodeInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const JobTask& t = *static_cast<const JobTask*>(data);
  {
    std::lock_guard<std::mutex> hold(t.job->lock);
    if (t.job->phase == Job::Phase::givenUp) {
      g_task_return_boolean(task, FALSE);
      return;
    }
    t.job->phase = Job::Phase::decoding;
  }
  GdkPixbuf* pixbuf = decodePictureFile(t.key.path, t.key.fit, t.key.width, t.key.height, nullptr);
  {
    std::lock_guard<std::mutex> hold(t.job->lock);
    t.job->pixbuf = pixbuf;
    t.job->phase = Job::Phase::done;
  }
  t.job->finished.notify_all();
  g_task_return_boolean(task, TRUE);
}

GdkPixbuf* takeResult(Job& job) {
  std::lock_guard<std::mutex> hold(job.lock);
  return std::exchange(job.pixbuf, nullptr);
}

void decoded(GObject*, GAsyncResult* result, gpointer) {
  const JobTask& t = *static_cast<const JobTask*>(g_task_get_task_data(G_TASK(result)));
  Store& s = store();
  auto it = s.running.find(t.key);
  if (it == s.running.end() || it->second != t.job) return;  // taken or given up meanwhile
  s.running.erase(it);
  GdkPixbuf* pixbuf = takeResult(*t.job);
  if (!pixbuf) return;
  PreparedPicture p{screenSurfaceFor(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  g_object_unref(pixbuf);
  s.ready.emplace_back(t.key, p);
  while (s.ready.size() > kKeptPictures) {
    release(s.ready.front().second);
    s.ready.pop_front();
  }
}

}  // namespace

void preparePicture(const std::string& path, PictureFit fit, int width, int height) {
  std::optional<Key> key = keyFor(path, fit, width, height);
  if (!key) return;
  Store& s = store();
  if (s.running.count(*key)) return;
  for (const auto& [k, p] : s.ready)
    if (!(k < *key) && !(*key < k)) return;
  // Such a file is decoded by no one (the picture view shows the broken mark).
  if (s.refused.count(*key)) return;
  if (!_looksLikeValidImageFile(path)) {
    s.refused.insert(*key);
    return;
  }
  auto job = std::make_shared<Job>();
  s.running[*key] = job;
  GTask* task = g_task_new(nullptr, nullptr, decoded, nullptr);
  g_task_set_task_data(task, new JobTask{*key, job}, [](gpointer d) { delete static_cast<JobTask*>(d); });
  g_task_run_in_thread(task, decodeInThread);
  g_object_unref(task);
}

std::optional<PreparedPicture> takePreparedPicture(const std::string& path, PictureFit fit, int width, int height) {
  std::optional<Key> key = keyFor(path, fit, width, height);
  if (!key) return std::nullopt;
  Store& s = store();
  for (auto it = s.ready.begin(); it != s.ready.end(); ++it) {
    if (it->first < *key || *key < it->first) continue;
    PreparedPicture p = it->second;
    s.ready.erase(it);
    return p;
  }
  auto running = s.running.find(*key);
  if (running == s.running.end()) return std::nullopt;
  std::shared_ptr<Job> job = running->second;
  s.running.erase(running);
  GdkPixbuf* pixbuf = nullptr;
  {
    std::unique_lock<std::mutex> hold(job->lock);
    if (job->phase == Job::Phase::queued) {
      job->phase = Job::Phase::givenUp;
      return std::nullopt;
    }
    job->finished.wait(hold, [&] { return job->phase == Job::Phase::done; });
    pixbuf = std::exchange(job->pixbuf, nullptr);
  }
  if (!pixbuf) return std::nullopt;  // the decode failed: the caller decodes and says why
  PreparedPicture p{screenSurfaceFor(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
  g_object_unref(pixbuf);
  return p;
}

size_t preparedPictureCount() { return store().ready.size(); }

size_t picturesBeingPrepared() { return store().running.size(); }

void dropPreparedPictures() {
  for (auto& [k, p] : store().ready) release(p);
  store().ready.clear();
}

}  // namespace lv::campaign_view
