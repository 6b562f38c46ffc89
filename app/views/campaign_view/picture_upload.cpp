#include "views/campaign_view/picture_upload.hpp"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <cairo-xlib-xrender.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

// Xlib's per-connection hook for the errors the server sends (declared in Xlib's internal header,
// which also defines min and max macros).
extern "C" Bool (*XESetWireToError(Display*, int, Bool (*)(Display*, XErrorEvent*, xError*)))(Display*, XErrorEvent*,
                                                                                             xError*);

namespace lv::campaign_view {

namespace {

// Rows sent per request: the server reads each request whole before it serves another client,
// so a full-screen picture goes in slices that the toolkit's drawing can come between.
constexpr int kRowsPerRequest = 64;

std::atomic<int> alivePictures{0};

// The last error the server sent on the upload connection. Read and written on the upload
// thread only (it is the only user of that connection).
int uploadError = 0;

// Errors on the upload connection are noted here and go no further: the process-wide error
// handler belongs to the toolkit and knows nothing of this connection.
Bool noteUploadError(Display*, XErrorEvent* error, xError*) {
  uploadError = error->error_code;
  return False;
}

// One thread owns the upload connection and runs every request on it in turn.
class Uploader {
 public:
  static Uploader& instance() {
    static Uploader* uploader = new Uploader;  // lives as long as the pixmaps its connection made
    return *uploader;
  }

  void run(std::function<void(Display*)> work, const std::string& displayName) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) {
      started_ = true;
      std::thread([this, displayName] { serve(displayName); }).detach();
    }
    queue_.push_back(std::move(work));
    wake_.notify_one();
  }

 private:
  void serve(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display)
      for (int code = 1; code < 256; ++code) XESetWireToError(display, code, noteUploadError);
    for (;;) {
      std::function<void(Display*)> work;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work(display);  // a null display: the connection could not be opened
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void(Display*)>> queue_;
  bool started_ = false;
};

std::optional<ServerPicture> writePixmap(Display* display, unsigned long root, cairo_surface_t* image) {
  if (!display) return std::nullopt;
  const bool alpha = cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  const int depth = alpha ? 32 : 24;
  uploadError = 0;
  const Pixmap pixmap = XCreatePixmap(display, root, width, height, depth);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XImage* slice = XCreateImage(display, nullptr, depth, ZPixmap, 0,
                               reinterpret_cast<char*>(cairo_image_surface_get_data(image)), width, height, 32,
                               cairo_image_surface_get_stride(image));
  if (slice) {
    // The pixels are in this machine's byte order; Xlib reorders them if the server's differs.
    slice->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    for (int y = 0; y < height; y += kRowsPerRequest)
      XPutImage(display, pixmap, gc, slice, 0, y, 0, y, width, std::min(kRowsPerRequest, height - y));
    slice->data = nullptr;  // the image's own pixels
    XDestroyImage(slice);
  }
  XFreeGC(display, gc);
  XSync(display, False);
  if (!slice || uploadError != 0) {
    XFreePixmap(display, pixmap);
    XSync(display, False);
    return std::nullopt;
  }
  ++alivePictures;
  return ServerPicture{pixmap, width, height, alpha};
}

struct Wrapped {
  Display* display;
  Pixmap pixmap;
};

cairo_user_data_key_t wrappedKey;

void freeWrapped(void* data) {
  auto* w = static_cast<Wrapped*>(data);
  XFreePixmap(w->display, w->pixmap);
  --alivePictures;
  delete w;
}

}  // namespace

std::optional<UploadTarget> uploadTargetForScreen() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  if (!XRenderFindStandardFormat(xdisplay, PictStandardARGB32) ||
      !XRenderFindStandardFormat(xdisplay, PictStandardRGB24))
    return std::nullopt;
  GdkScreen* screen = gdk_display_get_default_screen(display);
  return UploadTarget{DisplayString(xdisplay), gdk_x11_window_get_xid(gdk_screen_get_root_window(screen))};
}

std::optional<ServerPicture> uploadPicture(const UploadTarget& target, cairo_surface_t* image) {
  std::promise<std::optional<ServerPicture>> written;
  std::future<std::optional<ServerPicture>> result = written.get_future();
  const unsigned long root = target.root;
  Uploader::instance().run([&written, root, image](Display* d) { written.set_value(writePixmap(d, root, image)); },
                           target.displayName);
  return result.get();
}

void discardServerPicture(const ServerPicture& picture) {
  const unsigned long pixmap = picture.pixmap;
  Uploader::instance().run(
      [pixmap](Display* d) {
        if (!d) return;
        XFreePixmap(d, pixmap);
        XSync(d, False);
        --alivePictures;
      },
      std::string());
}

cairo_surface_t* surfaceForServerPicture(const ServerPicture& picture) {
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  XRenderPictFormat* format =
      XRenderFindStandardFormat(xdisplay, picture.alpha ? PictStandardARGB32 : PictStandardRGB24);
  Screen* screen = gdk_x11_screen_get_xscreen(gdk_display_get_default_screen(display));
  cairo_surface_t* surface =
      format ? cairo_xlib_surface_create_with_xrender_format(xdisplay, picture.pixmap, screen, format, picture.width,
                                                             picture.height)
             : nullptr;
  auto* wrapped = new Wrapped{xdisplay, picture.pixmap};
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &wrappedKey, wrapped, freeWrapped) != CAIRO_STATUS_SUCCESS) {
    if (surface) cairo_surface_destroy(surface);
    freeWrapped(wrapped);
    return nullptr;
  }
  return surface;
}

int serverPicturesAlive() { return alivePictures.load(); }

}  // namespace lv::campaign_view
