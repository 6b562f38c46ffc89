// A multipart/form-data body split into its parts (libsoup's parser).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lvsim {

struct FormPart {
  std::string name;
  std::string filename;     // empty for a text field
  std::string contentType;  // of the part, when given
  std::string data;
};

struct MultipartForm {
  bool valid = false;  // the body was multipart and parsed
  std::vector<FormPart> parts;
  const FormPart* part(const std::string& name) const;
  std::optional<std::string> field(const std::string& name) const;
  // Field names in body order.
  std::vector<std::string> names() const;

  static MultipartForm parse(const std::string& contentTypeHeader, const std::string& body);
};

}  // namespace lvsim
