#pragma once
// What the tests read of the module's entry beyond what a host sees.

namespace tessiline::clap {

// Whether the descriptor slot is filled. Any thread.
bool entry_has_descriptor();

}  // namespace tessiline::clap
