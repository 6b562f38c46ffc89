#include "cms_sim/multipart_form.hpp"

#include <libsoup/soup.h>

namespace lvsim {

const FormPart* MultipartForm::part(const std::string& name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

std::optional<std::string> MultipartForm::field(const std::string& name) const {
  const FormPart* p = part(name);
  if (!p) return std::nullopt;
  return p->data;
}

std::vector<std::string> MultipartForm::names() const {
  std::vector<std::string> out;
  for (const auto& p : parts) out.push_back(p.name);
  return out;
}

MultipartForm MultipartForm::parse(const std::string& contentTypeHeader, const std::string& body) {
  MultipartForm form;
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
  soup_message_headers_replace(headers, "Content-Type", contentTypeHeader.c_str());
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  SoupMultipart* mp = soup_multipart_new_from_message(headers, bytes);
  if (mp) {
    form.valid = true;
    int n = soup_multipart_get_length(mp);
    for (int i = 0; i < n; ++i) {
      SoupMessageHeaders* ph = nullptr;
      GBytes* pb = nullptr;
      if (!soup_multipart_get_part(mp, i, &ph, &pb)) continue;
      FormPart part;
      char* disposition = nullptr;
      GHashTable* params = nullptr;
      if (soup_message_headers_get_content_disposition(ph, &disposition, &params)) {
        if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, "name"))) part.name = v;
        if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, "filename"))) part.filename = v;
        g_free(disposition);
        g_hash_table_destroy(params);
      }
      if (const char* ct = soup_message_headers_get_one(ph, "Content-Type")) part.contentType = ct;
      gsize len = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(pb, &len));
      part.data.assign(data ? data : "", len);
      form.parts.push_back(std::move(part));
    }
    soup_multipart_free(mp);
  }
  g_bytes_unref(bytes);
  soup_message_headers_unref(headers);
  return form;
}

}  // namespace lvsim
