#pragma once
// A gzip body that unpacks to many times its own size: the answer a server can use to make a
// client hold far more than it was sent.
#include <string>

namespace lvtest {

// `unpackedBytes` zero bytes, gzip-compressed (about a thousandth of that).
std::string gzipOfZeros(long long unpackedBytes);

}  // namespace lvtest
