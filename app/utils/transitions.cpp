#include "utils/transitions.hpp"

#include <map>

#include "core/text.hpp"

namespace lv {
bool transitionsDisabled = false;

std::string normalizeTransitionName(const std::string& name) {
  if (transitionsDisabled) return "none";
  std::string key;
  for (char c : toLower(trim(name)))
    if (c != '-' && c != '_' && c != ' ') key += c;
  static const std::map<std::string, std::string> names = {
      {"", "none"},
      {"none", "none"},
      {"notransition", "none"},
      {"fade", "fadeIn"},
      {"fadein", "fadeIn"},
      {"fadeout", "fadeIn"},
      {"slide", "slideOverRightToLeft"},
      {"slidein", "slideOverRightToLeft"},
      {"slideoverrighttoleft", "slideOverRightToLeft"},
      {"slideoverlefttoright", "slideOverLeftToRight"},
      {"slideovertoptobottom", "slideOverTopToBottom"},
      {"slideoverbottomtotop", "slideOverBottomToTop"},
      {"slideinoutlefttoright", "slideInOutLeftToRight"},
      {"slideinoutrighttoleft", "slideInOutRightToLeft"},
      {"slideinouttoptobottom", "slideInOutTopToBottom"},
      {"slideinoutbottomtotop", "slideInOutBottomToTop"},
  };
  auto it = names.find(key);
  return it == names.end() ? "none" : it->second;
}
}
