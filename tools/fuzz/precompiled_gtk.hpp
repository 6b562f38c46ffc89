// The readers that take the rest of the player from its library also read GIO and GTK.
#pragma once

#include "precompiled.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
