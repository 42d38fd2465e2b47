#pragma once
// Start-up: the command line, the first window size, the runtime and the window loop.

namespace quill::shell {

// Everything `main` does: attach to the parent console, then `run`; returns the exit status.
int main_entry(int argc, char** argv);

}  // namespace quill::shell
