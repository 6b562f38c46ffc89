#include "views/play_list_view/image_widget.hpp"

#include <gtk/gtk.h>

#include "views/campaign_view/picture_view.hpp"

namespace lv::play_list_view {

GtkWidget* buildImageWidget(const std::string& path, double) {
  campaign_view::PictureOptions options;
  options.fit = campaign_view::PictureFit::cover;
  options.mark = campaign_view::BrokenMark::none;
  GtkWidget* picture = campaign_view::pictureViewForFile(path, options);
  GtkWidget* revealer = gtk_revealer_new();
  gtk_widget_set_name(revealer, "PlaylistImageWidget");
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
  gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), 500);
  gtk_container_add(GTK_CONTAINER(revealer), picture);
  // Revealed once on screen, so the picture fades in rather than appearing at once.
  g_signal_connect(revealer, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     gtk_revealer_set_reveal_child(GTK_REVEALER(w), TRUE);
                   }),
                   nullptr);
  return revealer;
}

}  // namespace lv::play_list_view
