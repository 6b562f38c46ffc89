// HTML fragments (text items, sticker markup) drawn as pictures.
//
// One hidden browser view, with JavaScript off, no resources but inline and data: ones, and its
// own context (so one web process for all fragments), lays each fragment out at the size of the element that shows it and takes a
// picture of it with a transparent background; the element paints that picture. Whatever lies
// beneath shows through where the fragment draws nothing, with or without the engine's
// compositing mode.
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace lv {

// The document a fragment becomes: the fragment in a body without margins, the page
// transparent, followed by css (extra style rules such as "div,img{margin:0;padding:0}").
std::string htmlFragmentDocument(const std::string& fragment, const std::string& css);

// A new element (floating reference) showing htmlFragmentDocument(fragment, css), laid out at
// the element's size, relative to baseUri ("" for none; "file:///" lets it show local files).
GtkWidget* htmlFragmentView(const std::string& fragment, const std::string& css, const std::string& baseUri = "");
// Replaces what an element made by htmlFragmentView shows.
void setHtmlFragment(GtkWidget* view, const std::string& fragment, const std::string& css,
                     const std::string& baseUri = "");
// True once the element shows a picture of its current fragment at its current size.
bool htmlFragmentRendered(GtkWidget* view);

// Lays out a whole document at width x height and hands over its picture (an ARGB32 image
// surface the receiver must destroy), or nullptr when it cannot be rendered. Requests run one
// after another, in order.
void renderHtmlDocument(std::string document, std::string baseUri, int width, int height,
                        std::function<void(cairo_surface_t*)> done);

// Starts the hidden browser view now and its web process with an empty document on a later turn
// of the main loop, so that the first fragment does not wait for them.
void prepareHtmlFragmentRenderer();

}  // namespace lv
