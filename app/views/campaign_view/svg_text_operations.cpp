#include "views/campaign_view/svg_text_operations.hpp"

#include <cctype>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"
#include "utils/text_pattern.hpp"
#include "views/campaign_view/base64_bytes.hpp"
#include "views/campaign_view/svg_preparation.hpp"

namespace lv::campaign_view {

namespace {

std::string quoted(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + trim(std::string(value)) + "\"";
}

// One attribute rule: each match becomes name="<group, trimmed>".
struct QuoteRule {
  TextPattern pattern;
  const char* name;  // nullptr: the name is group 1 and the value group 2
  std::string apply(const std::string& text) const {
    return pattern.replaceAll(text, [this](const PatternMatch& m) {
      return name ? quoted(name, m.group(1)) : quoted(m.group(1), m.group(2));
    });
  }
};

// In the order they run. A value never starts with "=": the "==" that ends many base64 data
// images must stay as it is.
const QuoteRule kQuoteRules[] = {
    {TextPattern(R"re(points=\s*([0-9,\s\.\-]+))re"), "points"},
    {TextPattern(R"re(\bd=\s*([^"'\s>=][^>]*))re"), "d"},
    {TextPattern(R"re(viewBox=\s*([^"'\s=][^>]*))re"), "viewBox"},
    {TextPattern(R"re(fill=\s*([^"'\s=][^>\s/]*))re"), "fill"},
    {TextPattern(R"re(stroke=\s*([^"'\s=][^>\s/]*))re"), "stroke"},
    {TextPattern(R"re(stroke-width=\s*([0-9.]+))re"), "stroke-width"},
    // Any other unquoted attribute. The search starts only where a run of name characters
    // starts and skips the digits, dots, colons and dashes a name cannot begin with (\K): a
    // later start inside the same run could only match where this one does, and long runs of
    // letters and digits stay linear.
    {TextPattern(R"re((?<![a-zA-Z0-9_.:-])[0-9.:-]*+\K([a-zA-Z_][a-zA-Z0-9_.:-]*+)=\s*([^"'\s=][^>]*?))re"
                 R"re((?=\s+[a-zA-Z_][a-zA-Z0-9_.:-]*=|\s*\/?>))re"),
     nullptr},
};


std::optional<double> parseNumber(std::string_view text) { return parseStrictDouble(std::string(text)); }

}  // namespace

std::string _normalizeSvgForParser(const std::string& svg) {
  std::string text;
  text.reserve(svg.size());
  for (size_t i = 0; i < svg.size(); ++i) {
    if (svg[i] == '\\' && i + 1 < svg.size() && svg[i + 1] == '"') continue;
    text.push_back(svg[i]);
  }
  for (const QuoteRule& rule : kQuoteRules) text = rule.apply(text);
  return text;
}

std::string _expandSvgViewBoxForStroke(const std::string& svg) {
  static const TextPattern strokeWidth(R"re(stroke-width\s*=\s*"([0-9.]+)")re");
  static const TextPattern rootTag(R"re(<svg\b[^>]*>)re");
  static const TextPattern viewBox(R"re(viewBox\s*=\s*"([^"]+)")re");
  static const TextPattern separators(R"re([\s,]+)re");
  static const TextPattern width(R"re(\bwidth\s*=\s*"([0-9.]+)")re");
  static const TextPattern height(R"re(\bheight\s*=\s*"([0-9.]+)")re");
  try {
    double widest = 0;
    for (const PatternMatch& m : strokeWidth.findAll(svg))
      if (auto v = parseNumber(m.group(1)); v && *v > widest) widest = *v;
    if (!(widest > 0)) return svg;
    auto root = rootTag.find(svg);
    if (!root) return svg;
    const std::string tag(root->group(0));

    double box[4] = {0, 0, 0, 0};
    auto vb = viewBox.find(tag);
    if (vb) {
      std::string value = trim(std::string(vb->group(1)));
      std::vector<std::string> parts;
      size_t from = 0;
      for (const PatternMatch& sep : separators.findAll(value)) {
        parts.emplace_back(value.substr(from, sep.start - from));
        from = sep.end;
      }
      parts.emplace_back(value.substr(from));
      if (parts.size() != 4) return svg;
      for (int i = 0; i < 4; ++i) {
        auto v = parseNumber(parts[i]);
        if (!v) return svg;
        box[i] = *v;
      }
    } else {
      auto w = width.find(tag);
      auto h = height.find(tag);
      std::optional<double> wv = w ? parseNumber(w->group(1)) : std::nullopt;
      std::optional<double> hv = h ? parseNumber(h->group(1)) : std::nullopt;
      if (!wv || !hv) return svg;
      box[2] = *wv;
      box[3] = *hv;
    }
    const double half = widest / 2;
    const std::string grown = doubleText(box[0] - half) + " " + doubleText(box[1] - half) + " " +
                              doubleText(box[2] + widest) + " " + doubleText(box[3] + widest);
    std::string newTag;
    if (vb) {
      static const TextPattern wholeViewBox(R"re(viewBox\s*=\s*"[^"]+")re");
      auto old = wholeViewBox.find(tag);
      if (!old) return svg;
      newTag = tag.substr(0, old->start) + "viewBox=\"" + grown + "\"" + tag.substr(old->end);
    } else {
      newTag = "<svg viewBox=\"" + grown + "\"" + tag.substr(4);
    }
    std::string out = svg;
    out.replace(root->start, tag.size(), newTag);
    return out;
  } catch (const std::exception&) {
    return svg;
  }
}

bool _svgNeedsHtmlRaster(const std::string& svg) {
  return contains(svg, "<pattern") || contains(svg, "xlink:href") || contains(svg, "href=\"data:") ||
         utf16Length(svg) > kStickerSvgElementLimit;
}

std::optional<std::string> _extractRasterBytesFromSvg(const std::string& svg) {
  static const TextPattern dataImage(
      R"re((?:xlink:href|href)\s*=\s*["']?(data:image/(?:png|jpeg|jpg|webp|gif);base64,([A-Za-z0-9+/=\s]+)))re", true);
  try {
    auto m = dataImage.find(svg);
    if (!m) return std::nullopt;
    return decodeBase64Strict(withoutWhitespace(m->group(2)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace lv::campaign_view
