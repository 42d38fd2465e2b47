#pragma once
// A test aid, off unless the environment variable QUILL_TEST_FRAME_LOG names a file: for each
// frame put on screen, one line is appended with the toolkit windows it shows, back to front.
// The window tests read from it which frames were shown and what was in them.

namespace quill::shell {

// After a frame was put on the screen; the toolkit's context is still current.
void log_shown_frame_for_tests();

}  // namespace quill::shell
