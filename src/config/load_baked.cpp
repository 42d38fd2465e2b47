// Kept in a file of its own: it is the only part of the library that needs the artefacts an
// application executable defines, so tests can link the rest without them.

#include <cstdio>
#include <cstdlib>

#include "config/baked.hpp"
#include "config/config.hpp"
#include "config/exit_status.hpp"

namespace quill::config {

Config load_baked_config() {
    auto config = load_config(baked_config());
    if (!config) {
        std::string out = "baked config broken, clean and rebuild: " + config.error().diagnostic() + "\n";
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
        std::exit(cannot_start_status);
    }
    return std::move(*config);
}

}  // namespace quill::config
