// JSON texts of the shapes that cost the most to read, copy and free, for the tests and the
// benchmarks of messages far larger than usual.
#pragma once

#include <cstddef>
#include <string>

namespace lvtest {

// {"k0":0,"k1":1,...}: `keys` small members.
std::string objectOfKeys(int keys);
// [{"n":0},{"n":1},...] of at least `bytes` bytes.
std::string listOfSmallObjects(std::size_t bytes);

}  // namespace lvtest
