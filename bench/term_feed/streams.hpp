#pragma once
// The five generated output streams the feeding benchmark runs.

#include <string>
#include <vector>

namespace quill::bench {

struct Stream {
  std::string name;
  std::string bytes;
};

// 80 x 24 screens; each stream is a few MiB, made the same way on every run.
std::vector<Stream> make_streams();

}  // namespace quill::bench
