// A small PowerPoint 97-2003 writer for test fixtures: one master, slides of rectangles,
// ellipses, lines and text boxes, optional groups and pictures, one or two saves; with
// hooks to damage the result on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cfb_writer.h"

namespace velarix::testing {

using Buf = std::vector<uint8_t>;

// Writes the low byte first, so 0x03E8 goes out as E8 03. Add32 and the record headers rest on
// this order.
inline void Add16(Buf& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, which makes the four bytes little-endian: 0xE391C05F becomes 5F C0 91 E3. Signed
// coordinates are cast by the callers and keep their two's complement bits.
inline void Add32(Buf& b, uint32_t v) {
  Add16(b, static_cast<uint16_t>(v));
  Add16(b, static_cast<uint16_t>(v >> 16));
}
// The two buffers must be different objects: inserting a vector's own range into itself is
// undefined.
inline void Append(Buf& b, const Buf& more) {
  b.insert(b.end(), more.begin(), more.end());
}

// One record: version and instance, type, body.
inline Buf Rec(uint16_t type, const Buf& body, uint16_t instance = 0, uint8_t ver = 0) {
  Buf r;
  // The low four bits hold the version and the upper twelve the instance, so instance 1 with
  // version 0xF gives 0x001F. An instance above 0xFFF would lose its top bits in the cast.
  Add16(r, static_cast<uint16_t>((instance << 4) | (ver & 0xF)));
  Add16(r, type);
  // The length covers the body and not the eight header bytes. A body must therefore be complete
  // before it is wrapped; bytes added afterwards fall outside the record.
  Add32(r, static_cast<uint32_t>(body.size()));
  Append(r, body);
  return r;
}
// Version 0xF is what tells a reader that the body is itself a sequence of records. The children
// are joined in the order given, with nothing between them.
inline Buf Box(uint16_t type, std::initializer_list<Buf> children, uint16_t instance = 0) {
  Buf body;
  for (const Buf& c : children) Append(body, c);
  return Rec(type, body, instance, 0xF);
}
// Writes code units with neither a length nor a terminator; the length of the record around them
// bounds the text. A surrogate pair stays two units.
inline Buf Utf16(const std::u16string& s) {
  Buf b;
  for (char16_t c : s) Add16(b, c);
  return b;
}

// A non-empty `complex` takes over: its size is written where `value` would go, and `value` is
// ignored. A complex property of zero length can't be expressed this way.
struct Prop {
  uint16_t id;
  uint32_t value;
  Buf complex = {};
};

// All the six-byte entries come first, then the complex data in the same order, because a reader
// finds each block by adding up the sizes before it. Two properties, one with 10 complex bytes,
// make 12 + 10 = 22 bytes. The instance carries the number of properties, which is how a reader
// knows where the table ends.
inline Buf Fopt(const std::vector<Prop>& props) {
  Buf table, extra;
  for (const Prop& p : props) {
    Add16(table, static_cast<uint16_t>(p.id | (p.complex.empty() ? 0 : 0x8000)));
    Add32(table, p.complex.empty() ? p.value : static_cast<uint32_t>(p.complex.size()));
    Append(extra, p.complex);
  }
  Append(table, extra);
  return Rec(0xF00B, table, static_cast<uint16_t>(props.size()), 3);
}

// The defaults give a rectangle one inch square, at 576 master units to the inch. Fields are
// written independently, so a test can combine them in ways that contradict each other.
struct TestShape {
  int type = 1;  // 1 rectangle, 3 ellipse, 20 line, 202 text box, 75 picture
  int32_t left = 0, top = 0, right = 576, bottom = 576;  // master units
  std::vector<Prop> props;
  std::u16string text;              // with a text box when not empty
  Buf style;                        // StyleTextPropAtom body; empty: none
  uint32_t flags = 0xA00;           // have anchor, have shape type
  bool anchored = true;             // false: no anchor record
  // The rectangle is then read in the coordinate space that the enclosing group sets with
  // `group_l` to `group_b`, not in slide units.
  bool child = false;               // anchored in a group (child anchor)
  std::vector<TestShape> children;  // a group when not empty
  int32_t group_l = 0, group_t = 0, group_r = 576, group_b = 576;
  // Negative writes no placeholder record. Other values go into a single byte, so they must stay
  // below 256.
  int placeholder = -1;
  // When set, it wins over `text`, and `style` and `link` are not written either.
  int outline = -1;   // refers to the slide list's text with this index
  uint32_t link = 0;  // hyperlink id over the whole text
  Buf text_extra;     // records appended to the text box as they are
};

// Returns one shape container for a plain shape. For a group it returns a group container whose
// first member is the group's own shape, followed by the children, each built by a recursive call,
// so groups nest to any depth.
inline Buf ShapeRecord(const TestShape& s) {
  Buf sp;
  if (!s.children.empty()) {
    Buf fspgr;
    for (int32_t v : {s.group_l, s.group_t, s.group_r, s.group_b})
      Add32(fspgr, static_cast<uint32_t>(v));
    Append(sp, Rec(0xF009, fspgr, 0, 1));
  }
  Buf fsp;
  Add32(fsp, 1024);
  // Only the group bit is added here, turning the default 0xA00 into 0xA01. Clearing `anchored` or
  // setting `child` leaves the flags as they are, so a test that wants them to agree must set
  // `flags` itself.
  Add32(fsp, s.children.empty() ? s.flags : (s.flags | 0x1));
  Append(sp, Rec(0xF00A, fsp, static_cast<uint16_t>(s.type), 2));
  if (!s.props.empty()) Append(sp, Fopt(s.props));
  Buf anchor;
  // The two anchors differ in field order: a child anchor starts with left and top, a slide anchor
  // with top and left. A shape with left equal to top can't reveal a reader that mixes them up.
  if (s.anchored && s.child) {
    for (int32_t v : {s.left, s.top, s.right, s.bottom}) Add32(anchor, static_cast<uint32_t>(v));
    Append(sp, Rec(0xF00F, anchor));
  } else if (s.anchored) {
    for (int32_t v : {s.top, s.left, s.right, s.bottom}) Add32(anchor, static_cast<uint32_t>(v));
    Append(sp, Rec(0xF010, anchor));
  }
  if (s.placeholder >= 0) {
    Buf ph;
    Add32(ph, 0);
    ph.push_back(static_cast<uint8_t>(s.placeholder));
    ph.push_back(0);
    Add16(ph, 0);
    Append(sp, Box(0xF011, {Rec(0x0BC3, ph)}));
  }
  // Without text or an outline reference there is no text box at all, and `text_extra` is dropped
  // with it.
  if (!s.text.empty() || s.outline >= 0) {
    Buf box;
    if (s.outline >= 0) {
      Buf ref;
      Add32(ref, static_cast<uint32_t>(s.outline));
      Append(box, Rec(0x0F9E, ref));
    } else {
      Buf header;
      Add32(header, 4);
      Append(box, Rec(0x0F9F, header));
      Append(box, Rec(0x0FA0, Utf16(s.text)));
      if (!s.style.empty()) Append(box, Rec(0x0FA1, s.style));
      if (s.link) {
        // The id sits in byte 4, the low byte of a little-endian field, and the rest stays zero.
        // Only ids below 256 can be expressed, and the id has to match one in the deck's `links`.
        Buf atom(16, 0);
        atom[4] = static_cast<uint8_t>(s.link);
        Append(box, Box(0x0FF2, {Rec(0x0FF3, atom)}));
        Buf range;
        // The range record comes right after the link it applies to. It counts UTF-16 units from
        // the start of the text, so "Hello" gives 0 to 5.
        Add32(range, 0);
        Add32(range, static_cast<uint32_t>(s.text.size()));
        Append(box, Rec(0x0FDF, range));
      }
    }
    Append(box, s.text_extra);
    Append(sp, Rec(0xF00D, box, 0, 0xF));
  }
  Buf container = Rec(0xF004, sp, 0, 0xF);
  if (s.children.empty()) return container;
  // The group's own shape must come first, because a reader takes the first member of a group
  // container as the group itself and not as a child.
  Buf group = container;
  for (const TestShape& c : s.children) Append(group, ShapeRecord(c));
  return Rec(0xF003, group, 0, 0xF);
}

// Builds a slide's or master's drawing: a root group holding the shapes in order, so later ones
// lie on top, then `raw` unchanged inside the same group. `raw` is not checked and may be
// malformed on purpose.
inline Buf Drawing(const std::vector<TestShape>& shapes, const std::vector<Prop>& background = {},
                   const Buf& raw = {}) {
  Buf patriarch;
  {
    Buf fspgr(16, 0);
    Append(patriarch, Rec(0xF009, fspgr, 0, 1));
    Buf fsp;
    Add32(fsp, 1024);
    // The root carries the group bit 0x1 as nested groups do. It is the first member of the tree
    // and has no anchor or type of its own.
    Add32(fsp, 0x5);
    Append(patriarch, Rec(0xF00A, fsp, 0, 2));
  }
  Buf tree = Rec(0xF004, patriarch, 0, 0xF);
  for (const TestShape& s : shapes) Append(tree, ShapeRecord(s));
  Append(tree, raw);
  Buf dg = Rec(0xF008, Buf(8, 0));
  Append(dg, Rec(0xF003, tree, 0, 0xF));
  // The background is a shape beside the root group, not inside it, so it doesn't count among the
  // slide's shapes. It has no anchor.
  if (!background.empty()) {
    Buf bg;
    Buf fsp;
    Add32(fsp, 1025);
    Add32(fsp, 0xC00);
    Append(bg, Rec(0xF00A, fsp, 1, 2));
    Append(bg, Fopt(background));
    Append(dg, Rec(0xF004, bg, 0, 0xF));
  }
  return Box(0x040C, {Rec(0xF002, dg, 0, 0xF)});
}

// The body is 24 bytes: 12 zero bytes of layout, the master id, a zero field, the flags and two
// bytes of padding. The master itself passes 0 as its master id.
inline Buf SlideAtom(uint32_t master_id, uint16_t flags) {
  Buf a(12, 0);
  Add32(a, master_id);
  Add32(a, 0);
  Add16(a, flags);
  Add16(a, 0);
  return Rec(0x03EF, a, 0, 2);
}

struct TestSlide {
  std::vector<TestShape> shapes;
  std::vector<std::u16string> outline;  // placeholder texts in the slide list
  std::vector<Prop> background;
  Buf raw_shapes;  // records appended to the shape tree as they are
};

struct TestDeck {
  int32_t width = 5760, height = 4320;  // master units: 10 x 7.5 in
  std::vector<TestSlide> slides;
  std::vector<Buf> blips;                                  // store entries (FBSE with its blip)
  std::vector<std::pair<uint32_t, std::u16string>> links;  // id, target
  bool second_save = false;  // a second save rewrites slide 1 with `second_text`
  std::u16string second_text;
  // Copied unchanged into the Current User stream, so a test can put another value there and see
  // how a reader takes it.
  uint32_t header_token = 0xE391C05F;
  std::vector<TestShape> master_shapes;
};

// The whole compound file, and where the parts landed in the document stream.
struct BuiltDeck {
  Buf stream;
  Buf current_user;
  size_t persist_dir_at = 0;  // the (last) persist directory record
  size_t user_edit_at = 0;    // the (last) user edit record
  // The file is assembled on each call from the streams as they are now. Damage made to `stream`
  // or `current_user` after BuildDeck therefore ends up in the file, as long as it is made before
  // this call.
  Buf File() const {
    CfbWriter w;
    w.AddStream("PowerPoint Document", stream);
    w.AddStream("Current User", current_user);
    return w.Build().bytes;
  }
};

// Two sibling records, a text header and the characters, with no container around them. In the
// slide list they belong to the slide whose entry precedes them.
inline Buf TextShapeRecord(const std::u16string& text) {
  Buf header;
  Add32(header, 1);
  Buf out = Rec(0x0F9F, header);
  Append(out, Rec(0x0FA0, Utf16(text)));
  return out;
}

// Writes the document, the master and the slides into one stream, noting each start in `offsets`,
// then a persist directory and a user edit that lead back to them. The push order fixes the
// persist ids: 1, 2, then 3 onwards.
inline BuiltDeck BuildDeck(const TestDeck& d) {
  BuiltDeck out;
  Buf& s = out.stream;
  std::vector<uint32_t> offsets;  // by persist id - 1
  // Document (persist 1).
  Buf doc_atom;
  Add32(doc_atom, static_cast<uint32_t>(d.width));
  Add32(doc_atom, static_cast<uint32_t>(d.height));
  Append(doc_atom, Buf(16, 0));
  Add32(doc_atom, 0);
  Add32(doc_atom, 0);
  Add16(doc_atom, 1);
  Add16(doc_atom, 0);
  Append(doc_atom, Buf(4, 0));
  // Ten bytes of name in a field of 64; the zeros behind them end the name. Storing only low bytes
  // works because the name is ASCII.
  Buf font(68, 0);
  const std::u16string arial = u"Arial";
  for (size_t i = 0; i < arial.size(); ++i) font[2 * i] = static_cast<uint8_t>(arial[i]);
  Buf env = Box(0x03F2, {Box(0x07D5, {Rec(0x0FB7, font)})});
  Buf masters;
  {
    Buf persist;
    // Persist id 2 is the master's place in `offsets`. The identifier 0x80000000 below is the
    // value slides pass to SlideAtom, and the two must agree for a slide to find its master.
    Add32(persist, 2);
    Add32(persist, 0);
    Add32(persist, 0);
    Add32(persist, 0x80000000);
    Add32(persist, 0);
    // The master list and the slide list share one record type; instance 1 here against 0 there
    // keeps them apart.
    masters = Box(0x0FF0, {Rec(0x03F3, persist)}, 1);
  }
  Buf slide_list;
  for (size_t i = 0; i < d.slides.size(); ++i) {
    Buf persist;
    // Slide i gets persist id 3 + i, so the slides must be pushed to `offsets` in this same order,
    // right after the document and the master.
    Add32(persist, static_cast<uint32_t>(3 + i));
    Add32(persist, 0);
    Add32(persist, 0);
    Add32(persist, static_cast<uint32_t>(256 + i));
    Add32(persist, 0);
    Append(slide_list, Rec(0x03F3, persist));
    for (const std::u16string& t : d.slides[i].outline) Append(slide_list, TextShapeRecord(t));
  }
  Buf dgg;
  if (!d.blips.empty()) {
    Buf store;
    for (const Buf& b : d.blips) Append(store, b);
    Append(dgg, Rec(0xF001, store, static_cast<uint16_t>(d.blips.size()), 0xF));
  }
  Buf ex;
  // Each link is an id followed by its target. With no links the list stays empty and is left out
  // of the document altogether.
  for (const auto& [id, target] : d.links) {
    Buf atom;
    Add32(atom, id);
    Append(ex, Box(0x0FD7, {Rec(0x0FD3, atom), Rec(0x0FBA, Utf16(target), 1)}));
  }
  Buf doc_body = Rec(0x03E9, doc_atom, 0, 1);
  if (!ex.empty()) Append(doc_body, Rec(0x0409, ex, 0, 0xF));
  Append(doc_body, env);
  Append(doc_body, Box(0x040B, {Rec(0xF000, dgg, 0, 0xF)}));
  Append(doc_body, masters);
  Append(doc_body, Rec(0x0FF0, slide_list, 0, 0xF));
  // The offset must be taken before the append, while the stream's size is still the start of the
  // record.
  offsets.push_back(static_cast<uint32_t>(s.size()));
  Append(s, Rec(0x03E8, doc_body, 0, 0xF));
  // Master (persist 2).
  offsets.push_back(static_cast<uint32_t>(s.size()));
  Buf scheme;
  for (uint32_t c :
       {0xFFFFFFu, 0x000000u, 0x808080u, 0x000000u, 0xBBE0E3u, 0x333399u, 0x009999u, 0x99CC00u}) {
    // Red goes first, the reverse of Add32's order: 0xBBE0E3 becomes BB E0 E3 00.
    scheme.push_back(static_cast<uint8_t>(c >> 16));
    scheme.push_back(static_cast<uint8_t>(c >> 8));
    scheme.push_back(static_cast<uint8_t>(c));
    scheme.push_back(0);
  }
  Buf master = SlideAtom(0, 0);
  Append(master, Rec(0x07F0, scheme, 1));
  Append(master, Drawing(d.master_shapes));
  Append(s, Rec(0x03F8, master, 0, 0xF));
  // Slides (persist 3...).
  for (const TestSlide& slide : d.slides) {
    offsets.push_back(static_cast<uint32_t>(s.size()));
    // Bit 0x4 makes the slide follow the master's background. It is cleared when the slide brings
    // its own, which a reader would otherwise pass over.
    Buf body = SlideAtom(0x80000000, slide.background.empty() ? 0x7 : 0x3);
    Append(body, Drawing(slide.shapes, slide.background, slide.raw_shapes));
    Append(s, Rec(0x03EE, body, 0, 0xF));
  }
  // Ends one save. The directory goes first because the edit record stores its offset. Each call
  // overwrites the two positions in `out`, so after two saves they describe the second.
  auto write_edit = [&](const std::vector<std::pair<uint32_t, uint32_t>>& entries,
                        uint32_t last_edit) {
    out.persist_dir_at = s.size();
    Buf dir;
    for (const auto& [id, offset] : entries) {
      // One entry per object: a run length of 1 in the top 12 bits and the id in the low 20, so id
      // 3 becomes 0x00100003.
      Add32(dir, (1u << 20) | id);
      Add32(dir, offset);
    }
    Append(s, Rec(0x1772, dir));
    out.user_edit_at = s.size();
    Buf edit;
    Add32(edit, 256);
    Add16(edit, 0);
    edit.push_back(3);
    edit.push_back(3);
    Add32(edit, last_edit);
    Add32(edit, static_cast<uint32_t>(out.persist_dir_at));
    Add32(edit, 1);
    // The next free persist id: two slides make four objects, so 5. A second save leaves it alone,
    // as slide 1 keeps its id.
    Add32(edit, static_cast<uint32_t>(offsets.size() + 1));
    Add16(edit, 1);
    Add16(edit, 0);
    Append(s, Rec(0x0FF5, edit));
  };
  std::vector<std::pair<uint32_t, uint32_t>> all;
  for (size_t i = 0; i < offsets.size(); ++i)
    all.push_back({static_cast<uint32_t>(i + 1), offsets[i]});
  write_edit(all, 0);
  if (d.second_save && !d.slides.empty()) {
    // Must be read before the second write_edit moves `user_edit_at`. It becomes the link back to
    // the first save, whose own link is 0 and ends the chain.
    const uint32_t first_edit = static_cast<uint32_t>(out.user_edit_at);
    const uint32_t at = static_cast<uint32_t>(s.size());
    TestShape box;
    box.type = 202;
    box.text = d.second_text;
    Buf body = SlideAtom(0x80000000, 0x7);
    Append(body, Drawing({box}));
    Append(s, Rec(0x03EE, body, 0, 0xF));
    // The new directory lists only id 3. A reader has to take that entry over the older one and
    // find the other objects through the first save; the old slide's bytes remain in the stream.
    write_edit({{3, at}}, first_edit);
  }
  Buf user;
  Add32(user, 0x14);
  Add32(user, d.header_token);
  // A reader starts here and follows the edits backwards, so this is written after the last save.
  Add32(user, static_cast<uint32_t>(out.user_edit_at));
  Add16(user, 0);
  Add16(user, 0x03F4);
  user.push_back(3);
  user.push_back(0);
  Add16(user, 0);
  Add32(user, 8);
  out.current_user = Rec(0x0FF6, user);
  return out;
}

// Overwrites four bytes in place, in Add32's order, and never grows the buffer; `at + 4` must not
// exceed its size. Recorded positions point at a record's header, so the fields start 8 bytes
// later: `user_edit_at + 16` is the link to the previous edit.
inline void Set32(Buf& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace velarix::testing
