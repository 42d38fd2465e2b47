/*
 * Reads the command line left to right and returns what to print and which status to end with, or
 * that the program goes on. The kiosk flag starts from the configuration and --kiosk can only turn
 * it on. The first information option ends the scan, and so does any unknown argument.
 * --write-icon writes its file here rather than through the outcome.
 */
#include "shell/app/options.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/private_files.hpp"
#include "platform/system_message.hpp"
#include "platform/unique_fd.hpp"

namespace quill::shell {

const std::string_view options_text =
    "options:\n"
    "  --kiosk              kiosk mode: fullscreen, status bar, on screen keyboard\n"
    "  --meta               print what the package gets called and described as\n"
    "  --write-icon FILE    write the baked in icon png to FILE (fails if there is none)\n"
    "  --print-config       print the baked in config\n"
    "  --version\n"
    "  --help";

std::string version_line(const config::App& app) {
    // Gives "name version (quillbox framework)\n", and without a configured version just "name
    // (quillbox framework)\n".
    if (app.version) return app.name + " " + *app.version + " (quillbox " + std::string(framework_version) + ")\n";
    return app.name + " (quillbox " + std::string(framework_version) + ")\n";
}

namespace {

// Writes the whole icon, replacing an existing file; the error text is the system's.
std::string write_icon(const std::string& path, std::span<const unsigned char> bytes) {
    // O_TRUNC replaces an existing file's contents; a new file gets mode 0644.
    platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) return platform::system_message(errno);
    auto written = platform::write_all(file.get(), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // A failed close may be the first word of a failed write.
    if (::close(file.release()) != 0 && written) return platform::system_message(errno);
    // An empty string means success. A close error is reported only after a successful write, so a
    // write error takes precedence.
    return written ? std::string() : written.error();
}

}  // namespace

OptionsOutcome handle_options(const std::vector<std::string>& args, const config::Config& config,
                              const BakedTexts& baked) {
    OptionsOutcome o;
    o.kiosk = config.kiosk.enabled;
    // Marks the outcome as ending the program and returns a copy of it.
    auto finish = [&](int status) {
        o.proceed = false;
        o.status = status;
        return o;
    };
    // Scanning stops at the first information or unknown argument, so "--help --bogus" prints only
    // the help, while a --kiosk before it has no effect on the result.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            o.out = config.app.name + "\n\n" + std::string(options_text) + "\n";
            return finish(0);
        }
        if (a == "--meta") {
            o.out = std::string(baked.meta);
            return finish(0);
        }
        if (a == "--print-config") {
            o.out = std::string(baked.config);
            return finish(0);
        }
        if (a == "--version") {
            o.out = version_line(config.app);
            return finish(0);
        }
        if (a == "--write-icon") {
            // A missing FILE argument and an empty baked icon both end with status 1 before
            // anything is opened.
            if (i + 1 >= args.size() || baked.icon.empty()) {
                o.err = "no icon baked in (or no FILE given)\n";
                return finish(1);
            }
            const std::string& file = args[i + 1];
            if (std::string error = write_icon(file, baked.icon); !error.empty()) {
                o.err = file + ": " + error + "\n";
                return finish(1);
            }
            return finish(0);
        }
        if (a == "--kiosk") {
            o.kiosk = true;
            continue;
        }
        // Status 2 marks a usage error, and the options text follows the message.
        o.err = "unknown option " + a + "\n\n" + std::string(options_text) + "\n";
        return finish(2);
    }
    // No arguments, or only --kiosk, lets the program go on.
    return o;
}

}  // namespace quill::shell
