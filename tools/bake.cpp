// quill_bake CONFIG ICON OUT
// quill_bake --desktop CONFIG CATEGORY,CATEGORY,... OUT
// quill_bake --metainfo CONFIG OUT
//
// The first form writes OUT, a C++ source that defines the three artefacts an application
// carries inside its executable: the configuration text byte for byte, the package description
// (twelve KEY=value lines derived from the configuration and the icon's size) and the icon's
// bytes. The others write the application's desktop entry and its AppStream metainfo, from the
// same configuration, so that its id, name and description have one home.
//
// A configuration that is not valid TOML still bakes: its description then has empty values, and
// the program itself reports the fault when it starts.

#include <toml++/toml.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Width and height from the PNG header (IHDR is always the first chunk).
std::string icon_size(const std::string& png) {
    static constexpr unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 24 || png.compare(0, 8, reinterpret_cast<const char*>(sig), 8) != 0 ||
        png.compare(12, 4, "IHDR") != 0) {
        return "0x0";
    }
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    return std::to_string(be32(16)) + "x" + std::to_string(be32(20));
}

// A value must stay on its own line, or the description would no longer be twelve lines.
std::string one_line(std::string_view v) {
    std::string out(v);
    for (char& c : out) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

// The configuration's string values, one line each; a key that is missing, or a configuration
// that is not valid TOML, gives the fallback (the program refuses such a configuration when it
// starts).
struct Values {
    toml::table root;

    explicit Values(const std::string& config) {
        try {
            root = toml::parse(config);
        } catch (const toml::parse_error&) {
        }
    }
    std::string operator()(std::string_view section, std::string_view key, std::string_view fallback = {}) const {
        if (auto v = root[section][key].value<std::string>()) return one_line(*v);
        return std::string(fallback);
    }
};

std::string meta_text(const std::string& config, const std::string& png) {
    const Values text(config);
    const toml::table& root = text.root;
    std::string depends;
    if (auto* list = root["local"]["depends"].as_array()) {
        for (const auto& el : *list) {
            if (auto s = el.value<std::string>()) {
                if (!depends.empty()) depends += ", ";
                depends += one_line(*s);
            }
        }
    }
    std::string out;
    auto line = [&](std::string_view key, const std::string& value) {
        out.append(key).append("=").append(value).append("\n");
    };
    line("NAME", text("app", "name"));
    line("ID", text("app", "id"));
    line("BINARY", text("app", "binary", "quillbox"));
    line("VERSION", text("app", "version"));
    line("DESCRIPTION", text("app", "description"));
    line("LONG_DESCRIPTION", text("packaging", "long_description"));
    line("MAINTAINER", text("packaging", "maintainer"));
    line("LICENSE", text("packaging", "license"));
    line("HOMEPAGE", text("packaging", "homepage"));
    line("DEPENDS", depends);
    line("ICON_SIZE", icon_size(png));
    line("ANDROID_PACKAGE", text("packaging", "android_package"));
    return out;
}

std::string xml_escaped(std::string_view v) {
    std::string out;
    for (char c : v) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The desktop entry: the menu's name and comment, the command, and the icon and window class,
// both named by the id (the window's class is the id, which groups the window under its entry).
std::string desktop_entry(const std::string& config, std::string categories) {
    const Values text(config);
    for (char& c : categories) {
        if (c == ',') c = ';';
    }
    if (!categories.empty()) categories += ';';
    const std::string id = text("app", "id");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + text("app", "name") + "\n"
           "Comment=" + text("app", "description") + "\n"
           "Exec=" + text("app", "binary", "quillbox") + "\n"
           "Icon=" + id + "\n"
           "Terminal=false\n"
           "Categories=" + categories + "\n"
           "StartupWMClass=" + id + "\n";
}

// The AppStream metainfo that software centres list the application by. The metadata itself is
// under FSFAP, the licence such files conventionally carry; the developer's name is the
// maintainer without the mail address. No release is listed: a release needs its date, which
// the configuration does not keep.
std::string metainfo(const std::string& config) {
    const Values text(config);
    const std::string id = text("app", "id");
    std::string developer = text("packaging", "maintainer");
    if (const auto lt = developer.find(" <"); lt != std::string::npos) developer.resize(lt);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<component type=\"desktop-application\">\n";
    auto element = [&](std::string_view name, const std::string& value) {
        if (!value.empty()) out.append("  <").append(name).append(">").append(xml_escaped(value)).append("</").append(name).append(">\n");
    };
    element("id", id);
    element("metadata_license", "FSFAP");
    element("project_license", text("packaging", "license"));
    element("name", text("app", "name"));
    element("summary", text("app", "description"));
    // Software centres want a paragraph; the one-line description stands in when there is no
    // longer one.
    const std::string long_description = text("packaging", "long_description", text("app", "description"));
    if (!long_description.empty()) out += "  <description>\n    <p>" + xml_escaped(long_description) + "</p>\n  </description>\n";
    element("developer_name", developer);
    if (const std::string homepage = text("packaging", "homepage"); !homepage.empty()) {
        out += "  <url type=\"homepage\">" + xml_escaped(homepage) + "</url>\n";
    }
    out += "  <launchable type=\"desktop-id\">" + xml_escaped(id) + ".desktop</launchable>\n";
    out += "  <provides>\n    <binary>" + xml_escaped(text("app", "binary", "quillbox")) + "</binary>\n  </provides>\n";
    out += "  <content_rating type=\"oars-1.1\"/>\n";
    out += "</component>\n";
    return out;
}

bool write_file(const char* path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) std::cerr << "quill_bake: cant write " << path << "\n";
    return static_cast<bool>(file);
}

void write_bytes(std::ostream& out, const char* name, std::string_view bytes) {
    out << "alignas(16) const unsigned char " << name << "[" << bytes.size() + 1 << "] = {";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) out << "\n  ";
        out << unsigned(uint8_t(bytes[i])) << ",";
    }
    out << "\n  0};\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--desktop" || mode == "--metainfo") {
        if ((mode == "--desktop" && argc != 5) || (mode == "--metainfo" && argc != 4)) {
            std::cerr << "usage: quill_bake --desktop CONFIG CATEGORIES OUT | --metainfo CONFIG OUT\n";
            return 2;
        }
        auto config = read_file(argv[2]);
        if (!config) {
            std::cerr << "quill_bake: cant read " << argv[2] << "\n";
            return 1;
        }
        const bool ok = mode == "--desktop" ? write_file(argv[4], desktop_entry(*config, argv[3]))
                                            : write_file(argv[3], metainfo(*config));
        return ok ? 0 : 1;
    }
    if (argc != 4) {
        std::cerr << "usage: quill_bake CONFIG ICON OUT\n";
        return 2;
    }
    auto config = read_file(argv[1]);
    auto icon = read_file(argv[2]);
    if (!config || !icon) {
        std::cerr << "quill_bake: cant read " << (config ? argv[2] : argv[1]) << "\n";
        return 1;
    }
    std::string meta = meta_text(*config, *icon);

    std::ostringstream out;
    out << "// Generated by quill_bake; do not edit.\n"
           "#include \"config/baked.hpp\"\n\nnamespace {\n";
    write_bytes(out, "config_bytes", *config);
    write_bytes(out, "meta_bytes", meta);
    write_bytes(out, "icon_bytes", *icon);
    out << "}  // namespace\n\nnamespace quill::config {\n"
        << "std::string_view baked_config() { return {reinterpret_cast<const char*>(config_bytes), " << config->size()
        << "}; }\n"
        << "std::string_view baked_meta() { return {reinterpret_cast<const char*>(meta_bytes), " << meta.size()
        << "}; }\n"
        << "std::span<const unsigned char> baked_icon() { return {icon_bytes, " << icon->size() << "}; }\n"
        << "}  // namespace quill::config\n";

    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
        std::cerr << "quill_bake: cant write " << argv[3] << "\n";
        return 1;
    }
    return 0;
}
