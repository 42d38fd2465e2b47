#include "shell/run.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "config/baked.hpp"
#include "config/config.hpp"
#include "config/exit_status.hpp"
#include "platform/runtime.hpp"
#include "shell/app/local_program.hpp"
#include "shell/app/options.hpp"
#include "shell/ui/shell_app.hpp"
#include "shell/host/display_scale.hpp"
#include "shell/host/window.hpp"
#include "shell/store/user_folder.hpp"
#include "shell/store/window_size.hpp"

namespace quill::shell {

namespace {

void write_all(std::FILE* stream, const std::string& text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// A process started from a terminal keeps that terminal as its console; there is nothing to
// attach to.
void attach_parent_console() {}

// The whole start-up. The status is what the process exits with.
int run(int argc, char** argv) {
    config::Config config = config::load_baked_config();

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    OptionsOutcome options =
        handle_options(args, config, {config::baked_config(), config::baked_meta(), config::baked_icon()});
    write_all(stdout, options.out);
    write_all(stderr, options.err);
    if (!options.proceed) return options.status;
    const bool kiosk = options.kiosk;
    // The program first, so that it starts while the window does; it is handed to the app
    // when the window is up, or ended with this function if the window cannot be opened.
    std::optional<StartedProgram> program = start_local_program(config);
    // The display's pixels per point, before the faces, which are rasterised for it.
    const float scale = read_display_scale();
    // The faces of the first frame are built while the window and its renderer start.
    FirstFonts first_fonts(config.terminal.font_size, kiosk, scale);

    NativeOptions native;
    native.title = config.app.name;
    native.app_id = config.app.id;
    // The saved size only from a per-user folder that may be used; the app reports one refused.
    std::vector<RefusedFolder> refused;
    InnerSize size = first_inner_size(config, kiosk, user_folder(config.app.id, refused));
    native.width = size.width;
    native.height = size.height;
    auto icon = config::baked_icon();
    native.icon = decode_icon(icon.data(), icon.size());
    native.fullscreen = kiosk && config.kiosk.fullscreen;
    native.scale = scale;
    native.font_atlas = [&first_fonts] { return first_fonts.atlas(); };

    auto runtime = platform::Runtime::start(2);
    if (!runtime) {
        write_all(stderr, "cant start the async runtime: " + runtime.error() + "\n");
        return config::cannot_start_status;
    }

    std::string name = config.app.name;
    auto result = run_native(name, native, [&](WindowContext& window) -> std::unique_ptr<WindowApp> {
        return ShellApp::create(window, **runtime, std::move(config), kiosk, Fonts::adopt_first(first_fonts, window.textures()),
                                std::move(program));
    });
    (*runtime)->shutdown();

    if (!result) {
        write_all(stderr, "Error: " + result.error() + "\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main_entry(int argc, char** argv) {
    attach_parent_console();
    return run(argc, argv);
}

}  // namespace quill::shell
