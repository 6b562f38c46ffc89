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

}  // namespace lv
