// The two loopback servers of the trigger engine (kept out of the engine's header so that its
// users need not see libsoup).
#pragma once

#include <libsoup/soup.h>

#include "services/linux_interactivity.hpp"

namespace lv {

struct LinuxInteractivity::Servers {
  ~Servers();
  SoupServer* api = nullptr;     // 127.0.0.1:1999, bearer token
  SoupServer* compat = nullptr;  // 127.0.0.1:5544, names matched by pattern

  static void serveApi(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer engine);
  static void serveCompat(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer engine);
};

}  // namespace lv
