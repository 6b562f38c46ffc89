// "player-diagnostics/upload": the multipart upload of a player's debug log.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cms_sim/exchange.hpp"

namespace lvsim {

struct DiagnosticsUpload {
  std::map<std::string, std::string> fields;  // text fields ("player_code", "mac_address", "reason")
  std::string file;                           // bytes of the "file" part
  std::string filename;
  int status = 0;
  std::string refusal;
};

class DiagnosticsService {
 public:
  void handle(const ExchangePtr& ex);
  const std::vector<DiagnosticsUpload>& uploads() const { return uploads_; }

 private:
  std::vector<DiagnosticsUpload> uploads_;
};

}  // namespace lvsim
