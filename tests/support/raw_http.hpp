// HTTP over raw sockets for tests of the player's servers: every byte and header is the test's
// to choose, and a client may come from any loopback address (127.0.0.0/8), so one machine can
// play several clients. The client side runs on a thread while the main loop serves.
#pragma once

#include <string>

namespace lvtest {

struct RawReply {
  int status = 0;  // 0: no answer
  std::string body;
};

RawReply parseRawReply(const std::string& text);

// A connection to 127.0.0.1:port from the source address (any port); -1 when it fails. Reads
// and writes give up after 15 s.
int connectFrom(const std::string& source, int port);
int connectTo(int port);

// Sends the request on the connection and reads the answer until the server closes it.
RawReply exchange(int fd, const std::string& request);
// The same on a new connection from the source address.
RawReply roundTripFrom(const std::string& source, int port, const std::string& request);

// Whether the server has closed the connection (end of stream), waiting up to the event bound.
bool closedByServer(int fd);

}  // namespace lvtest
