// Which media texts may be opened as files on this device. Media named by an http(s) URL are
// downloaded and inline data stays inline; any other text would be opened as a local file, and
// that is allowed only inside the player's own media folders and the installed package's
// folder, so content from the CMS cannot put other local files (the local API token, the
// proof-of-play signing key, system files) on screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lv {

enum class MediaSourceKind {
  empty,       // nothing after trimming
  remote,      // "http://" or "https://" (any case)
  inlineData,  // a "data:" text or inline SVG markup
  localFile,   // anything else: a path, a "file:" URL or another scheme
};

MediaSourceKind mediaSourceKind(const std::string& text);

// Folders (and single files) of which local media may be shown: "media-cache", "trigger-cache",
// "off-hours", "kiosk" and "custom-logo" in the state folder, and the package folder.
std::vector<std::string> allowedLocalMediaRoots();

// For a text of kind localFile: the existing file it names (a "file:" URL decoded, or an
// absolute path), with links resolved, when that file lies in one of the allowed roots;
// none for a relative path, another scheme, a missing file or a file anywhere else.
std::optional<std::string> allowedLocalMediaFile(const std::string& text);

// True for empty, remote and inline texts, and for local files that allowedLocalMediaFile accepts.
bool mediaSourceAllowed(const std::string& text);

// Web views never open file: URLs. A local page is shown under the player's own scheme,
// "lumenvia-local://<root name>/<path inside that root>", whose origin is that one root
// ("media-cache", "trigger-cache", "off-hours", "kiosk", "custom-logo" or "package"), so a
// page reaches the files beside it in its own folder and nothing else on the device.
inline constexpr const char* kLocalPageScheme = "lumenvia-local";
// The local-page URL of a local file that allowedLocalMediaFile accepts; none for any other text.
std::optional<std::string> localPageUrl(const std::string& text);
// The file a local-page URL names, with links resolved; none for another scheme, an unknown
// root, a "." or ".." segment (also percent-encoded), a missing file or one outside its root.
std::optional<std::string> localPageFile(const std::string& url);
// The root name of a local-page URL ("media-cache", "package", ...); none for another scheme
// or an unknown root.
std::optional<std::string> localPageRoot(const std::string& url);

}  // namespace lv
