// Where a text cell puts its text inside its frame. Every list theme's text positions follow
// from these numbers, so they live here once.
#pragma once

namespace skylark::textcell {

// Text starts this far inside the frame's left and right edges.
inline constexpr double kInsetX = 2.0;
// The first line's top sits this far below the frame's top: lines are top-aligned.
inline constexpr double kInsetTop = 0.0;
// The raised and lowered styles draw a copy of the text this far below it, first.
inline constexpr double kEmbossOffset = 1.0;
inline constexpr float kRaisedAlpha = 0.5f;   // white copy
inline constexpr float kLoweredAlpha = 0.3f;  // black copy

}  // namespace skylark::textcell
