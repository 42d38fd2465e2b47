/*
 * Gives both members of WindowSizeStore empty bodies: observing and saving do nothing.
 */
#include "shell/window_size_store.hpp"

namespace quill::shell {

void WindowSizeStore::observe(const WindowInfo&, std::chrono::steady_clock::time_point, WindowContext&) {}
void WindowSizeStore::save() {}

}  // namespace quill::shell
