#include "views/campaign_view/picture_preparation.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "core/crypto.hpp"
#include "views/campaign_view/image_source.hpp"
#include "views/campaign_view/picture_animation.hpp"
#include "views/campaign_view/picture_decoding.hpp"
#include "views/campaign_view/picture_upload.hpp"

namespace lv::campaign_view {

namespace {

constexpr size_t kKeptPictures = 6;
constexpr size_t kKeptDigests = 64;

// One file as it is on disk now (a file replaced since is another file).
struct FileId {
  std::string path;
  long long length = -1;
  long long modifiedNanos = -1;
  bool operator<(const FileId& o) const {
    return std::tie(path, length, modifiedNanos) < std::tie(o.path, o.length, o.modifiedNanos);
  }
};

struct Key {
  FileId file;
  PictureFit fit = PictureFit::fill;
  int width = 0;
  int height = 0;
  bool operator<(const Key& o) const {
    return std::tie(file, fit, width, height) < std::tie(o.file, o.fit, o.width, o.height);
  }
};

// A decoded picture belongs to the bytes it was decoded from: another file with the same bytes
// (the same medium downloaded again under a new name) shows the same pixels.
struct ContentKey {
  std::string digest;
  PictureFit fit = PictureFit::fill;
  int width = 0;
  int height = 0;
  bool operator<(const ContentKey& o) const {
    return std::tie(digest, fit, width, height) < std::tie(o.digest, o.fit, o.width, o.height);
  }
};

std::optional<Key> keyFor(const std::string& path, PictureFit fit, int width, int height) {
  struct stat st {};
  if (width < 1 || height < 1 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Key{{path, static_cast<long long>(st.st_size),
              static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec},
             fit, width, height};
}

// The contents of the pictures ready to take, for the workers: a worker that finds the bytes
// it has read among them does not decode them again. Written on the main loop only.
class ReadyContents {
 public:
  void add(const ContentKey& k) {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_[k];
  }
  void remove(const ContentKey& k) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = counts_.find(k);
    if (it != counts_.end() && --it->second == 0) counts_.erase(it);
  }
  bool holds(const ContentKey& k) {
    std::lock_guard<std::mutex> hold(lock_);
    return counts_.count(k) > 0;
  }

 private:
  std::mutex lock_;
  std::map<ContentKey, int> counts_;
};

// One preparation handed to a worker thread: it reads the file, notes the digest of its bytes
// and decodes them unless a picture of the same bytes and size is ready, then writes the picture
// into a pixmap of the X server over the upload connection (picture_upload). A picture view that
// needs the picture meanwhile waits for a decode under way (on the main loop the decode would
// take as long again), takes over one that no worker has started yet, and copies a decoded
// picture itself rather than wait for its upload.
struct Job {
  enum class Phase { queued, decoding, uploading, done, givenUp };
  std::mutex lock;
  std::condition_variable finished;
  Phase phase = Phase::queued;
  bool handedOver = false;           // a picture view copies the decoded picture itself
  std::string digest;                // of the bytes read, once decoded (empty: unreadable)
  bool alreadyReady = false;         // a picture of these bytes and size was ready: none decoded
  cairo_surface_t* image = nullptr;  // the worker's result until it is taken (while uploading too)
  std::optional<ServerPicture> server;  // the upload's result until it is taken
  ~Job() {
    if (image) cairo_surface_destroy(image);
    if (server) discardServerPicture(*server);
  }
};

struct JobTask {
  Key key;
  std::optional<UploadTarget> target;  // none: the picture is copied on the main loop
  std::shared_ptr<Job> job;
};

struct Ready {
  Key key;
  ContentKey content;
  PreparedPicture picture;
};

struct Store {
  std::deque<Ready> ready;  // oldest first
  // What was taken in this turn of the loop: the other zones of the same frame that show the
  // same file at the same size draw the same picture, instead of decoding it each inside the
  // frame (a grid of zones changing item together).
  std::map<Key, PreparedPicture> takenThisTurn;
  bool forgetTakenScheduled = false;
  std::set<Key> refused;    // failed the header test (said once)
  std::map<Key, std::shared_ptr<Job>> running;
  std::map<FileId, std::string> digests;  // of files read by the workers
  std::deque<FileId> digestOrder;         // oldest first
  ReadyContents contents;
};

Store& store() {
  static Store s;
  return s;
}

ContentKey contentOf(const Key& key, const std::string& digest) { return {digest, key.fit, key.width, key.height}; }

void release(PreparedPicture& p) {
  if (p.surface) cairo_surface_destroy(p.surface);
  p.surface = nullptr;
}

void forgetTakenPictures() {
  Store& s = store();
  for (auto& [key, picture] : s.takenThisTurn) release(picture);
  s.takenThisTurn.clear();
  s.forgetTakenScheduled = false;
}

// The caller's picture, also kept for the rest of the turn.
PreparedPicture shareForThisTurn(const Key& key, PreparedPicture p) {
  Store& s = store();
  auto [at, added] = s.takenThisTurn.try_emplace(key, p);
  if (!added) return p;
  cairo_surface_reference(p.surface);
  if (!s.forgetTakenScheduled) {
    s.forgetTakenScheduled = true;
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean {
          forgetTakenPictures();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  }
  return p;
}

void noteDigest(const FileId& file, const std::string& digest) {
  Store& s = store();
  if (digest.empty() || !s.digests.emplace(file, digest).second) return;
  s.digestOrder.push_back(file);
  while (s.digestOrder.size() > kKeptDigests) {
    s.digests.erase(s.digestOrder.front());
    s.digestOrder.pop_front();
  }
}

// Takes the ready picture at `at` out of the store.
PreparedPicture takeOut(std::deque<Ready>::iterator at) {
  Store& s = store();
  PreparedPicture p = at->picture;
  s.contents.remove(at->content);
  s.ready.erase(at);
  return p;
}

void keep(const Key& key, const ContentKey& content, PreparedPicture p) {
  Store& s = store();
  s.ready.push_back(Ready{key, content, p});
  s.contents.add(content);
  while (s.ready.size() > kKeptPictures) {
    release(s.ready.front().picture);
    s.contents.remove(s.ready.front().content);
    s.ready.pop_front();
  }
}

// The ready picture of that file and size: prepared from the file itself, or from another file
// whose bytes are the same.
std::deque<Ready>::iterator findReady(const Key& key) {
  Store& s = store();
  for (auto it = s.ready.begin(); it != s.ready.end(); ++it)
    if (!(it->key < key) && !(key < it->key)) return it;
  auto digest = s.digests.find(key.file);
  if (digest == s.digests.end()) return s.ready.end();
  const ContentKey content = contentOf(key, digest->second);
  for (auto it = s.ready.begin(); it != s.ready.end(); ++it)
    if (!(it->content < content) && !(content < it->content)) return it;
  return s.ready.end();
}

std::optional<PreparedPicture> takeReady(const Key& key) {
  auto it = findReady(key);
  if (it == store().ready.end()) return std::nullopt;
  return takeOut(it);
}

void prepareInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  const JobTask& t = *static_cast<const JobTask*>(data);
  {
    std::lock_guard<std::mutex> hold(t.job->lock);
    if (t.job->phase == Job::Phase::givenUp) {
      g_task_return_boolean(task, FALSE);
      return;
    }
    t.job->phase = Job::Phase::decoding;
  }
  // The digest and the decode come from one reading, so the picture is that of the digest.
  gchar* contents = nullptr;
  gsize length = 0;
  std::string digest;
  bool alreadyReady = false;
  cairo_surface_t* image = nullptr;
  if (g_file_get_contents(t.key.file.path.c_str(), &contents, &length, nullptr)) {
    std::string bytes(contents, length);
    g_free(contents);
    digest = sha256Hex(bytes);
    alreadyReady = store().contents.holds(contentOf(t.key, digest));
    if (!alreadyReady) image = decodePictureBytes(bytes, t.key.fit, t.key.width, t.key.height, nullptr);
  }
  bool upload = false;
  {
    std::lock_guard<std::mutex> hold(t.job->lock);
    t.job->digest = digest;
    t.job->alreadyReady = alreadyReady;
    t.job->image = image;
    upload = image && t.target && !t.job->handedOver;
    t.job->phase = upload ? Job::Phase::uploading : Job::Phase::done;
  }
  t.job->finished.notify_all();
  if (upload) {
    std::optional<ServerPicture> server = uploadPicture(*t.target, image);
    {
      std::lock_guard<std::mutex> hold(t.job->lock);
      // A picture view that took the picture meanwhile holds a reference of its own.
      if (server && !t.job->handedOver) {
        t.job->server = server;
        server.reset();
      }
      if (server || t.job->server) {
        cairo_surface_destroy(t.job->image);
        t.job->image = nullptr;
      }
      t.job->phase = Job::Phase::done;
    }
    t.job->finished.notify_all();
    if (server) discardServerPicture(*server);
  }
  g_task_return_boolean(task, TRUE);
}

// The worker's image copied where the window's pixels live.
PreparedPicture onScreen(cairo_surface_t* image) {
  PreparedPicture p{screenCopyOf(image, nullptr), cairo_image_surface_get_width(image),
                    cairo_image_surface_get_height(image)};
  cairo_surface_destroy(image);
  return p;
}

// The picture the worker wrote into a pixmap, drawn on the toolkit's connection.
std::optional<PreparedPicture> onServer(const ServerPicture& server) {
  cairo_surface_t* surface = surfaceForServerPicture(server);
  if (!surface) return std::nullopt;
  return PreparedPicture{surface, server.width, server.height};
}

void prepared(GObject*, GAsyncResult* result, gpointer) {
  const JobTask& t = *static_cast<const JobTask*>(g_task_get_task_data(G_TASK(result)));
  Store& s = store();
  auto it = s.running.find(t.key);
  if (it == s.running.end() || it->second != t.job) return;  // taken or given up meanwhile
  s.running.erase(it);
  std::string digest;
  cairo_surface_t* image = nullptr;
  std::optional<ServerPicture> server;
  {
    std::lock_guard<std::mutex> hold(t.job->lock);
    digest = t.job->digest;
    image = std::exchange(t.job->image, nullptr);
    server = std::exchange(t.job->server, std::nullopt);
  }
  noteDigest(t.key.file, digest);
  if (server) {
    if (std::optional<PreparedPicture> p = onServer(*server)) keep(t.key, contentOf(t.key, digest), *p);
  } else if (image) {
    keep(t.key, contentOf(t.key, digest), onScreen(image));
  }
}

// The picture of the store for that key: a ready one, or the one a worker is decoding.
std::optional<PreparedPicture> takeFromStore(const Key& key) {
  if (auto ready = takeReady(key)) return ready;
  Store& s = store();
  auto running = s.running.find(key);
  if (running == s.running.end()) return std::nullopt;
  std::shared_ptr<Job> job = running->second;
  s.running.erase(running);
  cairo_surface_t* image = nullptr;
  std::optional<ServerPicture> server;
  std::string digest;
  {
    std::unique_lock<std::mutex> hold(job->lock);
    if (job->phase == Job::Phase::queued) {
      job->phase = Job::Phase::givenUp;
      return std::nullopt;
    }
    job->handedOver = true;
    job->finished.wait(hold, [&] { return job->phase == Job::Phase::done || job->phase == Job::Phase::uploading; });
    if (job->phase == Job::Phase::uploading)
      image = cairo_surface_reference(job->image);  // the worker lets its own reference go
    else
      image = std::exchange(job->image, nullptr);
    server = std::exchange(job->server, std::nullopt);
    digest = job->digest;
  }
  noteDigest(key.file, digest);
  if (server) {
    if (image) cairo_surface_destroy(image);
    return onServer(*server);
  }
  if (image) return onScreen(image);
  // None decoded because the same picture was ready; none either when the file could not be
  // read or decoded (the caller decodes and says why).
  return takeReady(key);
}

}  // namespace

void preparePicture(const std::string& path, PictureFit fit, int width, int height) {
  std::optional<Key> key = keyFor(path, fit, width, height);
  if (!key) return;
  Store& s = store();
  if (s.running.count(*key) || findReady(*key) != s.ready.end()) return;
  // Such a file is decoded by no one (the picture view shows the broken mark).
  if (s.refused.count(*key)) return;
  if (!_looksLikeValidImageFile(path)) {
    s.refused.insert(*key);
    return;
  }
  // A picture of several frames plays them from its own decoder when it shows: one decoded ahead
  // would not be shown, and decoding all of a large GIF costs a core for a while.
  if (fileMayAnimate(path)) return;
  auto job = std::make_shared<Job>();
  s.running[*key] = job;
  GTask* task = g_task_new(nullptr, nullptr, prepared, nullptr);
  g_task_set_task_data(task, new JobTask{*key, uploadTargetForScreen(), job},
                       [](gpointer d) { delete static_cast<JobTask*>(d); });
  g_task_run_in_thread(task, prepareInThread);
  g_object_unref(task);
}

std::optional<PreparedPicture> takePreparedPicture(const std::string& path, PictureFit fit, int width, int height) {
  std::optional<Key> key = keyFor(path, fit, width, height);
  if (!key) return std::nullopt;
  if (auto taken = store().takenThisTurn.find(*key); taken != store().takenThisTurn.end())
    return PreparedPicture{cairo_surface_reference(taken->second.surface), taken->second.width, taken->second.height};
  std::optional<PreparedPicture> p = takeFromStore(*key);
  if (p && p->surface) return shareForThisTurn(*key, *p);
  return p;
}

size_t preparedPictureCount() { return store().ready.size(); }

size_t picturesBeingPrepared() { return store().running.size(); }

void dropPreparedPictures() {
  Store& s = store();
  for (auto& r : s.ready) {
    release(r.picture);
    s.contents.remove(r.content);
  }
  s.ready.clear();
  forgetTakenPictures();
}

}  // namespace lv::campaign_view
