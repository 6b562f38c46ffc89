// Holding a page that is off screen: while held, its sound is muted and the audio and video
// elements of every frame stand still (those playing are paused, those that start are paused
// at once); when the hold ends, the sound comes back and the elements the hold paused play on
// from where they stood. A page loaded while held starts held.
#pragma once

#include <gtk/gtk.h>

namespace lv {

// Sets the view's hold; called before the view's first load and at every change after it.
void holdWebMedia(GtkWidget* webView, bool held);

}  // namespace lv
