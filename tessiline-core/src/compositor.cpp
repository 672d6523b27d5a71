/*
 * Composes the editor frame by damage rectangles. Callers mark damage through add_damage,
 * damage_control and changes to overlays, the badge, pages and the scale. render then runs
 * prepare_damage, builds caches for shown pages that lack one, takes the faceplate pixmap once and
 * composes each rectangle in a scratch buffer grown by one pixel, of which only the rectangle
 * reaches the target. A page cache holds a page group's frame region cut from that page's image;
 * it is Stale until built, and a Provisional one is reset once the thread's AssetCache generation
 * differs from the one it was built under.
 */
#include "tessiline-core/src/compositor.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "tessiline-base/src/rule_error.hpp"
#include "tessiline-core/src/assets.hpp"
#include "tessiline-text/src/convert.hpp"
#include "tessiline-text/src/utf8.hpp"

namespace tessiline::core {

using base::RuleError;

namespace {

// Each glyph string has five three-cell rows separated by spaces, so row r starts at index r * 4.
struct Glyph3x5 {
    char c;
    const char* rows;  // five rows of three cells, '#' set
};

constexpr Glyph3x5 PIXEL_FONT[] = {
    {'+', "... .#. ### .#. ..."}, {'-', "... ... ### ... ..."}, {'.', "... ... ... ... .#."},
    {'/', "..# ..# .#. #.. #.."}, {'0', "### #.# #.# #.# ###"}, {'1', ".#. ##. .#. .#. ###"},
    {'2', "### ..# ### #.. ###"}, {'3', "### ..# .## ..# ###"}, {'4', "#.# #.# ### ..# ..#"},
    {'5', "### #.. ### ..# ###"}, {'6', "### #.. ### #.# ###"}, {'7', "### ..# .#. .#. .#."},
    {'8', "### #.# ### #.# ###"}, {'9', "### #.# ### ..# ###"}, {':', "... .#. ... .#. ..."},
    {'a', ".#. #.# ### #.# #.#"}, {'b', "##. #.# ##. #.# ##."}, {'c', ".## #.. #.. #.. .##"},
    {'d', "##. #.# #.# #.# ##."}, {'e', "### #.. ##. #.. ###"}, {'f', "### #.. ##. #.. #.."},
    {'g', ".## #.. #.# #.# .##"}, {'h', "#.# #.# ### #.# #.#"}, {'i', "### .#. .#. .#. ###"},
    {'j', "..# ..# ..# #.# .#."}, {'k', "#.# #.# ##. #.# #.#"}, {'l', "#.. #.. #.. #.. ###"},
    {'m', "#.# ### ### #.# #.#"}, {'n', "##. #.# #.# #.# #.#"}, {'o', ".#. #.# #.# #.# .#."},
    {'p', "##. #.# ##. #.. #.."}, {'q', ".#. #.# #.# ##. .##"}, {'r', "##. #.# ##. #.# #.#"},
    {'s', ".## #.. .#. ..# ##."}, {'t', "### .#. .#. .#. .#."}, {'u', "#.# #.# #.# #.# ###"},
    {'v', "#.# #.# #.# #.# .#."}, {'w', "#.# #.# ### ### #.#"}, {'x', "#.# #.# .#. #.# #.#"},
    {'y', "#.# #.# .#. .#. .#."}, {'z', "### ..# .#. #.. ###"},
};

// Upper-case ASCII folds to lower case first, so 'A' finds the 'a' glyph; anything outside
// '+'..'z', or without an entry, gives nullptr.
const char* pixel_glyph(char32_t c) {
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if (c < U'+' || c > U'z') return nullptr;
    for (const Glyph3x5& g : PIXEL_FONT)
        if (static_cast<char32_t>(g.c) == c) return g.rows;
    return nullptr;
}

// Counts one per next_code_point call, as draw_pixel_text advances one glyph position per code
// point, so the badge width also counts characters that have no glyph.
size_t code_point_count(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++n) (void)text::next_code_point(text, i);
    return n;
}

// Works in 64 bits so that x + w cannot overflow int32. Example: {-5, 10, 20, 4} on a 100 x 100
// frame gives {0, 10, 15, 4}; a rectangle wholly off the frame gives the empty {}.
DeviceRect clip_to(const DeviceRect& r, FrameSize f) {
    const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t{r.x} + r.w, f.width);
    const int64_t y1 = std::min<int64_t>(int64_t{r.y} + r.h, f.height);
    if (x0 >= x1 || y0 >= y1) return {};
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
            static_cast<int32_t>(y1 - y0)};
}

bool is_empty(const DeviceRect& r) { return r.w <= 0 || r.h <= 0; }

// Half-open overlap in 64 bits; rectangles that only touch at an edge give the empty {}.
DeviceRect intersection(const DeviceRect& a, const DeviceRect& b) {
    const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int64_t x1 = std::min(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
    const int64_t y1 = std::min(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
    if (x0 >= x1 || y0 >= y1) return {};
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
            static_cast<int32_t>(y1 - y0)};
}

// An empty operand is ignored, so an empty {} can seed an accumulated box, as merge_under_overlays
// does; the size saturates at the int32 range.
DeviceRect bounding_box(const DeviceRect& a, const DeviceRect& b) {
    if (is_empty(a)) return b;
    if (is_empty(b)) return a;
    const int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int64_t x1 = std::max(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
    const int64_t y1 = std::max(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0),
            text::saturate<int32_t>(double(x1 - x0)), text::saturate<int32_t>(double(y1 - y0))};
}

// A pixmap over part of a reusable buffer (grown, never shrunk).
Pixmap buffer_pixmap(std::vector<uint32_t>& buffer, int32_t w, int32_t h) {
    // The buffer only grows. The pixmap points into its storage, so the buffer must not be resized
    // while that pixmap is in use.
    const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (buffer.size() < need) buffer.resize(need);
    return Pixmap::adopt(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(buffer.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4));
}

// Copies the part of src (placed with its top-left at src_origin in frame pixels) that lies in
// dst (placed at dst_origin), never reading or writing outside either.
void copy_pixels(const Pixmap& src, int32_t sx0, int32_t sy0, const Pixmap& dst, int32_t dx0,
                 int32_t dy0) {
    const DeviceRect in_src{sx0, sy0, src.width(), src.height()};
    const DeviceRect in_dst{dx0, dy0, dst.width(), dst.height()};
    // Example: src at (0, 0) of 100 x 100 and dst at (40, 30) of 20 x 20 overlap in {40, 30, 20,
    // 20}, so frame row 30 copies src row 30 from x 40 into dst row 0 from x 0.
    const DeviceRect both = intersection(in_src, in_dst);
    if (is_empty(both)) return;
    // Both pixmaps are flushed before their rows are touched directly, and the written part is
    // marked dirty afterwards.
    src.flush();
    dst.flush();
    for (int32_t y = both.y; y < both.y + both.h; ++y)
        std::memcpy(dst.row(y - dy0) + (both.x - dx0), src.row(y - sy0) + (both.x - sx0),
                    static_cast<size_t>(both.w) * 4);
    dst.mark_dirty(both.x - dx0, both.y - dy0, both.w, both.h);
}

// Destroys the cairo context on scope exit, also when a widget's draw throws.
class CanvasScope {
public:
    explicit CanvasScope(const Pixmap& p) : cr_(cairo_create(p.surface())) {}
    ~CanvasScope() { cairo_destroy(cr_); }
    CanvasScope(const CanvasScope&) = delete;
    CanvasScope& operator=(const CanvasScope&) = delete;
    cairo_t* get() const { return cr_; }

private:
    cairo_t* cr_;
};

}  // namespace

bool overlaps(const DeviceRect& a, const DeviceRect& b) { return !is_empty(intersection(a, b)); }

// inner counts as contained only when its overlap with outer is itself and not empty, so an empty
// inner is never contained.
bool contains(const DeviceRect& outer, const DeviceRect& inner) {
    const DeviceRect i = intersection(outer, inner);
    return !is_empty(i) && i == inner;
}

Compositor::Compositor(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets)
    : layout_(layout), widgets_(std::move(widgets)) {
    // Widgets pair with controls by index: widgets_[i] draws layout_.controls[i].
    if (widgets_.size() != layout_.controls.size())
        throw RuleError("one widget per control is required");
    shown_pages_.assign(layout_.page_groups.size(), 0);
    // Each group shows page 0 first, and each page gets a cache that starts Stale.
    for (const PageGroup& g : layout_.page_groups) page_caches_.emplace_back(g.pages.size());
    // compute_geometry must run first, since damage_all sizes its rectangle from frame_.
    compute_geometry();
    damage_all();
}

void Compositor::compute_geometry() {
    // Each side is at least one pixel.
    const auto frame_side = [&](float logical) {
        return std::max<uint32_t>(1, text::round_u32(logical * scale_));
    };
    frame_ = {frame_side(layout_.width), frame_side(layout_.height)};
    group_rects_.clear();
    for (const PageGroup& g : layout_.page_groups) {
        // Group rectangles round outward: x 10.3 with width 20 at scale 1.5 gives floor(15.45) =
        // 15 and ceil(45.45) = 46, so 31 pixels wide. The max with 0 keeps a negative extent from
        // making x1 < x0.
        const int64_t x0 = text::floor_i32(std::floor(g.rect.x * scale_));
        const int64_t y0 = text::floor_i32(std::floor(g.rect.y * scale_));
        const int64_t x1 =
            x0 +
            std::max<int64_t>(0, text::ceil_i32(std::ceil((g.rect.x + g.rect.w) * scale_)) - x0);
        const int64_t y1 =
            y0 +
            std::max<int64_t>(0, text::ceil_i32(std::ceil((g.rect.y + g.rect.h) * scale_)) - y0);
        const int64_t cx0 = std::max<int64_t>(x0, 0), cy0 = std::max<int64_t>(y0, 0);
        const int64_t cx1 = std::min<int64_t>(x1, frame_.width),
                      cy1 = std::min<int64_t>(y1, frame_.height);
        // A group wholly off the frame gets nullopt, and compose skips its page.
        if (cx0 < cx1 && cy0 < cy1)
            group_rects_.push_back(DeviceRect{static_cast<int32_t>(cx0), static_cast<int32_t>(cy0),
                                              static_cast<int32_t>(cx1 - cx0),
                                              static_cast<int32_t>(cy1 - cy0)});
        else
            group_rects_.push_back(std::nullopt);
    }
}

void Compositor::damage_all() {
    // Replaces the whole list with one frame-sized rectangle, clamped to the int32 range.
    damage_.assign(
        1, DeviceRect{0, 0, static_cast<int32_t>(std::min<uint32_t>(frame_.width, INT32_MAX)),
                      static_cast<int32_t>(std::min<uint32_t>(frame_.height, INT32_MAX))});
}

void Compositor::add_damage(const DeviceRect& rect) {
    const DeviceRect r = clip_to(rect, frame_);
    if (is_empty(r)) return;
    // A rectangle that a listed one contains adds nothing; a new one first removes the listed
    // rectangles it contains.
    for (const DeviceRect& d : damage_)
        if (contains(d, r)) return;
    std::erase_if(damage_, [&](const DeviceRect& d) { return contains(r, d); });
    damage_.push_back(r);
}

void Compositor::damage_logical(const Rect& rect) { add_damage(to_device_rect(rect, scale_)); }

// An overlay covers r only if r lies inside its opaque rectangle inset by one device pixel on each
// side: opaque {10, 10, 20, 20} counts as {11, 11, 18, 18}. An opaque rectangle two pixels wide or
// less never covers. The top overlay is checked with the stacked ones.
bool Compositor::opaque_cover(const DeviceRect& r) const {
    const auto covers = [&](const OverlayPtr& layer) {
        if (!layer) return false;
        const std::optional<Rect> opaque = layer->opaque_rect();
        if (!opaque) return false;
        const DeviceRect d = to_device_rect(*opaque, scale_);
        if (d.w <= 2 || d.h <= 2) return false;
        return contains(DeviceRect{d.x + 1, d.y + 1, d.w - 2, d.h - 2}, r);
    };
    for (const OverlayPtr& layer : overlays_)
        if (covers(layer)) return true;
    return covers(top_overlay_);
}

void Compositor::damage_control(ControlId id) {
    const ControlSpec* c = layout_.find_control(id);
    // An unknown id is ignored. A control under an opaque overlay adds no damage, since that
    // overlay is painted over it.
    if (c == nullptr) return;
    const DeviceRect r = to_device_rect(c->rect, scale_);
    if (!opaque_cover(r)) add_damage(r);
}

bool Compositor::is_control_damaged(ControlId id) const {
    const ControlSpec* c = layout_.find_control(id);
    // A control on a page that is not shown reports no damage.
    if (c == nullptr || !is_visible(*c, shown_pages_)) return false;
    const DeviceRect r = to_device_rect(c->rect, scale_);
    return std::any_of(damage_.begin(), damage_.end(),
                       [&](const DeviceRect& d) { return overlaps(d, r); });
}

void Compositor::push_overlay(OverlayPtr layer) {
    if (!layer) return;
    damage_logical(layer->bounds());
    overlays_.push_back(std::move(layer));
}

void Compositor::pop_overlay() {
    if (overlays_.empty()) return;
    OverlayPtr top = std::move(overlays_.back());
    overlays_.pop_back();
    // The damage is added after removal, so the area repaints without the popped overlay.
    damage_logical(top->bounds());
}

void Compositor::set_overlays(std::vector<OverlayPtr> layers) {
    // Both the old and the new overlays' bounds are damaged, so removed ones are painted out and
    // new ones painted in.
    for (const OverlayPtr& l : overlays_)
        if (l) damage_logical(l->bounds());
    for (const OverlayPtr& l : layers)
        if (l) damage_logical(l->bounds());
    overlays_ = std::move(layers);
}

void Compositor::set_top_overlay(OverlayPtr layer) {
    if (top_overlay_) damage_logical(top_overlay_->bounds());
    if (layer) damage_logical(layer->bounds());
    top_overlay_ = std::move(layer);
}

Rect Compositor::badge_box(std::string_view text) const {
    const size_t n = code_point_count(text);
    // Each glyph takes 4 cells of 1.5 pt, minus the gap after the last, plus 3 pt on each side:
    // "12" gives 6 + 7 * 1.5 = 16.5 pt. The text starts at x 7, which is 3 pt inside the box at x
    // 4.
    const float bw = n > 0 ? 6.0f + (4.0f * static_cast<float>(n) - 1.0f) * 1.5f : 6.0f;
    return {4.0f, layout_.height - 17.5f, bw, 13.5f};
}

void Compositor::set_badge(std::optional<std::string> text) {
    // An unchanged badge adds no damage; otherwise both the old and the new box are damaged, since
    // their widths can differ.
    if (!badge_ && !text) return;
    if (badge_ && text && *badge_ == *text) return;
    if (badge_) damage_logical(badge_box(*badge_));
    badge_ = std::move(text);
    if (badge_) damage_logical(badge_box(*badge_));
}

void Compositor::set_scale(float scale) {
    check_device_scale(scale);
    scale_ = scale;
    // Every page cache is dropped because its pixels depend on the scale; compute_geometry must
    // run before damage_all, for the new frame size.
    for (auto& group : page_caches_)
        for (PageCache& cache : group) cache = PageCache{};
    compute_geometry();
    damage_all();
}

void Compositor::set_page(uint16_t group, uint16_t page) {
    if (group >= layout_.page_groups.size())
        throw RuleError("no page group " + std::to_string(group) + " in the layout");
    const PageGroup& g = layout_.page_groups[group];
    if (page >= g.pages.size())
        throw RuleError("page group " + g.name + " has no page " + std::to_string(page));
    // Showing the same page again adds no damage. A new page's cache may still be Stale; render
    // builds it before composing.
    if (shown_pages_[group] == page) return;
    shown_pages_[group] = page;
    damage_logical(g.rect);
}

void Compositor::merge_under_overlays() {
    std::vector<const OverlayLayer*> layers;
    for (const OverlayPtr& l : overlays_)
        if (l) layers.push_back(l.get());
    if (top_overlay_) layers.push_back(top_overlay_.get());
    // Stops early when nothing is layered or when fewer than two rectangles are listed.
    if (layers.empty()) return;
    bool merged = true;
    // For each overlay, two or more rectangles touching its bounds are replaced by their bounding
    // box through add_damage, so the overlay is painted into fewer rectangles. Each merge shortens
    // the list by at least one, so the loop ends once a pass merges nothing.
    while (merged && damage_.size() >= 2) {
        merged = false;
        for (const OverlayLayer* layer : layers) {
            if (damage_.size() < 2) break;
            const DeviceRect b = to_device_rect(layer->bounds(), scale_);
            DeviceRect box{};
            size_t count = 0;
            for (const DeviceRect& d : damage_)
                if (overlaps(d, b)) {
                    box = bounding_box(box, d);
                    ++count;
                }
            if (count < 2) continue;
            std::erase_if(damage_, [&](const DeviceRect& d) { return overlaps(d, b); });
            add_damage(box);
            merged = true;
        }
    }
}

void Compositor::prepare_damage() {
    const uint64_t generation = AssetCache::thread_default().generation();
    for (size_t g = 0; g < page_caches_.size(); ++g)
        for (size_t p = 0; p < page_caches_[g].size(); ++p) {
            PageCache& cache = page_caches_[g][p];
            // A Provisional cache built under an older asset generation is reset to Stale. Only a
            // shown page damages its group, so render rebuilds it; a hidden page is rebuilt once
            // set_page shows it.
            if (cache.state != PageCache::State::Provisional || cache.generation == generation)
                continue;
            cache = PageCache{};
            if (p == shown_pages_[g] && group_rects_[g]) damage_.push_back(*group_rects_[g]);
        }
    merge_under_overlays();
}

void Compositor::build_page_cache(size_t g) {
    const PageGroup& group = layout_.page_groups[g];
    // prepare is called for every page image of the group at this scale, not only for the shown
    // page.
    for (const ImageSpec* spec : group.pages) ScaledImage(spec).prepare(scale_);
    if (!group_rects_[g])
        throw RuleError("page group " + group.name + " has no region on the frame");
    const DeviceRect r = *group_rects_[g];
    const uint16_t page = shown_pages_[g];
    ScaledImage image(group.pages[page]);
    const Pixmap full = image.pixmap(scale_);
    PageCache& cache = page_caches_[g][page];
    cache.pixmap = Pixmap(r.w, r.h);
    // The page image is placed at the frame origin, so this cuts out exactly the group's region of
    // it.
    copy_pixels(full, 0, 0, cache.pixmap, r.x, r.y);
    const bool provisional = image.is_provisional(scale_);
    cache.state = provisional ? PageCache::State::Provisional : PageCache::State::Ready;
    // The generation stamp is what prepare_damage compares against to find stale provisional
    // caches.
    cache.generation = AssetCache::thread_default().generation();
}

std::vector<DeviceRect> Compositor::render(const Pixmap& target, FaceplateSource& faceplate,
                                           std::span<const ControlState> states) {
    if (!target || static_cast<uint32_t>(target.width()) != frame_.width ||
        static_cast<uint32_t>(target.height()) != frame_.height)
        throw RuleError("render target must match Compositor::frame_size()");
    if (states.size() != layout_.controls.size()) throw RuleError("one state per control");
    last_damage_.clear();
    prepare_damage();
    // With no damage, nothing is drawn and the faceplate is not asked for a pixmap.
    if (damage_.empty()) return {};
    for (size_t g = 0; g < page_caches_.size(); ++g) {
        const uint16_t page = shown_pages_[g];
        // Only shown pages with Stale caches are built, and each before any rectangle is composed.
        if (page < page_caches_[g].size() && page_caches_[g][page].state == PageCache::State::Stale)
            build_page_cache(g);
    }
    const Pixmap face = faceplate.pixmap(scale_);
    // damage_ is emptied here, so the returned list is exactly the rectangles written by this
    // render.
    last_damage_ = std::exchange(damage_, {});
    for (const DeviceRect& rect : last_damage_) compose(rect, target, face, states);
    return last_damage_;
}

void Compositor::compose(const DeviceRect& rect, const Pixmap& target, const Pixmap& face,
                         std::span<const ControlState> states) {
    // Growing the region by a pixel gives drawing one pixel of surrounding content; step 6 copies
    // only rect. Damage is clipped on entry, so its region is never empty.
    const DeviceRect region = clip_to({rect.x - 1, rect.y - 1, rect.w + 2, rect.h + 2}, frame_);
    if (is_empty(region)) throw RuleError("damage is on the frame");
    const Pixmap scratch = buffer_pixmap(scratch_, region.w, region.h);
    // The scratch buffer is reused, so it is cleared to transparent each time, over the region.w *
    // region.h pixels that buffer_pixmap sized it for.
    std::memset(scratch_.data(), 0, static_cast<size_t>(region.w) * region.h * 4);
    scratch.mark_dirty();

    // 1. faceplate, 2. shown pages.
    copy_pixels(face, 0, 0, scratch, region.x, region.y);
    for (size_t g = 0; g < page_caches_.size(); ++g) {
        const uint16_t page = shown_pages_[g];
        if (!group_rects_[g] || page >= page_caches_[g].size()) continue;
        const PageCache& cache = page_caches_[g][page];
        if (cache.state == PageCache::State::Stale) continue;
        copy_pixels(cache.pixmap, group_rects_[g]->x, group_rects_[g]->y, scratch, region.x,
                    region.y);
    }

    // Widgets and overlays draw in logical points; the scale and the shift by the region's origin
    // place them in scratch pixels.
    const Transform transform{scale_, static_cast<float>(-region.x), static_cast<float>(-region.y)};
    {
        CanvasScope canvas(scratch);
        cairo_t* cr = canvas.get();
        // 3. controls, faded when disabled and not drawing their own disabled look.
        for (size_t i = 0; i < layout_.controls.size(); ++i) {
            const ControlSpec& c = layout_.controls[i];
            if (!is_visible(c, shown_pages_)) continue;
            const DeviceRect part = intersection(to_device_rect(c.rect, scale_), region);
            if (is_empty(part)) continue;
            if (c.id >= states.size()) throw RuleError("one state per control");
            const ControlState& state = states[c.id];
            Widget& widget = *widgets_[i];
            const bool fade = state.disabled && !widget.draws_disabled();
            const int32_t px = part.x - region.x, py = part.y - region.y;
            // The pixels under the control are saved before it draws so they can be blended back
            // afterwards; fade_scratch_ only grows.
            if (fade) {
                cairo_surface_flush(scratch.surface());
                fade_scratch_.resize(
                    std::max(fade_scratch_.size(), static_cast<size_t>(part.w) * part.h));
                for (int32_t y = 0; y < part.h; ++y)
                    std::memcpy(&fade_scratch_[static_cast<size_t>(y) * part.w],
                                scratch.row(py + y) + px, static_cast<size_t>(part.w) * 4);
            }
            // save and restore keep a widget's cairo state changes out of the next widget's
            // drawing.
            cairo_save(cr);
            widget.draw(cr, c.rect, transform, state);
            cairo_restore(cr);
            if (fade) {
                cairo_surface_flush(scratch.surface());
                for (int32_t y = 0; y < part.h; ++y) {
                    uint32_t* row = scratch.row(py + y) + px;
                    const uint32_t* before = &fade_scratch_[static_cast<size_t>(y) * part.w];
                    for (int32_t x = 0; x < part.w; ++x) {
                        uint32_t out = 0;
                        for (int shift = 0; shift < 32; shift += 8) {
                            const uint32_t d = (row[x] >> shift) & 0xFF,
                                           b = (before[x] >> shift) & 0xFF;
                            // Each byte channel mixes 102/256 of the drawn value with 154/256 of
                            // the previous one, rounded. Drawn 255 over 0 gives (26010 + 128) /
                            // 256 = 102. The weights sum to 256, so a pixel the widget left
                            // unchanged stays exactly as it was.
                            out |= ((d * 102 + b * 154 + 128) / 256) << shift;
                        }
                        row[x] = out;
                    }
                }
                scratch.mark_dirty(px, py, part.w, part.h);
            }
        }
        // 4. badge.
        if (badge_) {
            const Rect box = badge_box(*badge_);
            // A translucent black box, then the text in the pixel font with 1.5 pt cells, drawn
            // only when the box touches this region.
            if (overlaps(to_device_rect(box, scale_), region)) {
                cairo_save(cr);
                apply_transform(cr, transform);
                cairo_rectangle(cr, box.x, box.y, box.w, box.h);
                set_colour(cr, {0, 0, 0, 200});
                cairo_fill(cr);
                cairo_restore(cr);
                draw_pixel_text(cr, *badge_, 7.0f, layout_.height - 14.5f, 1.5f,
                                {230, 230, 230, 255}, transform);
            }
        }
        // 5. overlays.
        const auto paint = [&](const OverlayPtr& layer) {
            if (!layer || !overlaps(to_device_rect(layer->bounds(), scale_), region)) return;
            cairo_save(cr);
            layer->paint(cr, transform);
            cairo_restore(cr);
        };
        // Stacked overlays paint in push order; the top overlay paints last, above them all.
        for (const OverlayPtr& layer : overlays_) paint(layer);
        paint(top_overlay_);
    }
    // 6. only the rectangle itself reaches the target.
    scratch.flush();
    target.flush();
    // Only rect itself is copied from the scratch buffer, so its one-pixel margin never reaches
    // the target.
    for (int32_t y = rect.y; y < rect.y + rect.h; ++y)
        std::memcpy(target.row(y) + rect.x, scratch.row(y - region.y) + (rect.x - region.x),
                    static_cast<size_t>(rect.w) * 4);
    target.mark_dirty(rect.x, rect.y, rect.w, rect.h);
}

std::vector<DeviceRect> render_frame(const Theme& theme, Compositor& compositor,
                                     const Pixmap& target, FaceplateSource& faceplate,
                                     std::span<const ControlState> states) {
    // ThemeScope restores the previous palette when it leaves scope, also on a thrown RuleError.
    ThemeScope scope(theme);
    return compositor.render(target, faceplate, states);
}

void draw_pixel_text(cairo_t* cr, std::string_view text, float x, float y, float c, Rgba8 colour,
                     const Transform& transform) {
    cairo_save(cr);
    apply_transform(cr, transform);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_new_path(cr);
    size_t k = 0;
    // k counts every code point, so a character without a glyph still leaves a four-cell gap. Cell
    // (r, j) of glyph k sits at x + (4k + j) * c: with k 1, j 2 and c 1.5 that is x + 9.
    for (size_t i = 0; i < text.size(); ++k) {
        const char* rows = pixel_glyph(text::next_code_point(text, i));
        if (rows == nullptr) continue;
        for (int r = 0; r < 5; ++r)
            for (int j = 0; j < 3; ++j)
                if (rows[r * 4 + j] == '#')
                    cairo_rectangle(cr,
                                    x + (4.0f * static_cast<float>(k) + static_cast<float>(j)) * c,
                                    y + static_cast<float>(r) * c, c, c);
    }
    // The cells form one path, filled once in the colour.
    set_colour(cr, colour);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace tessiline::core
