#pragma once
// Composes the editor's frame by damage: a list of device rectangles to repaint, each repainted
// bottom up (faceplate, shown page images, visible controls, badge, overlays) in a scratch
// region one pixel larger, of which only the rectangle itself reaches the target. GUI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessiline-core/src/layout.hpp"
#include "tessiline-core/src/raster.hpp"
#include "tessiline-core/src/widget.hpp"

namespace tessiline::core {

// The compositor's view of a modal overlay.
class OverlayLayer {
public:
    virtual ~OverlayLayer() = default;
    virtual Rect bounds() const = 0;
    virtual void paint(cairo_t* canvas, const Transform& transform) = 0;
    // A rectangle the overlay covers completely, if any.
    virtual std::optional<Rect> opaque_rect() const = 0;
};
using OverlayPtr = std::shared_ptr<OverlayLayer>;

// Rectangle algebra of the damage list.
bool overlaps(const DeviceRect& a, const DeviceRect& b);          // with positive area
bool contains(const DeviceRect& outer, const DeviceRect& inner);  // non-empty intersection == inner

struct FrameSize {
    uint32_t width = 0, height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

class Compositor {
public:
    // One widget per control (RuleError "one widget per control is required").
    Compositor(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets);

    FrameSize frame_size() const { return frame_; }
    float scale() const { return scale_; }
    const std::vector<DeviceRect>& damage() const { return damage_; }
    bool has_damage() const { return !damage_.empty(); }
    const std::vector<DeviceRect>& last_damage() const { return last_damage_; }
    const std::vector<uint16_t>& shown_pages() const { return shown_pages_; }
    const std::optional<std::string>& badge() const { return badge_; }

    void damage_all();
    // Clipped to the frame; dropped when a listed rectangle contains it; replaces those it
    // contains.
    void add_damage(const DeviceRect& rect);
    // Unless an opaque overlay covers the control.
    void damage_control(ControlId id);
    bool is_control_damaged(ControlId id) const;

    void push_overlay(OverlayPtr layer);
    void pop_overlay();
    void set_overlays(std::vector<OverlayPtr> layers);
    void set_top_overlay(OverlayPtr layer);  // null: none
    void set_badge(std::optional<std::string> text);
    // RuleError for a scale that is not finite and positive.
    void set_scale(float scale);
    void set_page(uint16_t group, uint16_t page);

    // Stale provisional page caches, and merging of damage under overlays.
    void prepare_damage();
    // Renders the damage into the target (which must be frame-sized, with one state per
    // control) and returns the rectangles written.
    std::vector<DeviceRect> render(const Pixmap& target, FaceplateSource& faceplate,
                                   std::span<const ControlState> states);

    // The badge box in logical points for a text.
    Rect badge_box(std::string_view text) const;

private:
    struct PageCache {
        enum class State : uint8_t { Stale, Ready, Provisional };
        State state = State::Stale;
        uint64_t generation = 0;
        Pixmap pixmap;
    };

    void compute_geometry();
    void damage_logical(const Rect& rect);
    bool opaque_cover(const DeviceRect& rect) const;
    void merge_under_overlays();
    void build_page_cache(size_t group);
    void compose(const DeviceRect& rect, const Pixmap& target, const Pixmap& face,
                 std::span<const ControlState> states);

    const Layout& layout_;
    std::vector<std::unique_ptr<Widget>> widgets_;
    std::vector<DeviceRect> damage_, last_damage_;
    std::vector<uint32_t> scratch_, fade_scratch_;
    std::vector<OverlayPtr> overlays_;
    OverlayPtr top_overlay_;
    std::vector<uint16_t> shown_pages_;
    std::vector<std::optional<DeviceRect>> group_rects_;
    std::vector<std::vector<PageCache>> page_caches_;
    std::optional<std::string> badge_;
    FrameSize frame_;
    float scale_ = 1.0f;
};

// Renders with the theme as the thread's palette, restored afterwards (also on a RuleError).
std::vector<DeviceRect> render_frame(const Theme& theme, Compositor& compositor,
                                     const Pixmap& target, FaceplateSource& faceplate,
                                     std::span<const ControlState> states);

// The badge's built-in 3 x 5 pixel font: each character 4 cells wide, cells of side c, no
// anti-aliasing; upper-case ASCII folds to lower case; characters without a glyph are blank.
void draw_pixel_text(cairo_t* canvas, std::string_view text, float x, float y, float cell,
                     Rgba8 colour, const Transform& transform);

}  // namespace tessiline::core
