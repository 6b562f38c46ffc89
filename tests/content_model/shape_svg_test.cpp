// Shapes drawn as SVG texts: the exact text of every shape kind, stroke rules, precedence,
// sizes and the escaping of attribute values.
#include "model_test_support.hpp"

using namespace lv;
using cmtest::J;

namespace {
const std::string kHead = R"(<svg xmlns="http://www.w3.org/2000/svg")";

std::string svg(const char* properties, OptInt width = std::nullopt, OptInt height = std::nullopt) {
  return MediaItem::svgFromShapeProperties(J(properties), width, height);
}
}  // namespace

TEST(ShapeSvg, ExactTextsPerKind) {
  struct Case {
    const char* properties;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({})", kHead + R"( width="100" height="100" viewBox="0 0 100 100"><rect width="100" height="100" fill="#cccccc"/></svg>)"},
      {R"({"shapeType":"circle","stroke":"red","strokeWidth":4})",
       kHead + R"( width="100" height="100" viewBox="-2.0 -2.0 104.0 104.0"><circle cx="50.0" cy="50.0" r="50.0" fill="#cccccc" stroke="red" stroke-width="4"/></svg>)"},
      {R"({"shape":"Ellipse","width":120,"height":60})",
       kHead + R"( width="120" height="60" viewBox="0 0 120 60"><ellipse cx="60.0" cy="30.0" rx="60.0" ry="30.0" fill="#cccccc"/></svg>)"},
      {R"({"objectType":"circle","width":101,"height":60,"strokeWidth":1})",
       kHead + R"( width="101" height="60" viewBox="-0.5 -0.5 102.0 61.0"><circle cx="50.5" cy="30.0" r="30.0" fill="#cccccc" stroke-width="1"/></svg>)"},
      {R"({"type":"triangle","width":100,"height":80,"fill":"blue"})",
       kHead + R"( width="100" height="80" viewBox="0 0 100 80"><polygon points="0,80 50.0,0 100,80" fill="blue"/></svg>)"},
      {R"({"type":"line"})",
       kHead + R"( width="100" height="100" viewBox="0 0 100 100"><line x1="0" y1="0" x2="100" y2="100" stroke="#cccccc" stroke-width="2"/></svg>)"},
      {R"({"type":"line","stroke":"transparent","strokeWidth":3})",
       kHead + R"( width="100" height="100" viewBox="0 0 100 100"><line x1="0" y1="0" x2="100" y2="100" stroke="transparent" stroke-width="3"/></svg>)"},
      {R"({"path":"M0 0L10 10","points":"1,1 2,2","shapeType":"circle","fill":"#000"})",
       kHead + R"( width="100" height="100" viewBox="0 0 100 100"><path d="M0 0L10 10" fill="#000"/></svg>)"},
      {R"({"d":"M1 1","strokeColor":"green"})",
       kHead + R"( width="100" height="100" viewBox="0 0 100 100"><path d="M1 1" fill="#cccccc" stroke="green" stroke-width="0"/></svg>)"},
      {R"({"points":"0,0 5,5","shapeType":"circle","stroke_width":2})",
       kHead + R"( width="100" height="100" viewBox="0 0 100 100"><polygon points="0,0 5,5" fill="#cccccc" stroke-width="2"/></svg>)"},
      {R"({"shapeType":"square","stroke":"transparent","strokeWidth":3})",
       kHead + R"( width="100" height="100" viewBox="0 0 100 100"><rect width="100" height="100" fill="#cccccc" stroke-width="3"/></svg>)"},
      {R"({"shapeType":"rect","stroke":"Transparent","strokeWidth":-1})",
       kHead + R"( width="100" height="100" viewBox="0 0 100 100"><rect width="100" height="100" fill="#cccccc" stroke="Transparent" stroke-width="-1"/></svg>)"},
      {R"({"shapeType":"circle","width":"wide","height":-20})",
       kHead + R"( width="100" height="-20" viewBox="0 0 100 -20"><circle cx="50.0" cy="-10.0" r="-10.0" fill="#cccccc"/></svg>)"},
  };
  for (const auto& c : cases) EXPECT_EQ(svg(c.properties), c.expected) << c.properties;
}

TEST(ShapeSvg, GivenMarkupAndSizes) {
  EXPECT_EQ(svg(R"({"svg":"<svg id='a'/>","path":"M0 0"})"), "<svg id='a'/>");
  EXPECT_EQ(svg(R"({"svg":"https://cdn/a.svg","mediaUrl":" <svg id='b'/> "})"), "<svg id='b'/>");
  // A link alone is not kept: the shape is drawn as a rectangle of its size.
  EXPECT_EQ(svg(R"({"mediaUrl":"https://cdn/a.svg","width":40})", std::nullopt, 30),
            kHead + R"( width="40" height="30" viewBox="0 0 40 30"><rect width="40" height="30" fill="#cccccc"/></svg>)");
  EXPECT_EQ(svg(R"({"width":40,"height":40})", 20, 10),
            kHead + R"( width="20" height="10" viewBox="0 0 20 10"><rect width="20" height="10" fill="#cccccc"/></svg>)");
}

TEST(ShapeSvg, AttributeValuesAreEscaped) {
  EXPECT_EQ(svg(R"x({"fill":"red\" onload=\"alert(1)","stroke":"<b>&","strokeWidth":1})x"),
            kHead + R"x( width="100" height="100" viewBox="0 0 100 100"><rect width="100" height="100" fill="red&quot; onload=&quot;alert(1)" stroke="&lt;b&gt;&amp;" stroke-width="1"/></svg>)x");
  EXPECT_EQ(svg(R"({"path":"M0 0\"/><script/>"})"),
            kHead + R"( width="100" height="100" viewBox="0 0 100 100"><path d="M0 0&quot;/&gt;&lt;script/&gt;" fill="#cccccc"/></svg>)");
}

TEST(ShapeSvg, ShapeItemsAndObjects) {
  // A composition shape object without properties or size.
  auto plain = MediaItem::_mediaItemFromCompositionObject(J(R"({"type":"shape"})"), 1);
  EXPECT_EQ(plain->mediaUrl, svg("{}"));
  EXPECT_EQ(plain->settings->kind, "shape");
  EXPECT_EQ(plain->settings->fill, std::nullopt);

  // The object's own size decides; a width inside the properties does not; 12.7 draws 12 wide.
  auto sized = MediaItem::_mediaItemFromCompositionObject(
      J(R"({"type":"shape","width":12.7,"height":"12.5","properties":{"width":500,"shapeType":"ellipse","fill":"#f00",
          "strokeWidth":"2"}})"),
      3);
  EXPECT_EQ(sized->mediaUrl,
            kHead + R"( width="12" height="100" viewBox="-1.0 -1.0 14.0 102.0"><ellipse cx="6.0" cy="50.0" rx="6.0" ry="50.0" fill="#f00" stroke-width="2"/></svg>)");
  EXPECT_EQ(sized->settings->kind, "ellipse");
  EXPECT_EQ(sized->settings->fill, "#f00");
  EXPECT_EQ(sized->settings->strokeWidth, 2);
  EXPECT_EQ(sized->id, "composition_obj_3");

  // An SVG object carrying its markup keeps it, trimmed.
  auto icon = MediaItem::_mediaItemFromCompositionObject(J(R"({"type":"Icon","properties":{"svg":" <svg/> "}})"), 1);
  EXPECT_EQ(icon->mediaType, "shape");
  EXPECT_EQ(icon->mediaUrl, "<svg/>");

  // Properties keep their own entries, even null; the object fills the rest.
  ordered_json merged = MediaItem::_mergeShapeProps(J(R"({"fill":"red","stroke":"blue","radius":4,"other":1})"),
                                                    J(R"({"fill":null,"text":"t"})"));
  EXPECT_EQ(merged.dump(), R"({"fill":null,"text":"t","stroke":"blue","radius":4})");

  // A campaign media item of type shape is drawn from its own keys.
  auto item = cmtest::itemFrom(R"({"mediaType":"svg","shapeType":"circle","width":10,"height":10,"mediaUrl":"x.svg"})");
  EXPECT_EQ(item->mediaType, "shape");
  EXPECT_EQ(item->mediaUrl,
            kHead + R"( width="10" height="10" viewBox="0 0 10 10"><circle cx="5.0" cy="5.0" r="5.0" fill="#cccccc"/></svg>)");
}
