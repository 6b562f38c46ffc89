// Whether a screen element shows its content (a decoded picture, a loaded page, drawn artwork
// or text): the element says so on its own widget whenever that changes, and the nearest holder
// above it that listens hears it. What an element said stays on its widget, so a holder that
// takes the element later reads it there.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

namespace lv {

// The element's word on its content; an unchanged word is not passed on again.
void tellContentShown(GtkWidget* element, bool shown);
// What the element said, or else the first element inside it that said something (not looking
// inside another holder); none when nothing was said.
std::optional<bool> contentShownOf(GtkWidget* element);
// The holder hears every word of the elements below it that have no nearer holder. An empty
// listener ends the listening; it also ends with the holder.
using ContentShownListener = std::function<void(GtkWidget* element, bool shown)>;
void listenForContentShown(GtkWidget* holder, ContentShownListener listener);

}  // namespace lv
