// Drawings: shape trees, groups, shape properties (fill, line, geometry) and pictures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "msppt/parser.h"

namespace velarix::msppt {

Scheme ReadScheme(Bytes body) {
  Scheme s = kDefaultScheme;
  for (size_t i = 0; i < 8 && InRange(i * 4, 4, body.size()); ++i) {
    const ByteCursor p(body.subspan(i * 4, 4));
    s[i] = (uint32_t{p.Field8(0)} << 16) | (uint32_t{p.Field8(1)} << 8) | p.Field8(2);
  }
  return s;
}

// An OfficeArt colour (RGB, scheme index or system colour) as 0xRRGGBB.
uint32_t ArtColor(uint32_t v, const Scheme& scheme, uint32_t fallback) {
  const uint8_t flags = static_cast<uint8_t>(v >> 24);
  const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
  if (flags & 0x08) return r < 8 ? scheme[r] : fallback;
  if (flags & 0x10) return fallback;  // a colour derived from another property
  return (r << 16) | (g << 8) | b;
}

double Fixed(uint32_t v) {
  return static_cast<int32_t>(v) / 65536.0;
}

// The placeholder of a master that a slide's placeholder of `placement` takes its frame from.
uint8_t MasterPlacement(uint8_t placement) {
  switch (placement) {
    case 0x0D:  // title
    case 0x11:  // vertical title
      return 0x01;
    case 0x0E:  // body
    case 0x12:  // vertical body
      return 0x02;
    case 0x0F:  // centred title
      return 0x03;
    case 0x10:  // subtitle
      return 0x04;
    default:
      return 0;
  }
}

std::optional<uint8_t> PlacementOf(Bytes sp) {
  const auto client = FirstChild(sp, officeart::kClientData);
  if (!client) return std::nullopt;
  const auto ph = FirstChild(client->body, rt::kPlaceholderAtom);
  if (!ph || ph->body.size() < 5) return std::nullopt;
  return ph->body[4];
}

int Parser::AddPicture(uint32_t pib) {
  if (pib == 0) return -1;
  const auto it = picture_index_.find(pib);
  if (it != picture_index_.end()) return it->second;
  int index = -1;
  if (auto pic = blips_.Read(pib, pictures_stream_); pic && budget_.Spend(pic->data.size())) {
    index = static_cast<int>(out_.pictures.size());
    out_.pictures.push_back(std::move(*pic));
  }
  picture_index_[pib] = index;
  return index;
}

Fill Parser::ReadFill(const Properties& p, const Scheme& scheme, bool default_filled) {
  Fill f;
  // Placeholders fill only where they say so; other shapes start from the document's
  // default shape properties.
  const bool filled =
      p.Flag(pid::kFillFlags, 4)
          .value_or(default_filled ? default_props_.Flag(pid::kFillFlags, 4).value_or(true)
                                   : false);
  if (!filled) return f;
  const uint32_t type = p.Get(pid::kFillType, default_props_.Get(pid::kFillType, 0));
  const uint32_t color = ArtColor(
      p.Get(pid::kFillColor, default_props_.Get(pid::kFillColor, 0xFFFFFF)), scheme, 0xFFFFFF);
  const uint32_t back =
      ArtColor(p.Get(pid::kFillBackColor, default_props_.Get(pid::kFillBackColor, 0xFFFFFF)),
               scheme, 0xFFFFFF);
  f.opacity = std::clamp(Fixed(p.Get(pid::kFillOpacity, 0x10000)), 0.0, 1.0);
  f.color = color;
  f.kind = Fill::Kind::kSolid;
  if (type == 2 || type == 3 || type == 9) {
    const int pic = AddPicture(p.Get(pid::kFillBlip, 0));
    if (pic >= 0) {
      f.kind = Fill::Kind::kPicture;
      f.picture = pic;
    }
  } else if (type >= 4 && type <= 8) {
    f.kind = Fill::Kind::kGradient;
    f.from = {color, f.opacity};
    f.to = {back, std::clamp(Fixed(p.Get(pid::kFillBackOpacity, 0x10000)), 0.0, 1.0)};
    const int32_t focus = static_cast<int32_t>(p.Get(pid::kFillFocus, 0));
    if (focus >= 100 || focus <= -100) std::swap(f.from, f.to);
    f.angle = 90 + Fixed(p.Get(pid::kFillAngle, 0));
    f.radial = type == 5 || type == 6;
  }
  return f;
}

void Parser::ReadLine(const Properties& p, const Scheme& scheme, Line& line) {
  line.visible =
      p.Flag(pid::kLineFlags, 3)
          .value_or(line.visible ? default_props_.Flag(pid::kLineFlags, 3).value_or(true) : false);
  line.color = ArtColor(p.Get(pid::kLineColor, default_props_.Get(pid::kLineColor, 0)), scheme, 0);
  line.opacity = std::clamp(Fixed(p.Get(pid::kLineOpacity, 0x10000)), 0.0, 1.0);
  line.width = std::clamp(
      p.Get(pid::kLineWidth, default_props_.Get(pid::kLineWidth, 9525)) / kEmuPerPx, 0.0, 200.0);
  const uint32_t dash = p.Get(pid::kLineDashing, 0);
  line.dash = dash == 0                               ? 0
              : (dash == 2 || dash == 5 || dash == 6) ? 2
              : (dash == 3 || dash == 4)              ? 3
                                                      : 1;
  line.start_arrow = static_cast<int>(std::min<uint32_t>(p.Get(pid::kLineStartArrow, 0), 6));
  line.end_arrow = static_cast<int>(std::min<uint32_t>(p.Get(pid::kLineEndArrow, 0), 6));
}

// A freeform's vertices and segments as an SVG path in slide pixels.
std::string Parser::FreeformPath(const Properties& p, const Rect& r) {
  const Bytes verts = p.Complex(pid::kVertices);
  if (verts.size() < 6) return {};
  const uint16_t n = ByteCursor(verts).Field16(0);
  uint16_t cb = ByteCursor(verts).Field16(4);
  if (cb == 0xFFF0) cb = 4;
  if (cb != 4 && cb != 8) return {};
  std::vector<std::pair<double, double>> pts;
  for (size_t i = 0; i < n && pts.size() < kMaxPathPoints; ++i) {
    const size_t at = 6 + i * cb;
    if (!InRange(at, cb, verts.size())) break;
    if (cb == 4) {
      pts.push_back({static_cast<int16_t>(ByteCursor(verts).Field16(at)),
                     static_cast<int16_t>(ByteCursor(verts).Field16(at + 2))});
    } else {
      pts.push_back({static_cast<int32_t>(ByteCursor(verts).Field32(at)),
                     static_cast<int32_t>(ByteCursor(verts).Field32(at + 4))});
    }
  }
  if (pts.empty() || !budget_.Spend(pts.size() * 16)) return {};
  const double gl = static_cast<int32_t>(p.Get(pid::kGeoLeft, 0));
  const double gt = static_cast<int32_t>(p.Get(pid::kGeoTop, 0));
  double gw = static_cast<int32_t>(p.Get(pid::kGeoRight, 21600)) - gl;
  double gh = static_cast<int32_t>(p.Get(pid::kGeoBottom, 21600)) - gt;
  if (gw == 0) gw = 1;
  if (gh == 0) gh = 1;
  std::string d;
  size_t next = 0;
  auto point = [&](size_t k) {
    const auto [x, y] = pts[k];
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f ", r.x + (x - gl) / gw * r.w,
                  r.y + (y - gt) / gh * r.h);
    d += buf;
  };
  const Bytes segs = p.Complex(pid::kSegmentInfo);
  if (segs.size() < 6) {
    for (size_t k = 0; k < pts.size(); ++k) {
      d += k == 0 ? "M " : "L ";
      point(k);
    }
    return d;
  }
  const uint16_t ns = ByteCursor(segs).Field16(0);
  for (size_t i = 0; i < ns && InRange(6 + i * 2, 2, segs.size()); ++i) {
    const uint16_t s = ByteCursor(segs).Field16(6 + i * 2);
    const int type = s >> 13;
    const size_t count = std::max<size_t>(s & 0x1FFF, 1);
    switch (type) {
      case 0:  // line to
        for (size_t k = 0; k < count && next < pts.size(); ++k) {
          d += d.empty() ? "M " : "L ";
          point(next++);
        }
        break;
      case 1:  // curve to: three points a segment
        for (size_t k = 0; k < count && next + 2 < pts.size(); ++k) {
          if (d.empty()) {
            d += "M ";
            point(next);
          }
          d += "C ";
          point(next++);
          point(next++);
          point(next++);
        }
        break;
      case 2:  // move to
        if (next < pts.size()) {
          d += "M ";
          point(next++);
        }
        break;
      case 3:
        d += "Z ";
        break;
      case 4:
        return d;
      default:  // escapes carry vertices of their own
        next += s & 0xFF;
        break;
    }
  }
  return d;
}

std::optional<Shape> Parser::ReadShape(Bytes sp, const Context& ctx, const Frame& frame, int depth,
                                       bool skip_placeholders, bool top, Bytes group_body) {
  Shape s;
  Properties props;
  std::optional<Record> fsp, anchor, child_anchor, textbox, client, fspgr;
  for (const Record& r : Children(sp)) {
    switch (r.type) {
      case officeart::kFsp:
        fsp = r;
        break;
      case officeart::kFspgr:
        fspgr = r;
        break;
      case officeart::kFopt:
      case officeart::kTertiaryFopt:
        props.Read(r.body, r.instance);
        break;
      case officeart::kClientAnchor:
        anchor = r;
        break;
      case officeart::kChildAnchor:
        child_anchor = r;
        break;
      case officeart::kClientTextbox:
        textbox = r;
        break;
      case officeart::kClientData:
        client = r;
        break;
      default:
        break;
    }
  }
  if (!fsp || fsp->body.size() < 8) return std::nullopt;
  const uint32_t flags = ByteCursor(fsp->body).Field32(4);
  if (flags & 0x8) return std::nullopt;    // deleted
  if (flags & 0x400) return std::nullopt;  // the background, drawn on its own
  if (props.Flag(pid::kGroupFlags, 1).value_or(false)) return std::nullopt;  // hidden
  s.type = fsp->instance;
  s.flip_h = flags & 0x40;
  s.flip_v = flags & 0x80;
  int placeholder = -1;
  if (client) {
    if (auto ph = FirstChild(client->body, rt::kPlaceholderAtom); ph && ph->body.size() >= 5) {
      placeholder = ph->body[4];
    }
    if (auto ii = FirstChild(client->body, rt::kInteractiveInfo)) {
      if (auto atom = FirstChild(ii->body, rt::kInteractiveInfoAtom);
          atom && atom->body.size() >= 8) {
        const auto it = links_.find(ByteCursor(atom->body).Field32(4));
        if (it != links_.end()) s.link = it->second.target;
      }
    }
  }
  if (placeholder >= 0 && ctx.master_drawing) {
    // On a slide, a master's placeholders are its slides' business, except the footer
    // and the slide number when the presentation shows them.
    if (skip_placeholders &&
        !((placeholder == 9 && show_footer_) || (placeholder == 8 && show_number_))) {
      return std::nullopt;
    }
  }
  // A slide's placeholder takes what it does not say itself (text frame, position) from the
  // matching placeholder of its master.
  if (placeholder >= 0 && !ctx.master_drawing && top) {
    if (const Bytes base = MasterPlaceholder(ctx.master, static_cast<uint8_t>(placeholder));
        !base.empty()) {
      Properties master_props;
      std::optional<Record> master_anchor;
      for (const Record& r : Children(base)) {
        if (r.type == officeart::kFopt || r.type == officeart::kTertiaryFopt)
          master_props.Read(r.body, r.instance);
        if (r.type == officeart::kClientAnchor) master_anchor = r;
      }
      // Text insets, wrapping, anchoring and flow.
      props.Inherit(master_props, {pid::kTextLeft, pid::kTextTop, pid::kTextRight, pid::kTextBottom,
                                   pid::kWrapText, pid::kAnchorText, pid::kTextFlow});
      if (!anchor) anchor = master_anchor;
    }
  }
  // Position: a top-level anchor in master units, a child anchor in the group's space.
  double l = 0, t = 0, r = 0, b = 0;
  bool placed = false;
  // Four signed values of 32 bits (or 16 in the short client anchor).
  auto corners = [&](Bytes body, bool wide, double& first, double& second) {
    const ByteCursor p(body);
    auto at = [&](int k) -> double {
      return wide ? static_cast<int32_t>(p.Field32(4 * k)) : static_cast<int16_t>(p.Field16(2 * k));
    };
    first = at(0);
    second = at(1);
    r = at(2);
    b = at(3);
    placed = true;
  };
  if (!top && child_anchor && child_anchor->body.size() >= 16) {
    corners(child_anchor->body, true, l, t);
  } else if (anchor && anchor->body.size() >= 16) {
    corners(anchor->body, true, t, l);
  } else if (anchor && anchor->body.size() >= 8) {
    corners(anchor->body, false, t, l);
  }
  if (!placed && !(flags & 0x1)) return std::nullopt;
  s.rect = {frame.ox + (l - frame.cx) * frame.sx, frame.oy + (t - frame.cy) * frame.sy,
            (r - l) * frame.sx, (b - t) * frame.sy};
  s.rotation = Fixed(props.Get(pid::kRotation, 0));
  if (!std::isfinite(s.rotation)) s.rotation = 0;
  // Bounds of a shape turned by 45 to 135 degrees are stored for the turned shape.
  const double turn = std::fmod(std::fmod(s.rotation, 360) + 360, 180);
  if (turn >= 45 && turn < 135) {
    const double cx = s.rect.x + s.rect.w / 2, cy = s.rect.y + s.rect.h / 2;
    std::swap(s.rect.w, s.rect.h);
    s.rect.x = cx - s.rect.w / 2;
    s.rect.y = cy - s.rect.h / 2;
  }

  if (flags & 0x1) {  // a group: its first shape holds the group's own record
    s.kind = Shape::Kind::kGroup;
    if (!fspgr || fspgr->body.size() < 16 || depth >= kMaxGroupDepth) return std::nullopt;
    const ByteCursor p(fspgr->body);
    const double gl = static_cast<int32_t>(p.Field32(0)), gt = static_cast<int32_t>(p.Field32(4));
    const double gr = static_cast<int32_t>(p.Field32(8)), gb = static_cast<int32_t>(p.Field32(12));
    Frame inner;
    inner.ox = s.rect.x;
    inner.oy = s.rect.y;
    inner.cx = gl;
    inner.cy = gt;
    inner.sx = gr != gl ? s.rect.w / (gr - gl) : frame.sx;
    inner.sy = gb != gt ? s.rect.h / (gb - gt) : frame.sy;
    ReadGroup(group_body, ctx, inner, depth + 1, s.children, skip_placeholders, false);
    return s;
  }

  for (uint16_t id = pid::kAdjustFirst; id <= pid::kAdjustLast; ++id) {
    const auto v = props.Get(id);
    if (!v) break;
    s.adjust.push_back(static_cast<int32_t>(*v));
  }
  const uint32_t pib = props.Get(pid::kPib, 0);
  if (s.type == 75 || pib) {
    s.kind = Shape::Kind::kPicture;
    s.picture = AddPicture(pib);
    s.crop_t = std::clamp(Fixed(props.Get(pid::kCropTop, 0)), -1.0, 1.0);
    s.crop_b = std::clamp(Fixed(props.Get(pid::kCropBottom, 0)), -1.0, 1.0);
    s.crop_l = std::clamp(Fixed(props.Get(pid::kCropLeft, 0)), -1.0, 1.0);
    s.crop_r = std::clamp(Fixed(props.Get(pid::kCropRight, 0)), -1.0, 1.0);
  }
  const bool is_line = s.type == 20 || (s.type >= 32 && s.type <= 40);
  s.fill = is_line || s.kind == Shape::Kind::kPicture || s.type == 202
               ? Fill{}
               : ReadFill(props, ctx.scheme, placeholder < 0);
  if (s.type == 202 && props.Flag(pid::kFillFlags, 4).value_or(false))
    s.fill = ReadFill(props, ctx.scheme, false);
  s.line.visible = !(s.type == 202 || s.kind == Shape::Kind::kPicture || placeholder >= 0);
  ReadLine(props, ctx.scheme, s.line);
  if (s.type == 0) s.path = FreeformPath(props, s.rect);
  if (textbox) s.text = ReadText(textbox->body, ctx, props, placeholder);
  return s;
}

void Parser::ReadGroup(Bytes spgr, const Context& ctx, const Frame& frame, int depth,
                       std::vector<Shape>& out, bool skip_placeholders, bool top) {
  size_t pos = 0;
  bool first = true;
  while (auto r = NextRecord(spgr, pos)) {
    if (!budget_.Spend(256) || out.size() >= kMaxShapesPerDrawing) {
      out_.truncated = true;
      return;
    }
    if (r->type == officeart::kSpContainer) {
      if (first) {  // the group's own shape record
        first = false;
        continue;
      }
      if (auto s = ReadShape(r->body, ctx, frame, depth, skip_placeholders, top, {})) {
        out.push_back(std::move(*s));
      }
    } else if (r->type == officeart::kSpgrContainer) {
      first = false;
      // A nested group: its first SpContainer describes the group itself.
      size_t p = 0;
      const auto head = NextRecord(r->body, p);
      if (!head || head->type != officeart::kSpContainer) continue;
      if (depth >= kMaxGroupDepth) {
        out_.truncated = true;
        continue;
      }
      if (auto s = ReadShape(head->body, ctx, frame, depth, skip_placeholders, top, r->body)) {
        out.push_back(std::move(*s));
      }
    }
  }
}

void Parser::ReadDrawing(Bytes container, const Context& ctx, Slide& slide, Pass pass) {
  const bool skip_placeholders = ctx.master_drawing;
  const auto drawing = FirstChild(container, rt::kDrawing);
  if (!drawing) return;
  const auto dg = FirstChild(drawing->body, officeart::kDgContainer);
  if (!dg) return;
  for (const Record& r : Children(dg->body)) {
    if (r.type == officeart::kSpgrContainer && pass == Pass::kShapes) {
      ReadGroup(r.body, ctx, Frame{}, 0, slide.shapes, skip_placeholders, true);
    } else if (r.type == officeart::kSpContainer && pass == Pass::kBackground) {
      // The background shape.
      Properties props;
      for (const Record& c : Children(r.body)) {
        if (c.type == officeart::kFopt || c.type == officeart::kTertiaryFopt)
          props.Read(c.body, c.instance);
      }
      slide.background = ReadFill(props, ctx.scheme, true);
    }
  }
}

}  // namespace velarix::msppt
