// Vector shapes of compositions drawn as one-line SVG texts.
#include <algorithm>

#include "core/text.hpp"
#include "models/compaign_json_read.hpp"
#include "models/compaign_model.hpp"

namespace lv {

using namespace model_json;

namespace {

constexpr const char* kShapeKeys[] = {"fill",   "stroke", "strokeColor", "strokeWidth", "stroke_width",
                                      "svg",    "path",   "d",           "shapeType",   "shape",
                                      "type",   "objectType", "width",   "height",      "radius",
                                      "rx",     "ry",     "mediaUrl",    "media_url",   "points"};

// Attribute values come from the CMS: escaped so that a quote cannot end the attribute.
std::string xmlEscape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

class SvgElement {
 public:
  explicit SvgElement(const std::string& name) : text_("<" + name) {}
  SvgElement& attr(const char* name, const std::string& value) {
    text_ += " ";
    text_ += name;
    text_ += "=\"" + xmlEscape(value) + "\"";
    return *this;
  }
  SvgElement& attr(const char* name, long long value) { return attr(name, std::to_string(value)); }
  SvgElement& attr(const char* name, double value) { return attr(name, doubleText(value)); }
  std::string selfClosed() const { return text_ + "/>"; }
  std::string opened() const { return text_ + ">"; }

 private:
  std::string text_;
};

struct Stroke {
  std::string colour;  // S
  long long width;     // N
  void appendTo(SvgElement& e) const {
    if (!colour.empty() && colour != "transparent") {
      e.attr("stroke", colour).attr("stroke-width", width);
    } else if (width >= 1) {
      e.attr("stroke-width", width);
    }
  }
};

}  // namespace

ordered_json MediaItem::_mergeShapeProps(const ordered_json& object, const ordered_json& properties) {
  ordered_json merged = properties.is_object() ? properties : ordered_json::object();
  for (const char* key : kShapeKeys) {
    const ordered_json* v = present(object, key);
    if (v && !hasKey(merged, key)) merged[key] = *v;
  }
  return merged;
}

std::string MediaItem::svgFromShapeProperties(const ordered_json& p, OptInt width, OptInt height) {
  std::string svg = textFormOf(p, "svg").value_or("");
  if (contains(svg, "<svg")) return svg;
  const ordered_json* rawUrl = firstPresent(p, {"mediaUrl", "media_url"});
  std::string url = rawUrl ? _cleanMediaUrl(*rawUrl).value_or("") : "";
  if (!url.empty() && contains(url, "<svg")) return url;

  const long long W = width ? *width : lenientIntOf(p, "width").value_or(100);
  const long long H = height ? *height : lenientIntOf(p, "height").value_or(100);
  const std::string F = textFormOf(p, "fill").value_or("#cccccc");
  std::string S = textFormOf(p, "stroke").value_or("");
  if (!present(p, "stroke")) S = textFormOf(p, "strokeColor").value_or("");
  const long long N = lenientInt(firstPresent(p, {"strokeWidth", "stroke_width"})).value_or(0);
  std::string D = textFormOf(p, "path").value_or("");
  if (!present(p, "path")) D = textFormOf(p, "d").value_or("");
  const std::string P = textFormOf(p, "points").value_or("");
  const std::string T = toLower(firstPresentText(p, {"shapeType", "shape", "objectType", "type"}).value_or("rect"));
  const Stroke stroke{S, N};

  std::string viewBox = "0 0 " + std::to_string(W) + " " + std::to_string(H);
  std::string child;
  if (!D.empty()) {
    SvgElement e("path");
    e.attr("d", D).attr("fill", F);
    stroke.appendTo(e);
    child = e.selfClosed();
  } else if (!P.empty()) {
    SvgElement e("polygon");
    e.attr("points", P).attr("fill", F);
    stroke.appendTo(e);
    child = e.selfClosed();
  } else if (T == "circle" || T == "ellipse") {
    if (N >= 1) {
      double h = static_cast<double>(N) / 2.0;
      viewBox = doubleText(-h) + " " + doubleText(-h) + " " + doubleText(static_cast<double>(W) + 2 * h) + " " +
                doubleText(static_cast<double>(H) + 2 * h);
    }
    SvgElement e(T);
    e.attr("cx", W / 2.0).attr("cy", H / 2.0);
    if (T == "circle") {
      e.attr("r", static_cast<double>(std::min(W, H)) / 2.0);
    } else {
      e.attr("rx", W / 2.0).attr("ry", H / 2.0);
    }
    e.attr("fill", F);
    stroke.appendTo(e);
    child = e.selfClosed();
  } else if (T == "line") {
    SvgElement e("line");
    e.attr("x1", 0LL).attr("y1", 0LL).attr("x2", W).attr("y2", H);
    e.attr("stroke", S.empty() ? F : S).attr("stroke-width", N >= 1 ? N : 2LL);
    child = e.selfClosed();
  } else if (T == "triangle") {
    SvgElement e("polygon");
    e.attr("points", "0," + std::to_string(H) + " " + doubleText(W / 2.0) + ",0 " + std::to_string(W) + "," +
                         std::to_string(H));
    e.attr("fill", F);
    stroke.appendTo(e);
    child = e.selfClosed();
  } else {
    SvgElement e("rect");
    e.attr("width", W).attr("height", H).attr("fill", F);
    stroke.appendTo(e);
    child = e.selfClosed();
  }

  SvgElement root("svg");
  root.attr("xmlns", std::string("http://www.w3.org/2000/svg")).attr("width", W).attr("height", H).attr("viewBox", viewBox);
  return root.opened() + child + "</svg>";
}

}  // namespace lv
