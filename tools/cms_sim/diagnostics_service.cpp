#include "cms_sim/diagnostics_service.hpp"

namespace lvsim {

void DiagnosticsService::handle(const ExchangePtr& ex) {
  if (ex->method() != "POST") return ex->respondError(405, "method not allowed");
  DiagnosticsUpload up;
  auto refuse = [&](int status, const std::string& why) {
    up.status = status;
    up.refusal = why;
    uploads_.push_back(up);
    ex->respondError(status, why);
  };
  MultipartForm form = ex->form();
  if (!form.valid) return refuse(400, "multipart/form-data expected");
  for (const auto& p : form.parts)
    if (p.filename.empty()) up.fields[p.name] = p.data;
  const FormPart* file = form.part("file");
  if (file) {
    up.file = file->data;
    up.filename = file->filename;
  }
  if (!up.fields.count("player_code") || up.fields["player_code"].empty())
    return refuse(400, "player_code is required");
  if (!file) return refuse(400, "file is required");
  up.status = 200;
  uploads_.push_back(up);
  nlohmann::json answer = nlohmann::json::object();
  answer["success"] = true;
  ex->respondJson(200, answer);
}

}  // namespace lvsim
