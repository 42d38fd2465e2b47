#include "shell/run.hpp"

namespace quill::shell {

int main_entry(int, char**) { return 0; }

}  // namespace quill::shell
