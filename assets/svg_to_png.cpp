// Build-time renderer of the image assets: draws an SVG file into a PNG of the given size.
// Usage: svg-to-png IN.svg OUT.png WIDTH HEIGHT
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s IN.svg OUT.png WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "svg-to-png: bad size %s x %s\n", argv[3], argv[4]);
    return 2;
  }
  GError* error = nullptr;
  RsvgHandle* svg = rsvg_handle_new_from_file(argv[1], &error);
  if (!svg) {
    std::fprintf(stderr, "svg-to-png: %s: %s\n", argv[1], error->message);
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(width), double(height)};
  bool drawn = rsvg_handle_render_document(svg, cr, &viewport, &error);
  cairo_destroy(cr);
  int status = 0;
  if (!drawn) {
    std::fprintf(stderr, "svg-to-png: %s: %s\n", argv[1], error->message);
    status = 1;
  } else if (cairo_surface_write_to_png(surface, argv[2]) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "svg-to-png: cannot write %s\n", argv[2]);
    status = 1;
  }
  cairo_surface_destroy(surface);
  g_object_unref(svg);
  return status;
}
