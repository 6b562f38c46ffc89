// Writes whole JSON state files through "<path>.part" and a rename, one write after another
// per writer. A reader sees the old file or the new one, never a torn one.
#pragma once

#include <string>

#include "core/json.hpp"
#include "core/serial_chain.hpp"

namespace lv {

class LinuxAtomicJson {
 public:
  // Encodes now (throws on a value that cannot be encoded); the future carries this write's outcome.
  Future<void> write(const std::string& path, const json& value);
  Future<void> writeText(const std::string& path, std::string encoded);

 private:
  SerialChain chain_;
};

}  // namespace lv
