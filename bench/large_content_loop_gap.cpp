// How long large zone content holds the main loop up, under Xvfb in a real window: the longest
// gap between two runs of a 5 ms main-loop timer while a campaign with a 120,000-character HTML
// text, a 100 KB inline SVG sticker of shapes and a 100 KB SVG file carrying a raster picture
// is built, drawn and shown for 3 s. Target: under 100 ms.
// Run: xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/bench/bench_large_content_loop_gap
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "core/json.hpp"
#include "models/compaign_model.hpp"
#include "platform/html_fragment_view.hpp"
#include "views/campaign_view/campaign_view.hpp"

#include "support/loop_gap_meter.hpp"
#include "target_row.hpp"

namespace {

using lv::ordered_json;

void runFor(int ms) {
  gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  while (g_get_monotonic_time() < end)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

std::string largeHtml() {
  std::string html = "<div style=\"color:#ff0000;font-size:28px\">";
  for (int i = 0; html.size() < 120000 - 20; ++i) html += "<span>word" + std::to_string(i) + "</span> ";
  html.resize(120000 - 6, ' ');
  return html + "</div>";
}

std::string largeShapesSvg() {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\">";
  for (int i = 0; svg.size() < 100000; ++i)
    svg += "<circle cx=" + std::to_string(i * 37 % 1000) + " cy=" + std::to_string(i * 91 % 1000) +
           " r=12 fill=#ff0000 stroke=#000000 stroke-width=2/>";
  return svg + "</svg>";
}

std::string rasterSvgFile() {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 160, 150);
  guchar* p = gdk_pixbuf_get_pixels(pb);
  guint32 seed = 12345;
  for (int i = 0; i < gdk_pixbuf_get_rowstride(pb) * 150; ++i) {
    seed = seed * 1103515245 + 12345;
    p[i] = static_cast<guchar>(seed >> 24);
  }
  gchar* png = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pb, &png, &size, "png", nullptr, nullptr);
  g_object_unref(pb);
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
  g_free(png);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                    "viewBox=\"0 0 160 120\"><image width=\"160\" height=\"120\" xlink:href=\"data:image/png;base64,";
  svg += b64;
  svg += "\"/></svg>";
  g_free(b64);
  gchar* dir = g_dir_make_tmp("lumenvia-bench-XXXXXX", nullptr);
  std::string path = std::string(dir) + "/big.svg";
  g_free(dir);
  g_file_set_contents(path.c_str(), svg.c_str(), static_cast<gssize>(svg.size()), nullptr);
  return path;
}

ordered_json item(const std::string& id, const std::string& type, ordered_json settings) {
  return {{"id", id}, {"item_id", id}, {"mediaType", type}, {"mediaUrl", ""}, {"settings", std::move(settings)}};
}

ordered_json zone(int id, int x, int y, int w, int h, ordered_json one) {
  return {{"id", id}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"mediaItems", ordered_json::array({one})}};
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // The shared HTML renderer starts its web process once per program: not part of the measure.
  GtkWidget* warmWindow = gtk_offscreen_window_new();
  GtkWidget* warm = lv::htmlFragmentView("<p>warm</p>", "");
  gtk_container_add(GTK_CONTAINER(warmWindow), warm);
  gtk_widget_show_all(warmWindow);
  gint64 limit = g_get_monotonic_time() + 20'000'000;
  while (!lv::htmlFragmentRendered(warm) && g_get_monotonic_time() < limit) g_main_context_iteration(nullptr, TRUE);
  gtk_widget_destroy(warmWindow);

  const std::string svgFile = rasterSvgFile();
  ordered_json zones = ordered_json::array({
      zone(1, 0, 0, 1280, 360, item("t", "text", {{"html", largeHtml()}})),
      zone(2, 0, 360, 640, 360, item("a", "sticker", {{"remoteSrc", largeShapesSvg()}})),
      zone(3, 640, 360, 640, 360, item("b", "sticker", {{"remoteSrc", svgFile}})),
  });
  ordered_json campaign = {{"campaign_id", "large"}, {"canvas", {{"width", 1280}, {"height", 720}}}, {"zones", zones}};
  lv::CampaignList list{lv::Campaign::fromJson(campaign)};

  lvtest::GapMeter meter;
  guint source = g_timeout_add(5, &lvtest::GapMeter::tick, &meter);
  runFor(200);
  meter.longest = 0;
  lv::campaign_view::PlaybackContext ctx;
  ctx.campaigns = [list] { return list; };
  auto* view = new lv::CampaignView(std::move(ctx));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_container_add(GTK_CONTAINER(window), view->widget());
  gtk_widget_show_all(window);
  runFor(3000);
  g_source_remove(source);
  double longestMs = meter.longest / 1000.0;
  lvbench::printTargetRow(stdout, "longest main-loop gap, large HTML text and SVG content",
                          lvbench::valueText(longestMs, " ms"), "< 100 ms", longestMs < 100);
  gtk_widget_destroy(window);
  g_remove(svgFile.c_str());
  gchar* dir = g_path_get_dirname(svgFile.c_str());
  g_rmdir(dir);
  g_free(dir);
  return 0;
}
