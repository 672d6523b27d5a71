#include "tessiline/src/overlay.hpp"

namespace tessiline {

OverlayReply OverlayReply::merge(OverlayReply a, OverlayReply b) {
    if (a.is_action()) return a;
    if (b.is_action()) return b;
    if (a.kind == Kind::None) return b;
    if (b.kind == Kind::None) return a;
    if (a.kind == Kind::Damage && b.kind == Kind::Damage) {
        a.damage.insert(a.damage.end(), b.damage.begin(), b.damage.end());
        return a;
    }
    return repaint();
}

}  // namespace tessiline
