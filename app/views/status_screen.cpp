#include "views/status_screen.hpp"

#include "widgets/center_image_widget.hpp"
#include "widgets/screen_paint.hpp"
#include "widgets/text_widget.hpp"

namespace lv {

const char* const kWifiHelpText =
    "Wifi is still trying to connect, but it\u2019s taking longer than normal.\n"
    "Check that your Wifi is on and connected.";

GtkWidget* statusLine(const std::string& text) { return makeView<SimpleText>(text, 13, 400); }

GtkWidget* statusScreen(const std::string& imageAsset, const std::string& title, GtkWidget* line,
                        GtkWidget* below) {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);

  GtkWidget* image = makeView<CustomImageWidget>(imageAsset);
  gtk_widget_set_halign(image, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(column), image, FALSE, FALSE, 0);

  GtkWidget* heading = makeView<SimpleText>(title, 24, 700);
  gtk_widget_set_margin_top(heading, 20);
  gtk_box_pack_start(GTK_BOX(column), heading, FALSE, FALSE, 0);

  gtk_widget_set_margin_top(line, 8);
  gtk_box_pack_start(GTK_BOX(column), line, FALSE, FALSE, 0);

  if (below) gtk_box_pack_start(GTK_BOX(column), below, FALSE, FALSE, 0);
  return blackArea(column);
}

}  // namespace lv
