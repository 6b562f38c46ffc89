// Where an image element takes its picture from (memory, network or a local file) and the
// header test that keeps truncated local files away from the native decoder.
#pragma once

#include <optional>
#include <string>

namespace lv::campaign_view {

enum class ImageRoute { memory, network, file };

struct ImagePlan {
  ImageRoute route = ImageRoute::file;
  std::string location;  // the URL or path (network and file)
  std::string bytes;     // the decoded picture (memory)
};

// A "data:image" URI or a raw base64 payload that decodes is shown from memory; otherwise an
// "http(s)://" URL from the network; anything else is a local path.
ImagePlan planImageSource(const std::string& source);

// The bytes of a "data:image...,<base64>" text or of a bare base64 payload; none when the text
// has no "," after a data prefix or does not decode.
std::optional<std::string> _decodeBase64Image(const std::string& text);

// Fails files under 12 bytes and WEBP files whose RIFF size disagrees with their length;
// everything else of 12 bytes or more passes. Reasons go to the console.
bool _looksLikeValidImageFile(const std::string& path);

}  // namespace lv::campaign_view
