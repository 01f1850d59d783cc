// The SVG generator under the converter writes text from the drawing (font names, colours,
// layer names, picture types) into attribute values. A value that holds quotes and markup must
// come out as that attribute's text, never as elements of its own.
#include <gtest/gtest.h>
#include <librevenge/librevenge.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;
using librevenge::RVNGString;

// Written out raw, this would close the attribute and its element and open a meta element in the
// XHTML namespace. The "&amp;" at the end checks the ampersand too: if it were left unescaped, the
// value would read back with a bare "&" and no longer match.
const char* const kHostile =
    "a\"/><meta xmlns=\"http://www.w3.org/1999/xhtml\" http-equiv=\"refresh\" "
    "content=\"0;url=https://example.com/\"/><x y='&amp;";
// The bytes need not be a real picture, since the test looks at the type written in front of them.
const unsigned char kPicture[] = {1, 2, 3};

// What one parsed page holds. wellFormed stays false when parsing fails, which keeps an unreadable
// page apart from one with nothing foreign in it.
struct Found {
  bool wellFormed = false;
  std::vector<std::string> foreignElements;  // elements outside the SVG namespace, or meta
  std::vector<std::string> values;           // "element@attribute=value" of every attribute
};

// Loops over siblings and recurses into children, so the whole tree below the first node is seen
// in document order.
void walk(const xmlNode* node, Found& found) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    const std::string name = reinterpret_cast<const char*>(node->name);
    // An element named meta is reported even when it inherits the SVG namespace, so markup that
    // breaks out without its own xmlns is still caught.
    if (!node->ns || !xmlStrEqual(node->ns->href, BAD_CAST "http://www.w3.org/2000/svg") ||
        name == "meta")
      found.foreignElements.push_back(name);
    for (const xmlAttr* a = node->properties; a; a = a->next) {
      // Gives the attribute's text with entities already resolved, so it can be compared with the
      // original string. The copy belongs to the caller and is freed below.
      xmlChar* value = xmlNodeGetContent(a->children);
      // The attribute's name comes without its prefix, which is why the expected texts say
      // image@href even for an xlink:href.
      found.values.push_back(name + "@" + reinterpret_cast<const char*>(a->name) + "=" +
                             (value ? reinterpret_cast<const char*>(value) : ""));
      xmlFree(value);
    }
    walk(node->children, found);
  }
}

Found inspect(const std::string& svg) {
  Found found;
  xmlDocPtr doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "page.svg", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return found;
  found.wellFormed = true;
  walk(xmlDocGetRootElement(doc), found);
  xmlFreeDoc(doc);
  return found;
}

using Draw = std::function<void(librevenge::RVNGSVGDrawingGenerator&)>;

// Draws on a single 2 by 2 page and returns its SVG. The generator adds the page to the vector, so
// the text is read after endPage.
std::string onePage(const Draw& draw) {
  librevenge::RVNGStringVector pages;
  librevenge::RVNGSVGDrawingGenerator generator(pages, "");
  RVNGPropertyList page;
  page.insert("svg:width", 2.0);
  page.insert("svg:height", 2.0);
  generator.startPage(page);
  draw(generator);
  generator.endPage();
  // Anything but exactly one page gives an empty string, which inspect then reports as not
  // well-formed.
  return pages.size() == 1 ? std::string(pages[0].cstr()) : std::string();
}

// A 1 by 1 box that starts at 0.5 and so lies wholly inside the page of onePage.
RVNGPropertyList box() {
  RVNGPropertyList p;
  p.insert("svg:x", 0.5);
  p.insert("svg:y", 0.5);
  p.insert("svg:width", 1.0);
  p.insert("svg:height", 1.0);
  return p;
}

// Text drawing whose span style carries the hostile text under key. The lambda keeps the bare
// pointer, so key must outlive it, as the string literals passed here do.
Draw span(const char* key) {
  return [key](librevenge::RVNGSVGDrawingGenerator& g) {
    // The calls have to nest: text object, paragraph, span, text, and then the closings in
    // reverse.
    g.startTextObject(box());
    g.openParagraph(RVNGPropertyList());
    RVNGPropertyList style;
    style.insert(key, kHostile);
    g.openSpan(style);
    g.insertText("text");
    g.closeSpan();
    g.closeParagraph();
    g.endTextObject();
  };
}

// A rectangle drawn with a style whose `key` holds the hostile text, on top of `base`.
Draw styled(std::vector<std::pair<const char*, const char*>> base, const char* key,
            const RVNGPropertyListVector* stops = nullptr) {
  // base is copied, but stops is held as a pointer, so the list must still exist when the drawing
  // runs, not just when it is set up.
  return [base, key, stops](librevenge::RVNGSVGDrawingGenerator& g) {
    RVNGPropertyList style;
    for (const auto& [k, v] : base) style.insert(k, v);
    if (key) style.insert(key, kHostile);
    if (stops) style.insert("svg:linearGradient", *stops);
    // The style applies to what is drawn after it, so it has to come before the rectangle.
    g.setStyle(style);
    g.drawRectangle(box());
  };
}

RVNGPropertyListVector hostileStops(const char* key) {
  RVNGPropertyListVector stops;
  // Two stops, so that the gradient has a start and an end.
  for (const char* offset : {"0%", "100%"}) {
    RVNGPropertyList stop;
    stop.insert("svg:offset", offset);
    stop.insert("svg:stop-color", "#ff0000");
    // Inserted last so that it takes the place of the plain value under the same key, while the
    // other property stays valid.
    stop.insert(key, kHostile);
    stops.append(stop);
  }
  return stops;
}

TEST(SvgGeneratorEscaping, DocumentTextStaysInsideItsAttribute) {
  const std::string hostile = kHostile;
  // Both lists are locals of the test because the cases below hold their addresses until the loop
  // has drawn them.
  const RVNGPropertyListVector stopColours = hostileStops("svg:stop-color");
  const RVNGPropertyListVector stopOffsets = hostileStops("svg:offset");
  struct Case {
    const char* what;
    Draw draw;
    std::string expected;  // the attribute that carries the text, and what it holds
  };
  const Case cases[] = {
      {"font name", span("style:font-name"), "tspan@font-family=" + hostile},
      {"font style", span("fo:font-style"), "tspan@font-style=" + hostile},
      {"font weight", span("fo:font-weight"), "tspan@font-weight=" + hostile},
      {"font variant", span("fo:font-variant"), "tspan@font-variant=" + hostile},
      {"text colour", span("fo:color"), "tspan@fill=" + hostile},
      {"text transform", span("fo:text-transform"), "tspan@text-transform=" + hostile},
      {"gradient start colour",
       styled({{"draw:fill", "gradient"}, {"draw:style", "linear"}, {"draw:end-color", "#000000"}},
              "draw:start-color"),
       "stop@stop-color=" + hostile},
      {"gradient end colour",
       styled({{"draw:fill", "gradient"}, {"draw:style", "axial"}, {"draw:start-color", "#000000"}},
              "draw:end-color"),
       "stop@stop-color=" + hostile},
      {"gradient stop colour",
       styled({{"draw:fill", "gradient"}, {"draw:style", "linear"}}, nullptr, &stopColours),
       "stop@stop-color=" + hostile},
      {"gradient stop offset",
       styled({{"draw:fill", "gradient"}, {"draw:style", "linear"}}, nullptr, &stopOffsets),
       "stop@offset=" + hostile},
      {"radial centre",
       styled({{"draw:fill", "gradient"},
               {"draw:style", "radial"},
               {"draw:start-color", "#000000"},
               {"draw:end-color", "#ffffff"}},
              "svg:cx"),
       "radialGradient@cx=" + hostile},
      {"stroke colour", styled({{"draw:stroke", "solid"}}, "svg:stroke-color"),
       "rect@style=stroke: " + hostile},
      {"line cap", styled({}, "svg:stroke-linecap"), "rect@style=stroke-linecap: " + hostile},
      {"line join", styled({}, "svg:stroke-linejoin"), "rect@style=stroke-linejoin: " + hostile},
      {"fill rule", styled({}, "svg:fill-rule"), "rect@style=fill-rule: " + hostile},
      {"fill colour", styled({{"draw:fill", "solid"}}, "draw:fill-color"),
       "rect@style=fill: " + hostile},
      {"bitmap fill type",
       styled({{"draw:fill", "bitmap"}, {"draw:fill-image", "AAAA"}}, "librevenge:mime-type"),
       "image@href=data:" + hostile},
      {"layer name",
       [](librevenge::RVNGSVGDrawingGenerator& g) {
         RVNGPropertyList layer;
         layer.insert("draw:layer", kHostile);
         g.startLayer(layer);
         g.endLayer();
       },
       "g@id=Layer" + hostile},
      {"layer fill rule",
       [](librevenge::RVNGSVGDrawingGenerator& g) {
         RVNGPropertyList layer;
         layer.insert("svg:fill-rule", kHostile);
         g.startLayer(layer);
         g.endLayer();
       },
       "g@fill-rule=" + hostile},
      {"picture type",
       [](librevenge::RVNGSVGDrawingGenerator& g) {
         RVNGPropertyList picture = box();
         picture.insert("librevenge:mime-type", kHostile);
         picture.insert("office:binary-data",
                        librevenge::RVNGBinaryData(kPicture, sizeof kPicture));
         g.drawGraphicObject(picture);
       },
       "image@href=data:" + hostile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string svg = onePage(c.draw);
    const Found found = inspect(svg);
    // Records the failure and goes on, so one broken attribute does not hide the results of the
    // cases after it.
    if (!found.wellFormed) {
      ADD_FAILURE() << "not well-formed:\n" << svg;
      continue;
    }
    // The message is built only when the check fails, and then the list has a front element.
    EXPECT_TRUE(found.foreignElements.empty()) << found.foreignElements.front() << "\n" << svg;
    bool carried = false;
    for (const std::string& value : found.values)
      if (value.rfind(c.expected, 0) == 0) carried = true;
    EXPECT_TRUE(carried) << "no " << c.expected << "\n" << svg;
  }
}

}  // namespace
