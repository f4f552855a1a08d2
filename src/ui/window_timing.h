// The main window's own pace: the live clip of a run and the timers of start-up and closing.
#pragma once

namespace cadrilumen::ui {

// Milliseconds between two frames of the live clip, and the frames extracted for it.
inline constexpr int CLIP_MS = 130;
inline constexpr int CLIP_FRAMES = 8;
// The start-up hooks: the guided tour and the update check, milliseconds after construction.
// These delays run on precise timers, which never fire early; a coarse one may by up to 5 %.
inline constexpr int TOUR_DELAY_MS = 600;
inline constexpr int UPDATE_DELAY_MS = 4000;
// Milliseconds between a confirmed close during a run (the batch cancelled) and the window
// going away.
inline constexpr int CLOSE_DELAY_MS = 400;

}  // namespace cadrilumen::ui
