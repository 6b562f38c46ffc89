#include "views/campaign_view/picture_preparation.hpp"

#include <gdk/gdk.h>
#include <sys/stat.h>

#include <deque>
#include <tuple>
#include <map>
#include <set>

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

struct Store {
  std::deque<std::pair<Key, PreparedPicture>> ready;  // oldest first
  std::set<Key> refused;                              // failed the header test (said once)
  std::map<Key, bool> running;  // true: still wanted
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
  const Key& key = *static_cast<const Key*>(data);
  GdkPixbuf* pixbuf = decodePictureFile(key.path, key.fit, key.width, key.height, nullptr);
  g_task_return_pointer(task, pixbuf, pixbuf ? g_object_unref : nullptr);
}

void decoded(GObject*, GAsyncResult* result, gpointer) {
  GTask* task = G_TASK(result);
  const Key key = *static_cast<const Key*>(g_task_get_task_data(task));
  auto* pixbuf = static_cast<GdkPixbuf*>(g_task_propagate_pointer(task, nullptr));
  Store& s = store();
  bool wanted = false;
  if (auto it = s.running.find(key); it != s.running.end()) {
    wanted = it->second;
    s.running.erase(it);
  }
  if (!pixbuf) return;
  if (wanted) {
    PreparedPicture p{screenSurfaceFor(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
    s.ready.emplace_back(key, p);
    while (s.ready.size() > kKeptPictures) {
      release(s.ready.front().second);
      s.ready.pop_front();
    }
  }
  g_object_unref(pixbuf);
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
  s.running[*key] = true;
  GTask* task = g_task_new(nullptr, nullptr, decoded, nullptr);
  g_task_set_task_data(task, new Key(*key), [](gpointer d) { delete static_cast<Key*>(d); });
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
  if (auto running = s.running.find(*key); running != s.running.end()) running->second = false;
  return std::nullopt;
}

size_t preparedPictureCount() { return store().ready.size(); }

size_t picturesBeingPrepared() { return store().running.size(); }

void dropPreparedPictures() {
  for (auto& [k, p] : store().ready) release(p);
  store().ready.clear();
}

}  // namespace lv::campaign_view
