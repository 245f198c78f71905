// image!: making, pixel access, navigation, comparison, copying, pasting and the text of images.
#include "datatypes/image.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <optional>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/string_storage.h"
#include "datatypes/tuple.h"
#include "datatypes/unset_none_logic.h"
#include "runtime/collector.h"
#include "runtime/error.h"
#include "runtime/ownership.h"
#include "runtime/support.h"
#include "services/image/codecs.h"
#include "services/image/geometry.h"
#include "services/os/files.h"

namespace zem::image {

using imaging::ImageId;
using imaging::PixelHold;
using ownership::Change;
using ownership::ChangeNotice;

namespace {

inline uint32_t width_of(const Cell& img) { return img.image_width(); }
inline uint32_t height_of(const Cell& img) { return img.image_height(); }

Cell image_type_cell() { return datatype_cell(TYPE_IMAGE); }

Cell make_pair(int32_t x, int32_t y) {
  Cell c{};
  c.set_header(TYPE_PAIR);
  c.set_pair_xy(x, y);
  return c;
}

// The stored word of a tuple: opacity 255 − A (255 for a 3-element tuple), R, G, B.
uint32_t tuple_word(const Cell& t) {
  uint32_t a = t.tuple_count() >= 4 ? 255u - t.tuple_at(3) : 255u;
  return a << 24 | static_cast<uint32_t>(t.tuple_at(0)) << 16 | static_cast<uint32_t>(t.tuple_at(1)) << 8 |
         t.tuple_at(2);
}

Cell word_tuple(uint32_t word) {
  // Inverse of tuple_word: the answer always has four elements, the last being 255 minus the
  // stored opacity, so an opaque pixel reads back as R.G.B.0.
  uint8_t bytes[4] = {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                      static_cast<uint8_t>(word), static_cast<uint8_t>(255u - (word >> 24))};
  return tuple::make(4, bytes);
}

// An image of the rectangle of `img` (clipped by the caller), or one without pixels when empty.
Cell crop_cell(const Cell& img, int64_t x, int64_t y, int64_t w, int64_t h) {
  // Zero or negative sides give an image with id 0 and no pixels, keeping any positive side; the
  // crop is asked for only when both sides are positive, so the caller must already have clipped
  // x, y, w and h to the image.
  if (w <= 0 || h <= 0) return make_cell(0, static_cast<uint32_t>(std::max<int64_t>(w, 0)),
                                         static_cast<uint32_t>(std::max<int64_t>(h, 0)));
  ImageId id = imaging::crop(img.image_id(), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                             static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  return make_cell(id, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

Cell copy_whole(const Cell& img) {
  // An image without pixels is never handed to imaging::copy; its size is kept.
  if (pixel_count(img) == 0) return make_cell(0, width_of(img), height_of(img));
  return make_cell(imaging::copy(img.image_id()), width_of(img), height_of(img));
}

// ---- make and to --------------------------------------------------------------------------------

[[noreturn]] void bad_to_arg(const Cell& value) {
  Cell type = image_type_cell();
  fire(Err::script_bad_to_arg, &type, &value);
}

// Left null until set_face_renderer is called; while null, objects cannot be turned into images
// and to_image raises the bad-to-arg error.
FaceRenderer g_face_renderer = nullptr;

Cell to_image(const Cell& value) {
  // Answers a fresh copy of an image rather than the value itself, so the result never shares
  // pixels with the argument.
  if (value.is(TYPE_IMAGE)) return copy_whole(value);
  if (value.is(TYPE_OBJECT) && g_face_renderer) return g_face_renderer(value);
  bad_to_arg(value);
}

Cell make_from(const Cell& proto, const Cell& spec) {
  // An empty block (head at or past its tail) copies the prototype when there is one and is
  // refused otherwise; it also guarantees items[0] exists for the block case below.
  if (spec.is(TYPE_BLOCK) && series::head_past_tail(spec)) {
    if (proto.is(TYPE_IMAGE)) return copy_whole(proto);
    fire(Err::script_invalid_arg, &spec);
  }
  Cell size;
  const uint8_t* rgb = nullptr;
  const uint8_t* alpha = nullptr;
  size_t rgb_length = 0, alpha_length = 0;
  std::optional<imaging::Colour> colour;
  // A bare pair size gives an image filled with the default Colour.
  if (spec.is(TYPE_PAIR)) {
    size = spec;
    colour = imaging::Colour{};
  } else if (spec.is(TYPE_BLOCK)) {
    SeriesBuffer* b = series_buffer(spec.node());
    const Cell* items = b->cells_head() + std::min(spec.head_index(), b->length());
    const uint32_t n = b->length() - std::min(spec.head_index(), b->length());
    // The block form is size, then an optional RGB binary or colour tuple, then an optional alpha
    // binary; anything else in those places, or any item after them, raises invalid-arg on that
    // item.
    if (!items[0].is(TYPE_PAIR)) fire(Err::script_invalid_arg, &items[0]);
    size = items[0];
    uint32_t i = 1;
    if (i < n && items[i].is(TYPE_BINARY)) {
      rgb = binary::rs_head(items[i]);
      rgb_length = binary::rs_length(items[i]);
      i++;
    } else if (i < n && items[i].is(TYPE_TUPLE)) {
      uint32_t word = tuple_word(items[i]);
      // The fourth byte handed to Colour is the opacity from tuple_word, not the tuple's own
      // fourth element.
      colour = imaging::Colour{static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                               static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 24)};
      i++;
    } else if (i < n) {
      fire(Err::script_invalid_arg, &items[i]);
    }
    if (i < n) {
      if (!items[i].is(TYPE_BINARY)) fire(Err::script_invalid_arg, &items[i]);
      alpha = binary::rs_head(items[i]);
      alpha_length = binary::rs_length(items[i]);
      i++;
    }
    if (i < n) fire(Err::script_invalid_arg, &items[i]);
    // With neither byte source nor a colour given, the image is filled with the default Colour, as
    // for a bare pair.
    if (!rgb && !alpha && !colour) colour = imaging::Colour{};
  } else {
    return to_image(spec);
  }
  // Negative sides become 0 before the limit check, so a size of -3x5 makes a 0x5 image with no
  // pixels, while an over-long side is refused with the size pair as the argument.
  int64_t w = std::max(size.pair_x(), 0), h = std::max(size.pair_y(), 0);
  // The size word holds 16 bits a side.
  if (w > imaging::kMaxSide || h > imaging::kMaxSide) fire(Err::script_invalid_arg, &size);
  // Nothing between here and the store's fill allocates a series: the byte addresses stay good.
  ImageId id = imaging::make_image(static_cast<uint32_t>(w), static_cast<uint32_t>(h), rgb, rgb_length,
                                   alpha, alpha_length, colour);
  return make_cell(id, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

Cell* make_handler(ActionCall& call) {
  const Cell proto = call.result();
  const Cell spec = call.arg(1);
  return series::answer(call, make_from(proto, spec));
}

Cell* to_handler(ActionCall& call) {
  const Cell value = call.arg(1);
  return series::answer(call, to_image(value));
}

// ---- form and mold ------------------------------------------------------------------------------

// Both lists cover every pixel of the whole image, as the size says, so the text loads back as the
// same picture whatever the head.
int32_t mold_image(const Cell& img, TextOut& out, bool only, bool flat, const Cell* part, int32_t limit,
                   int32_t indent) {
  auto emit = [&](std::string_view text) {
    out.append_ascii(text);
    limit -= static_cast<int32_t>(text.size());
  };
  auto line = [&](int32_t level) {
    emit("\n");
    limit = mold_indent(out, level, limit);
  };
  // The text is `make image! [WxH #{rgb...} #{alpha...}]`, with the make prefix and brackets
  // dropped under /only.
  if (!only) emit("make image! [");
  emit(integer_to_text(static_cast<int32_t>(width_of(img))));
  emit("x");
  emit(integer_to_text(static_cast<int32_t>(height_of(img))));
  const uint32_t n = pixel_count(img);
  // Pixel-less images, and ids the store has no record for, mold as their size and an empty byte
  // list.
  if (img.image_id() == 0 || n == 0 || imaging::record(img.image_id()) == nullptr) {
    emit(" #{}");
    if (!only) emit("]");
    return limit;
  }
  // With a part limit already used up by the size text, nothing more is written.
  if (part && limit <= 0) return limit;
  // Copied out: the output may run into a collection-free allocation only, but the text is built
  // from a stable copy all the same.
  std::vector<uint32_t> px;
  {
    PixelHold hold(img.image_id());
    px.assign(hold.pixels(), hold.pixels() + n);
  }
  // Line breaks inside the lists are used only when not flat and the image has at least 8 pixels
  // (n * 4 > 30).
  const bool lines = !flat && static_cast<uint64_t>(n) * 4 > 30;
  emit(" #{");
  if (lines) line(indent + 1);
  // Each pixel is written as six hex digits, red first; opacity goes to the second list.
  for (uint32_t i = 0; i < n; i++) {
    uint32_t w = px[i];
    emit(str::byte_to_hex(static_cast<uint8_t>(w >> 16)));
    emit(str::byte_to_hex(static_cast<uint8_t>(w >> 8)));
    emit(str::byte_to_hex(static_cast<uint8_t>(w)));
    if (part && limit <= 0) return limit;
    // A new line follows every tenth pixel at one level deeper than the molding indent.
    if (!flat && (i + 1) % 10 == 0) line(indent + 1);
  }
  // When the last row of ten was incomplete, the closing brace goes on its own line at the outer
  // indent; a full last row already ended with a break.
  if (lines && n % 10 != 0) line(indent);
  emit("}");
  // The alpha list is written only when some pixel is not fully opaque, so an opaque image loads
  // back from the RGB list alone.
  const bool translucent = std::any_of(px.begin(), px.end(), [](uint32_t w) { return (w >> 24) != 255; });
  if (translucent) {
    emit(" #{");
    if (!flat) line(indent + 1);
    for (uint32_t i = 0; i < n; i++) {
      // Each byte is 255 minus the stored opacity, the same transparency value that make_from's
      // alpha binary takes.
      emit(str::byte_to_hex(static_cast<uint8_t>(255u - (px[i] >> 24))));
      if (part && limit <= 0) return limit;
      // Unlike the RGB list, no break is written after the last group, because the closing line
      // below always follows.
      if (!flat && (i + 1) % 10 == 0 && i + 1 < n) line(indent + 1);
    }
    if (!flat) line(indent);
    emit("}");
  }
  if (!only) emit("]");
  return limit;
}

int32_t form_handler(const Cell& value, TextOut& out, const Cell* part, int32_t limit) {
  return mold_image(value, out, false, false, part, limit, 0);
}

int32_t mold_handler(const Cell& value, TextOut& out, MoldFlags flags, const Cell* part, int32_t limit,
                     int32_t indent) {
  return mold_image(value, out, flags.only, flags.flat, part, limit, indent);
}

// ---- Paths --------------------------------------------------------------------------------------

void poke_at(const Cell& img, const Cell& position, const Cell& value) {
  bool out = false;
  // Base 1: integer 1 or pair 1x1 names the pixel at the head.
  uint32_t offset = pixel_index(img, position, 1, &out);
  // Refuses positions outside the size as well as offsets at or past the last pixel, which
  // pixel_index reports as the tail without flagging.
  if (out || offset >= pixel_count(img)) fire(Err::script_out_of_range, &position);
  if (!value.is(TYPE_TUPLE)) fire(Err::script_invalid_arg, &value);
  // The notice is opened before the write; the record is checked only after it, because the image
  // may have lost its pixel store by then.
  ChangeNotice notice(img, Change::poke, &value, static_cast<int32_t>(offset), 1);
  if (imaging::record(img.image_id()) == nullptr) fire(Err::script_out_of_range, &position);
  imaging::set_pixel(img.image_id(), offset, tuple_word(value));
  notice.done(img, &value, static_cast<int32_t>(offset), 1);
}

Cell pick_at(const Cell& img, const Cell& position) {
  bool out = false;
  uint32_t offset = pixel_index(img, position, 1, &out);
  // Out-of-range positions read as none rather than raising, unlike poke_at.
  if (out) return make_none();
  return pick_pixel(img, offset);
}

Cell* path_handler(PathStep& step) {
  const Cell img = *step.value;
  const Cell element = *step.element;
  Cell result;
  // Integers and pairs index pixels; a set-path pokes and answers the stored value.
  if (element.is(TYPE_PAIR) || element.is(TYPE_INTEGER)) {
    if (step.set_value) {
      poke_at(img, element, *step.set_value);
      result = *step.set_value;
    } else {
      result = pick_at(img, element);
    }
  } else if (series::word_named(element, "size")) {
    if (step.set_value) fire(Err::script_invalid_path, step.path, &element);
    result = make_pair(static_cast<int32_t>(width_of(img)), static_cast<int32_t>(height_of(img)));
  } else {
    // Word to mode as used by get_pixels and set_pixels: alpha 0 (one byte a pixel), rgb 1
    // (three), argb 2 (four); any other word is an invalid path.
    int32_t mode = series::word_named(element, "rgb")     ? 1
                   : series::word_named(element, "alpha") ? 0
                   : series::word_named(element, "argb")  ? 2
                                                       : -1;
    if (mode < 0) fire(Err::script_invalid_path, step.path, &element);
    if (step.set_value) {
      set_pixels(img, *step.set_value, mode);
      result = *step.set_value;
    } else {
      result = get_pixels(img, mode);
    }
  }
  *step.value = result;
  // The step's value cell is overwritten with the result and answered in place.
  return step.value;
}

// ---- compare ------------------------------------------------------------------------------------

int32_t compare_handler(const Cell& a, const Cell& b, CompareOp op) {
  if (!b.is(TYPE_IMAGE)) return kCannotCompare;
  // Two cells are the same image only when they share both the pixel store and the head; a second
  // cell on the same store at another head is not same?.
  const bool shared = a.image_id() == b.image_id() && a.head_index() == b.head_index();
  if (op == COMP_SAME) return shared ? 0 : -1;
  // Equality ops short-cut for a shared image; the order ops below still compare pixels.
  if (shared && (op == COMP_EQUAL || op == COMP_NOT_EQUAL || op == COMP_STRICT_EQUAL)) return 0;
  if (op != COMP_EQUAL && op != COMP_NOT_EQUAL && op != COMP_STRICT_EQUAL && op != COMP_SORT &&
      op != COMP_CASE_SORT && op != COMP_FIND)
    return kCannotCompare;
  // Pixel count decides first, so a 2x3 image and a 3x2 image with equal bytes compare equal, and
  // any 1x5 orders before any 2x3.
  const uint32_t na = pixel_count(a), nb = pixel_count(b);
  if (na != nb) return na < nb ? -1 : 1;
  if (na == 0) return 0;
  PixelHold ha(a.image_id()), hb(b.image_id());
  // A missing pixel store compares below a present one, and two missing stores compare equal.
  if (!ha.pixels() || !hb.pixels()) return ha.pixels() == hb.pixels() ? 0 : ha.pixels() ? 1 : -1;
  // Compares every stored word byte by byte from the first pixel, whatever either head is.
  int d = std::memcmp(ha.pixels(), hb.pixels(), static_cast<size_t>(na) * 4);
  return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// ---- Navigation ---------------------------------------------------------------------------------

Cell* at_handler(ActionCall& call) {
  Cell& img = call.result();
  // The out-of-range flag is not asked for: the head is clamped into 0 to the pixel count, so `at
  // img 100` on a 12-pixel image moves to the tail (12).
  img.set_head_index(pixel_index(img, call.arg(1), 1, nullptr));
  return &img;
}

Cell* skip_handler(ActionCall& call) {
  Cell& img = call.result();
  // Base 0: skip by 3 from head 2 moves to 5, and negative counts move back to no further than 0.
  img.set_head_index(pixel_index(img, call.arg(1), 0, nullptr));
  return &img;
}

Cell* next_handler(ActionCall& call) {
  Cell& img = call.result();
  // Stops at the tail (head equal to the pixel count) instead of passing it.
  if (img.head_index() + 1 <= pixel_count(img)) img.set_head_index(img.head_index() + 1);
  return &img;
}

Cell* back_handler(ActionCall& call) {
  Cell& img = call.result();
  // A head past the tail (possible after the image shrinks) is first pulled back to the tail, then
  // moved one before it.
  if (img.head_index() > 0) img.set_head_index(std::min(img.head_index(), pixel_count(img)) - 1);
  return &img;
}

Cell* head_handler(ActionCall& call) {
  call.result().set_head_index(0);
  return &call.result();
}

Cell* tail_handler(ActionCall& call) {
  call.result().set_head_index(pixel_count(call.result()));
  return &call.result();
}

Cell* head_q_handler(ActionCall& call) { return answer_logic(call.result().head_index() == 0); }

Cell* tail_q_handler(ActionCall& call) {
  const Cell& img = call.result();
  // True when the head is at or past the last pixel; widened so that head + 1 cannot wrap.
  return answer_logic(static_cast<uint64_t>(img.head_index()) + 1 > pixel_count(img));
}

Cell* index_q_handler(ActionCall& call) {
  // The index is one-based, so head 0 answers 1.
  return series::answer(call, make_integer(static_cast<int32_t>(call.result().head_index() + 1)));
}

Cell* length_q_handler(ActionCall& call) {
  return series::answer(call, make_integer(static_cast<int32_t>(pixel_count(call.result()))));
}

Cell* pick_handler(ActionCall& call) {
  const Cell img = call.result();
  const Cell position = call.arg(1);
  if (!position.is(TYPE_INTEGER) && !position.is(TYPE_PAIR)) fire(Err::script_invalid_arg, &position);
  return series::answer(call, pick_at(img, position));
}

Cell* poke_handler(ActionCall& call) {
  const Cell img = call.result();
  const Cell position = call.arg(1);
  const Cell value = call.arg(2);
  if (!position.is(TYPE_INTEGER) && !position.is(TYPE_PAIR)) fire(Err::script_invalid_arg, &position);
  poke_at(img, position, value);
  return series::answer(call, value);
}

// ---- change -------------------------------------------------------------------------------------

Cell* change_handler(ActionCall& call) {
  // Only plain change is handled: /part and /dup raise not-done.
  if (call.has(CHANGE_PART) || call.has(CHANGE_DUP)) fire(Err::internal_not_done);
  Cell img = call.arg(0);
  const Cell value = call.arg(1);
  const uint32_t n = pixel_count(img);
  if (value.is(TYPE_TUPLE)) {
    ChangeNotice notice(img, Change::change, &value, static_cast<int32_t>(img.head_index()), 1);
    const uint32_t h = img.head_index();  // re-read after the owner's handler
    // Writes only when the head lies on a pixel and the store still exists; the head then moves
    // one past the written pixel, and the notice is closed either way.
    if (h < n && imaging::record(img.image_id()) != nullptr) {
      imaging::set_pixel(img.image_id(), h, tuple_word(value));
      img.set_head_index(h + 1);
    }
    notice.done(img, &value, static_cast<int32_t>(h), 1);
    return series::answer(call, img);
  }
  if (!value.is(TYPE_IMAGE)) {
    Cell type = datatype_cell(value.type());
    fire(Err::script_invalid_arg, &type);
  }
  const uint32_t h = img.head_index();
  // A head at the tail, an empty source or a missing store leave the image unchanged and answer it
  // as is.
  if (h >= n || pixel_count(value) == 0 || imaging::record(img.image_id()) == nullptr)
    return series::answer(call, img);
  const uint32_t w = width_of(img), th = height_of(img);
  // The head is turned into a column and row, and the source rectangle is clipped to the target's
  // right and bottom edges from there.
  const uint32_t x0 = h % w, y0 = h / w;
  const uint32_t sw = width_of(value), sh = height_of(value);
  const uint32_t cols = std::min(sw, w - x0), rows = std::min(sh, th - y0);
  // The source is read first: it may be this very image.
  std::vector<uint32_t> src;
  {
    PixelHold hold(value.image_id());
    if (!hold.pixels()) return series::answer(call, img);
    src.assign(hold.pixels(), hold.pixels() + static_cast<size_t>(sw) * sh);
  }
  {
    PixelHold hold(img.image_id());
    uint32_t* dst = hold.pixels();
    for (uint32_t r = 0; r < rows; r++)
      std::memcpy(dst + static_cast<size_t>(y0 + r) * w + x0, src.data() + static_cast<size_t>(r) * sw,
                  static_cast<size_t>(cols) * 4);
    hold.mark_written();
  }
  // The new head follows the last written pixel on the last pasted row: with w 4, head 5 (column
  // 1, row 1) and a 2x2 source, rows is 2 and the head becomes 2*4 + 3 = 11.
  img.set_head_index((y0 + rows - 1) * w + std::min(x0 + sw, w));
  // The owner is told after the write, with rows * cols as the count of changed pixels.
  ownership::check(img, Change::changed, &value, static_cast<int32_t>(h), static_cast<int32_t>(rows * cols));
  return series::answer(call, img);
}

// ---- copy ---------------------------------------------------------------------------------------

Cell copy_image(const ActionCall& call, const Cell& img, const Cell* part) {
  // A zero side gives a pixel-less copy of the same size.
  const int64_t w = width_of(img), h = height_of(img);
  if (w <= 0 || h <= 0) return make_cell(0, width_of(img), height_of(img));
  // The head is clamped to the tail and then split into a column and row, so every copy below is a
  // rectangle, not a run of pixels.
  const int64_t head = std::min<int64_t>(img.head_index(), w * h);
  const int64_t hx = head % w, hy = head / w;
  if (!part) {
    if (head == 0) return copy_whole(img);
    // Without /part a copy from a non-zero head takes the rectangle from the head's column and row
    // to the bottom right: on a 4x3 image at head 5 that is a 3x2 crop at 1x1.
    return crop_cell(img, hx, hy, w - hx, h - hy);
  }
  // An integer /part raises not-done.
  if (part->is(TYPE_INTEGER)) fire(Err::internal_not_done);
  if (part->is(TYPE_PAIR)) {
    const int64_t px = part->pair_x(), py = part->pair_y();
    // A positive pair is a rectangle starting at the head, clipped to the image.
    if (px > 0 && py > 0 && head < w * h)
      return crop_cell(img, hx, hy, std::min(px, w - hx), std::min(py, h - hy));
    // Both sides negative: a rectangle that ends just before the head; on a 4x3 image at head 6
    // (2x1), -2x-1 gives the 2x1 crop at 0x1.
    if (px < 0 && py < 0 && head > 0) {
      int64_t ex = hx, ey = hy;  // the rectangle ends before column ex, on row ey
      // A head at column 0 ends the rectangle at the right edge of the row above instead.
      if (ex == 0) {
        ex = w;
        ey--;
      }
      // The start is clamped to the image's top-left, so an over-long negative part is cut to what
      // lies before the head.
      const int64_t x0 = std::max<int64_t>(ex + px, 0), y0 = std::max<int64_t>(ey + py + 1, 0);
      return crop_cell(img, x0, y0, ex - x0, ey + 1 - y0);
    }
    // Mixed signs, a zero side, a positive part at the tail or a negative part at head 0 all give
    // a 0x0 image.
    return make_cell(0, 0, 0);
  }
  // Another position in the same image gives the rectangle between the two positions' columns and
  // rows, in whichever order they come.
  if (part->is(TYPE_IMAGE) && part->image_id() == img.image_id()) {
    const int64_t other = std::min<int64_t>(part->head_index(), w * h);
    const int64_t a = std::min(head, other), b = std::max(head, other);
    const int64_t ax = a % w, ay = a / w, bx = b % w, by = b / w;
    // Positions on the same row or column give a zero height or width, and so a pixel-less image
    // through crop_cell.
    return crop_cell(img, ax, ay, bx - ax, by - ay);
  }
  // Any other /part value raises the bad refinement argument error.
  series::bad_refine_arg(call, COPY_PART, *part);
}

Cell* copy_handler(ActionCall& call) {
  const Cell img = call.result();
  const Cell* part = call.refinement_arg(COPY_PART);
  Cell part_value;
  // The part is copied into a local before the copy is made.
  if (part) part_value = *part;
  return series::answer(call, copy_image(call, img, part ? &part_value : nullptr));
}

// ---- The collector ------------------------------------------------------------------------------

void mark_image(const Cell& c) { imaging::mark(c.image_id()); }

}  // namespace

// ---- Public -------------------------------------------------------------------------------------

Cell make_cell(ImageId id, uint32_t width, uint32_t height) {
  // Every new image value starts at head 0; the id may be 0 for an image with no pixels.
  Cell c{};
  c.set_header(TYPE_IMAGE);
  c.set_head_index(0);
  c.set_image_id(id);
  c.set_image_size(width, height);
  return c;
}

// Sides are limited to kMaxSide by make_from and push_resized, which keeps the product within 32
// bits.
uint32_t pixel_count(const Cell& image) { return width_of(image) * height_of(image); }

// Turns a position into a pixel offset from the buffer's first pixel, counted from the image's
// head, clamped to 0 to the pixel count, with the clamp (or a pair outside the size) reported
// through out_of_range when asked for.
uint32_t pixel_index(const Cell& image, const Cell& position, int base, bool* out_of_range) {
  const int64_t w = width_of(image), h = height_of(image), n = w * h;
  bool out = false;
  int64_t index;
  if (position.is(TYPE_PAIR)) {
    int64_t x = position.pair_x(), y = position.pair_y();
    // Pair bounds are checked against the whole size, not against the head's position.
    if (base == 1)
      out = x < 1 || x > w || y < 1 || y > h;
    else
      out = x < 0 || x >= w || y < 0 || y >= h;
    // With base 1 only the row is shifted here; the column's one is taken off with base below: on
    // a 4x3 image at head 0, 2x2 gives index 6 and offset 5 (column 1, row 1).
    if (base == 1 && y > 0) y--;
    index = y * w + x;
  } else if (position.is(TYPE_INTEGER)) {
    index = position.int_value();
  } else {
    fire(Err::script_invalid_arg, &position);
  }
  // Under base 1, integers at or below 0 count as base 0: pick 1 is the head, pick 0 is also the
  // head, and pick -1 is the pixel before it.
  if (base == 1 && index <= 0) base = 0;
  int64_t offset = static_cast<int64_t>(image.head_index()) + index - base;
  // Both ends clamp and flag: below 0 to 0, at or past the count to the tail.
  if (offset < 0) {
    offset = 0;
    out = true;
  } else if (offset >= n) {
    offset = n;
    out = true;
  }
  if (out_of_range) *out_of_range = out;
  return static_cast<uint32_t>(offset);
}

Cell pick_pixel(const Cell& image, uint32_t index) {
  // Answers none for an index at or past the tail or a missing store.
  if (index >= pixel_count(image) || imaging::record(image.image_id()) == nullptr) return make_none();
  return word_tuple(imaging::get_pixel(image.image_id(), index));
}

Cell get_pixels(const Cell& image, int32_t mode) {
  const uint32_t n = pixel_count(image);
  // Bytes per pixel by mode: 1 for alpha, 3 for rgb, 4 for argb.
  const uint32_t per = mode == 0 ? 1 : mode == 1 ? 3 : 4;
  Cell out = binary::make(n * per);
  PixelHold hold(image.image_id());
  // A pixel-less image or a missing store gives an empty binary.
  if (n == 0 || !hold.pixels()) return out;
  SeriesBuffer* b = series_buffer(out.node());
  uint8_t* dst = b->edit_head();
  const uint32_t* px = hold.pixels();
  // argb copies the stored words as they lie in memory, opacity byte included, not as tuple bytes.
  if (mode == 2) {
    std::memcpy(dst, px, static_cast<size_t>(n) * 4);
  } else {
    for (uint32_t i = 0; i < n; i++) {
      uint32_t w = px[i];
      if (mode == 0) {
        // Alpha bytes are transparency, 255 minus the stored opacity, as in molded text.
        dst[i] = static_cast<uint8_t>(255u - (w >> 24));
      } else {
        dst[3 * i] = static_cast<uint8_t>(w >> 16);
        dst[3 * i + 1] = static_cast<uint8_t>(w >> 8);
        dst[3 * i + 2] = static_cast<uint8_t>(w);
      }
    }
  }
  // The tail is set only once all bytes are written.
  b->tail = b->head + n * per;
  return out;
}

void set_pixels(const Cell& image, const Cell& value, int32_t mode) {
  const uint32_t n = pixel_count(image);
  // Pixel-less images accept any value without a type check.
  if (n == 0) return;
  if (!value.is(TYPE_BINARY) && !value.is(TYPE_TUPLE) && !value.is(TYPE_INTEGER))
    fire(Err::script_invalid_arg, &value);
  // The notice covers the whole image (from offset 0, all n pixels) whatever the mode.
  ChangeNotice notice(image, Change::poke, &value, 0, static_cast<int32_t>(n));
  {
    PixelHold hold(image.image_id());
    uint32_t* px = hold.pixels();
    if (!px) return;
    if (value.is(TYPE_BINARY)) {
      const uint8_t* src = binary::rs_head(value);
      const uint32_t len = binary::rs_length(value);
      if (mode == 2) {
        // Raw argb bytes fill at most the image's words; a shorter binary leaves the rest
        // unchanged.
        std::memcpy(px, src, std::min<size_t>(len, static_cast<size_t>(n) * 4));
      } else if (mode == 1) {
        // Whole pixels only: a 7-byte binary sets 2 pixels' RGB and keeps every opacity.
        for (uint32_t i = 0; i < std::min(n, len / 3); i++)
          px[i] = (px[i] & 0xFF000000u) | static_cast<uint32_t>(src[3 * i]) << 16 |
                  static_cast<uint32_t>(src[3 * i + 1]) << 8 | src[3 * i + 2];
      } else {
        // Each byte sets one pixel's opacity to 255 minus the byte, leaving colour untouched.
        for (uint32_t i = 0; i < std::min(n, len); i++)
          px[i] = (px[i] & 0x00FFFFFFu) | (255u - src[i]) << 24;
      }
    } else {
      uint32_t v;
      if (value.is(TYPE_INTEGER)) {
        v = static_cast<uint32_t>(value.int_value());
      } else {
        // A tuple packs with its first element in the lowest byte, the same layout an integer is
        // read with: 255 as an integer means red.
        v = static_cast<uint32_t>(value.tuple_at(0)) | static_cast<uint32_t>(value.tuple_at(1)) << 8 |
            static_cast<uint32_t>(value.tuple_at(2)) << 16 |
            (value.tuple_count() >= 4 ? static_cast<uint32_t>(value.tuple_at(3)) << 24 : 0u);
      }
      // Swaps the low three bytes into the stored R, G, B order; under mode 0 the low byte alone
      // sets transparency, so integer 64 gives opacity 191.
      const uint32_t rgb = (v & 0xFF) << 16 | ((v >> 8) & 0xFF) << 8 | ((v >> 16) & 0xFF);
      for (uint32_t i = 0; i < n; i++) {
        if (mode == 2)
          px[i] = (255u - (v >> 24)) << 24 | rgb;
        else if (mode == 1)
          px[i] = (px[i] & 0xFF000000u) | rgb;
        else
          px[i] = (px[i] & 0x00FFFFFFu) | (255u - (v & 0xFF)) << 24;
      }
    }
    hold.mark_written();
  }
  notice.done(image, &value, 0, static_cast<int32_t>(n));
}

Cell load_binary(const Cell& binary) {
  const uint8_t* bytes = binary::rs_head(binary);
  const size_t length = binary::rs_length(binary);
  // Bytes of no known image format load as none rather than raising.
  if (!imaging::known_format(bytes, length)) return make_none();
  // Decoding reaches no safe point: the bytes stay where they are.
  ImageId id = imaging::load_bytes(bytes, length);
  // A known format that fails to decode raises bad-media.
  if (id == 0) fire(Err::access_bad_media);
  const imaging::ImageRecord* rec = imaging::record(id);
  return make_cell(id, rec->width, rec->height);
}

Cell load_file_into(const Cell& file) {
  std::string path;
  // A file whose OS path cannot be formed and a file that cannot be loaded both raise cannot-open.
  ImageId id = files::os_path(file, path) ? imaging::load_file(path) : 0;
  if (id == 0) fire(Err::access_cannot_open, &file);
  const imaging::ImageRecord* rec = imaging::record(id);
  return make_cell(id, rec->width, rec->height);
}

Cell decode(const Cell& value) {
  if (value.is(TYPE_BINARY)) return load_binary(value);
  // Anything that is neither binary nor a text type is refused; text types are read as file names.
  if (!str::is_text_type(value.type())) fire(Err::script_invalid_arg, &value);
  return load_file_into(value);
}

Cell encode(const Cell& image, int32_t format) {
  // Images without pixels cannot be encoded and raise bad-media.
  if (pixel_count(image) == 0) fire(Err::access_bad_media);
  assert(format >= 0 && format <= 4);  // callers pass the five format codes only
  const std::vector<uint8_t> bytes = imaging::encode(image.image_id(), static_cast<imaging::Format>(format));
  // Encoded output longer than a series can hold raises no-memory.
  if (bytes.size() > static_cast<size_t>(kMaxSeriesBytes)) fire(Err::internal_no_memory);
  return binary::load(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void set_face_renderer(FaceRenderer renderer) { g_face_renderer = renderer; }

Cell push_resized(const Cell& image, int32_t width, int32_t height) {
  // Negative sides count as 0; the error for a side over kMaxSide names the pair as given.
  const uint32_t w = static_cast<uint32_t>(std::max(width, 0)), h = static_cast<uint32_t>(std::max(height, 0));
  if (w > imaging::kMaxSide || h > imaging::kMaxSide) {
    Cell size = make_pair(width, height);
    fire(Err::script_invalid_arg, &size);
  }
  // Any zero side, an empty source or a missing store gives a pixel-less image of the requested
  // size.
  if (w == 0 || h == 0 || pixel_count(image) == 0 || imaging::record(image.image_id()) == nullptr)
    return make_cell(0, w, h);
  // Sizes within the side limit can still be refused by the store, raising no-memory.
  if (!imaging::size_allowed(w, h)) fire(Err::internal_no_memory);
  return make_cell(imaging::resize(image.image_id(), w, h), w, h);
}

Cell transform(const Cell& image, const int64_t* crop, const Cell* points, uint32_t count, Placement& place) {
  place = Placement{};
  // One to four points are taken, each a pair or a point2D; the checks run before the image is
  // looked at.
  if (count < 1 || count > 4) {
    Cell n = make_integer(static_cast<int32_t>(count));
    fire(Err::script_invalid_arg, &n);
  }
  imaging::geometry::Vec2 at[4];
  for (uint32_t i = 0; i < count; i++) {
    if (points[i].is(TYPE_PAIR))
      at[i] = {static_cast<double>(points[i].pair_x()), static_cast<double>(points[i].pair_y())};
    else if (points[i].is(TYPE_POINT2D))
      at[i] = {points[i].point_x(), points[i].point_y()};
    else
      fire(Err::script_invalid_arg, &points[i]);
  }
  // Empty images, missing stores and failed transforms all answer a 0x0 image, with place left at
  // its reset value.
  if (pixel_count(image) == 0) return make_cell(0, 0, 0);
  imaging::geometry::Warp warp;
  {
    PixelHold hold(image.image_id());
    const imaging::ImageRecord* rec = hold.record();
    if (rec == nullptr) return make_cell(0, 0, 0);
    if (!imaging::geometry::transform(rec->pixels, rec->width, rec->height, crop,
                                      std::span<const imaging::geometry::Vec2>(at, count), warp))
      return make_cell(0, 0, 0);
  }
  // The warp's offset and size are handed back through place, and its pixel buffer is moved into a
  // new store.
  place = {warp.x, warp.y, static_cast<int32_t>(warp.width), static_cast<int32_t>(warp.height)};
  return make_cell(imaging::adopt_pixels(warp.width, warp.height, std::move(warp.pixels)), warp.width, warp.height);
}

// ---- Registration -------------------------------------------------------------------------------

void register_image_type() {
  // The image store is set up before any handler can run.
  imaging::init();
  // Actions not set here are empty for image!, except modify, which is inherited from series!.
  HandlerRow row(kEmpty);
  row.set(ActionIndex::make, make_handler)
      .set(ActionIndex::to, to_handler)
      .set(ActionIndex::form, &form_handler)
      .set(ActionIndex::mold, &mold_handler)
      .set(ActionIndex::eval_path, &path_handler)
      .set(ActionIndex::compare, &compare_handler)
      .set(ActionIndex::at, at_handler)
      .set(ActionIndex::back, back_handler)
      .set(ActionIndex::change, change_handler)
      .set(ActionIndex::copy, copy_handler)
      .set(ActionIndex::head, head_handler)
      .set(ActionIndex::head_q, head_q_handler)
      .set(ActionIndex::index_q, index_q_handler)
      .set(ActionIndex::length_q, length_q_handler)
      .set(ActionIndex::next, next_handler)
      .set(ActionIndex::pick, pick_handler)
      .set(ActionIndex::poke, poke_handler)
      .set(ActionIndex::skip, skip_handler)
      .set(ActionIndex::tail, tail_handler)
      .set(ActionIndex::tail_q, tail_q_handler)
      .set(ActionIndex::modify, kInherit);
  register_type(TYPE_IMAGE, TYPE_SERIES, "image!", row);

  // The collector keeps each image's pixel store alive through the cell's image id.
  gc::set_mark_handler(TYPE_IMAGE, &mark_image);
}

}  // namespace zem::image
