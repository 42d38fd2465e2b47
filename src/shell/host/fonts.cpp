#include "shell/host/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "shell/host/embedded_fonts.hpp"
#include "shell/host/face_metrics.hpp"
#include "shell/host/texture_uploader.hpp"

namespace quill::shell {

static_assert(sizeof(ImWchar) == sizeof(std::uint16_t), "glyph ranges are read as 16-bit characters");

namespace {

// The interface's texts and symbol labels: Latin texts with their punctuation, the close cross
// (in Latin-1), the bullet, the keyboard's arrows, and the replacement character.
#define QUILL_UI_TEXT_RANGES                                                \
    0x0020, 0x017F,                 /* Basic Latin, Latin-1 Supplement, Latin Extended-A */ \
        0x2000, 0x206F,             /* general punctuation, the bullet among it */      \
        0x2190, 0x2193,             /* left, up, right and down arrows */               \
        0x21D0, 0x21D0,             /* backspace */                                     \
        0x21E5, 0x21E5,             /* tab */                                           \
        0x21E7, 0x21E7,             /* shift */                                         \
        0xFFFD, 0xFFFD

constexpr ImWchar ui_ranges[] = {QUILL_UI_TEXT_RANGES, 0};
// The monospace interface faces also draw the login logo, made of box drawing and blocks.
constexpr ImWchar mono_ui_ranges[] = {QUILL_UI_TEXT_RANGES, 0x2500, 0x259F, 0};

#undef QUILL_UI_TEXT_RANGES

void shift_glyphs(ImFont& font, float dy);

// The blocks of the terminal's main face that its first stage holds: what full-screen text
// programs print most, Latin, Greek and Cyrillic text with its punctuation and symbols, and the
// line drawing, blocks and shapes of menus and boxes. This only orders the work: every other
// character the faces map follows in the later stage.
const std::vector<std::uint16_t> first_terminal_blocks = {
    0x0020, 0x024F,  // Basic Latin, Latin-1 Supplement, Latin Extended-A and -B
    0x0370, 0x052F,  // Greek and Coptic, Cyrillic and its supplement
    0x1E00, 0x1EFF,  // Latin Extended Additional
    0x2000, 0x23FF,  // punctuation, currency, letterlike symbols, arrows, mathematics, technical
    0x2500, 0x25FF,  // box drawing, block elements, geometric shapes
    0xFFFD, 0xFFFD,  // the replacement character, which the toolkit draws for anything missing
    0,
};

// One embedded face and what it says about itself.
struct EmbeddedFace {
    std::span<const unsigned char> bytes;
    FaceInfo info;
};

EmbeddedFace read_embedded(std::span<const unsigned char> bytes) {
    if (auto info = read_face(bytes)) return {bytes, std::move(*info)};
    // The faces are part of the executable, so this is only a guard: Latin at the asked size.
    return {bytes, FaceInfo{FaceMetrics{}, {0x20, 0x7E, 0}}};
}

// The embedded faces, read once per process and never changed: the atlases keep pointing at
// the glyph ranges for as long as they may rebuild.
struct Catalog {
    EmbeddedFace mono = read_embedded(embedded::dejavu_sans_mono());
    EmbeddedFace sans = read_embedded(embedded::dejavu_sans());
    EmbeddedFace noto_mono = read_embedded(embedded::noto_sans_mono());
    EmbeddedFace symbols = read_embedded(embedded::noto_sans_symbols2());
    // The terminal's main face, split into its first and later stage.
    std::vector<std::uint16_t> rest_mono = ranges_minus(mono.info.ranges, first_terminal_blocks);
    std::vector<std::uint16_t> first_mono = ranges_minus(mono.info.ranges, rest_mono);
    // What the terminal's fallbacks add to its main face.
    std::vector<std::uint16_t> rest_noto_mono = ranges_minus(noto_mono.info.ranges, mono.info.ranges);
    std::vector<std::uint16_t> rest_symbols = ranges_minus(symbols.info.ranges, mono.info.ranges);
};

const Catalog& catalog() {
    static const Catalog faces;
    return faces;
}

const ImWchar* glyph_ranges(const std::vector<std::uint16_t>& ranges) {
    return reinterpret_cast<const ImWchar*>(ranges.data());
}

// Adds one embedded face with an em of `em` points, rasterised at `scale` pixels a point, so that
// a dense display gets type drawn for its pixels rather than stretched. The atlas copies every face it is not
// allowed to own, some megabytes for all the families; the bytes are already in memory for the
// life of the program, so the copy made here is one byte long and the atlas's entry is then
// pointed at the embedded bytes, which it never frees.
ImFont* add_face(ImFontAtlas& atlas, const EmbeddedFace& face, float em, float scale, bool merge,
                 const ImWchar* ranges, float extra_spacing = 0) {
    ImFontConfig config;
    config.MergeMode = merge;
    config.GlyphExtraSpacing.x = std::round(extra_spacing * scale);
    config.PixelSnapH = true;
    config.FontDataOwnedByAtlas = false;
    // The atlas only reads the bytes; its interface just takes them as writable.
    void* data = const_cast<unsigned char*>(face.bytes.data());
    const float pixels = std::round(face.info.metrics.toolkit_size(em) * scale);
    ImFont* font = atlas.AddFontFromMemoryTTF(data, 1, pixels, &config, ranges);
    ImFontConfig& kept = atlas.ConfigData.back();
    if (kept.FontDataOwnedByAtlas) IM_FREE(kept.FontData);
    kept.FontData = data;
    kept.FontDataSize = static_cast<int>(face.bytes.size());
    kept.FontDataOwnedByAtlas = false;
    return font;
}

// An interface family at one size: the main face, then the two fallbacks merged into it.
ImFont* add_ui_family(ImFontAtlas& atlas, const EmbeddedFace& main, float em, float scale, const ImWchar* ranges) {
    const Catalog& faces = catalog();
    ImFont* font = add_face(atlas, main, em, scale, false, ranges);
    add_face(atlas, faces.noto_mono, em, scale, true, ranges);
    add_face(atlas, faces.symbols, em, scale, true, ranges);
    return font;
}

// A built atlas's faces measure in its pixels; the toolkit lays text out in points.
void measure_in_points(ImFontAtlas& atlas, float scale) {
    for (ImFont* font : atlas.Fonts) font->Scale = 1.0f / scale;
}

ImFontAtlas& new_atlas(std::unique_ptr<ImFontAtlas>& slot) {
    slot = std::make_unique<ImFontAtlas>();
    slot->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    return *slot;
}

// What the first stage put into an atlas.
struct FirstShelf {
    ImFont* terminal = nullptr;
    ImFont* mask = nullptr;
    std::vector<Fonts::Face> ui;
};

// The password mask: a black circle (U+25CF) of a smaller em than the text, so that it is
// large enough to see and stands apart from its neighbours by half its width.
constexpr ImWchar mask_ranges[] = {0x25CF, 0x25CF, 0};
constexpr float mask_em = 9.0f;
constexpr float mask_text_size = 14.0f;

// The toolkit draws every masked character as the font's '*', which this font lacks, so its
// one glyph, its fallback, stands in. Once built: the font takes the line height of the text it
// masks (the field keeps its height) and the circle sits on the middle of that text's
// lower-case letters.
void fit_mask(ImFont& mask, const ImFont& text) {
    const ImFontGlyph* x = text.FindGlyphNoFallback('x');
    if (mask.Glyphs.empty() || x == nullptr) return;
    ImFontGlyph& circle = mask.Glyphs[0];
    const float centre = (x->Y0 + x->Y1) / 2;
    shift_glyphs(mask, std::round(centre - (circle.Y0 + circle.Y1) / 2));
    mask.FontSize = text.FontSize;
    mask.Ascent = text.Ascent;
    mask.Descent = text.Descent;
}

// The first stage: the terminal's main face with everything it maps, and the first interface
// sizes. The atlas is not built yet.
FirstShelf add_first_stage(ImFontAtlas& atlas, float terminal_size, bool kiosk, float scale) {
    const Catalog& faces = catalog();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    FirstShelf shelf;
    for (const float size : Fonts::first_ui_sizes) {
        shelf.ui.push_back({size, add_ui_family(atlas, faces.sans, size, scale, ui_ranges)});
    }
    if (kiosk) {
        const float size = Fonts::first_kiosk_ui_size;
        shelf.ui.push_back({size, add_ui_family(atlas, faces.sans, size, scale, ui_ranges)});
    }
    shelf.terminal = add_face(atlas, faces.mono, terminal_size, scale, false, glyph_ranges(faces.first_mono));
    shelf.mask = add_face(atlas, faces.sans, mask_em, scale, false, mask_ranges, mask_em * 0.6f);
    return shelf;
}

// What the first stage needs once its atlas is built.
void finish_first_stage(ImFontAtlas& atlas, const FirstShelf& shelf, float scale) {
    measure_in_points(atlas, scale);
    for (const Fonts::Face& face : shelf.ui) {
        if (face.size == mask_text_size) fit_mask(*shelf.mask, *face.font);
    }
}

// The parts of the later stage, each an atlas of its own.
struct Job {
    enum class Kind { TerminalRest, Ui, Mono } kind;
    float size;
    float scale = 1;  // pixels per point
};

std::vector<Job> later_jobs(float terminal_size, std::span<const Fonts::Face> built_ui, float scale) {
    // The terminal's other characters first: a program's output may need them at any moment.
    std::vector<Job> jobs{{Job::Kind::TerminalRest, terminal_size, scale}};
    for (const float size : Fonts::ui_sizes) {
        bool built = false;
        for (const Fonts::Face& face : built_ui) built = built || face.size == size;
        if (!built) jobs.push_back({Job::Kind::Ui, size, scale});
    }
    for (const float size : Fonts::mono_sizes) {
        if (size != terminal_size) jobs.push_back({Job::Kind::Mono, size, scale});
    }
    return jobs;
}

// Moves every glyph of `font` down by `dy`, so that a face of its own stands on another
// face's baseline.
void shift_glyphs(ImFont& font, float dy) {
    for (ImFontGlyph& g : font.Glyphs) {
        g.Y0 += dy;
        g.Y1 += dy;
    }
}

}  // namespace

struct Fonts::Piece {
    std::unique_ptr<ImFontAtlas> atlas;
    Job::Kind kind = Job::Kind::Ui;
    float size = 0;
    ImFont* font = nullptr;
    ImTextureID texture = nullptr;  // the renderer's texture, when uploaded
};

namespace {

// Builds one part of the later stage. `terminal_ascent` is the terminal main face's, which the
// fallbacks are aligned to; `pixels` also makes the texture pixels, as an upload needs them.
Fonts::Piece build_piece(const Job& job, float terminal_ascent, bool pixels) {
    const Catalog& faces = catalog();
    Fonts::Piece piece;
    piece.kind = job.kind;
    piece.size = job.size;
    ImFontAtlas& atlas = new_atlas(piece.atlas);
    switch (job.kind) {
        case Job::Kind::TerminalRest:
            piece.font = add_face(atlas, faces.mono, job.size, job.scale, false, glyph_ranges(faces.rest_mono));
            add_face(atlas, faces.noto_mono, job.size, job.scale, true, glyph_ranges(faces.rest_noto_mono));
            add_face(atlas, faces.symbols, job.size, job.scale, true, glyph_ranges(faces.rest_symbols));
            break;
        case Job::Kind::Ui: piece.font = add_ui_family(atlas, faces.sans, job.size, job.scale, ui_ranges); break;
        case Job::Kind::Mono:
            piece.font = add_ui_family(atlas, faces.mono, job.size, job.scale, mono_ui_ranges);
            break;
    }
    atlas.Build();
    measure_in_points(atlas, job.scale);
    if (job.kind == Job::Kind::TerminalRest) shift_glyphs(*piece.font, terminal_ascent - piece.font->Ascent);
    if (pixels) {
        unsigned char* data = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&data, &w, &h);
    }
    return piece;
}

// A terminal row in points that is a whole number of pixels: the main face's line spacing at
// one pixel a point, times the scale, so that rows keep their proportions at every scale.
float row_height(float terminal_size, float scale) {
    return std::round(catalog().mono.info.metrics.line_height(terminal_size) * scale) / scale;
}

// The worker thread yields to everything else of the process: on a one-core machine the later
// stage only takes time the window leaves unused.
void lower_this_threads_priority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19); }

}  // namespace

// The later stage's worker and what it has finished and not yet handed over.
class LaterFonts {
public:
    LaterFonts(std::vector<Job> jobs, float terminal_ascent, std::function<void()> wake)
        : total_(jobs.size()), thread_([this, jobs = std::move(jobs), terminal_ascent, wake = std::move(wake)] {
              lower_this_threads_priority();
              for (const Job& job : jobs) {
                  if (stop_) return;
                  Fonts::Piece piece = build_piece(job, terminal_ascent, true);
                  {
                      std::lock_guard guard(lock_);
                      finished_.push_back(std::move(piece));
                  }
                  if (wake) wake();
              }
          }) {}

    ~LaterFonts() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::vector<Fonts::Piece> take() {
        std::lock_guard guard(lock_);
        std::vector<Fonts::Piece> pieces = std::move(finished_);
        finished_.clear();
        taken_ += pieces.size();
        return pieces;
    }

    bool all_taken() const { return taken_ == total_; }

private:
    std::mutex lock_;
    std::vector<Fonts::Piece> finished_;
    std::atomic<bool> stop_{false};
    std::size_t total_ = 0;
    std::size_t taken_ = 0;  // the window thread's count
    std::thread thread_;     // last: started once everything it uses exists
};

// The first stage's atlas and faces, and the thread that builds them.
struct FirstFonts::Built {
    float terminal_size = 0;
    float scale = 1;
    std::unique_ptr<ImFontAtlas> atlas;
    FirstShelf shelf;
    std::thread thread;
};

FirstFonts::FirstFonts(float terminal_size, bool kiosk, float scale) : built_(std::make_unique<Built>()) {
    built_->terminal_size = terminal_size;
    built_->scale = scale;
    built_->thread = std::thread([built = built_.get(), kiosk] {
        ImFontAtlas& atlas = new_atlas(built->atlas);
        built->shelf = add_first_stage(atlas, built->terminal_size, kiosk, built->scale);
        // The renderer uploads 8-bit RGBA: made here, off the window's path as well.
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        finish_first_stage(atlas, built->shelf, built->scale);
    });
}

FirstFonts::~FirstFonts() {
    if (built_->thread.joinable()) built_->thread.join();
}

FirstFonts::Built& FirstFonts::built() {
    if (built_->thread.joinable()) built_->thread.join();
    return *built_;
}

ImFontAtlas* FirstFonts::atlas() { return built().atlas.get(); }

Fonts::Fonts() = default;
Fonts::Fonts(Fonts&&) noexcept = default;
Fonts& Fonts::operator=(Fonts&& other) noexcept {
    if (this == &other) return *this;
    later_.reset();
    for (Piece& piece : pieces_) {
        if (uploader_ != nullptr) uploader_->destroy_texture(piece.texture);
    }
    terminal_ = other.terminal_;
    terminal_rest_ = other.terminal_rest_;
    mask_ = other.mask_;
    terminal_size_ = other.terminal_size_;
    scale_ = other.scale_;
    terminal_row_height_ = other.terminal_row_height_;
    uploader_ = other.uploader_;
    ui_ = std::move(other.ui_);
    first_ui_ = std::move(other.first_ui_);
    mono_ = std::move(other.mono_);
    pieces_ = std::move(other.pieces_);
    other.pieces_.clear();
    later_ = std::move(other.later_);
    return *this;
}

Fonts::~Fonts() {
    // The worker first: it may still be building a piece.
    later_.reset();
    for (Piece& piece : pieces_) {
        if (uploader_ != nullptr) uploader_->destroy_texture(piece.texture);
    }
}

Fonts Fonts::install(float terminal_size) {
    ImGuiIO& io = ImGui::GetIO();
    const FirstShelf shelf = add_first_stage(*io.Fonts, terminal_size, false, 1.0f);
    io.Fonts->Build();
    finish_first_stage(*io.Fonts, shelf, 1.0f);
    io.FontDefault = shelf.ui.front().font;
    Fonts fonts;
    fonts.terminal_ = shelf.terminal;
    fonts.mask_ = shelf.mask;
    fonts.terminal_size_ = terminal_size;
    fonts.terminal_row_height_ = row_height(terminal_size, 1.0f);
    fonts.ui_ = shelf.ui;
    fonts.first_ui_ = shelf.ui;
    fonts.mono_.push_back({terminal_size, shelf.terminal});
    for (const Job& job : later_jobs(terminal_size, shelf.ui, 1.0f)) {
        fonts.take(build_piece(job, shelf.terminal->Ascent, false));
    }
    return fonts;
}

Fonts Fonts::adopt_first(FirstFonts& first, TextureUploader* uploader) {
    FirstFonts::Built& built = first.built();
    ImGui::GetIO().FontDefault = built.shelf.ui.front().font;
    Fonts fonts;
    fonts.terminal_ = built.shelf.terminal;
    fonts.mask_ = built.shelf.mask;
    fonts.terminal_size_ = built.terminal_size;
    fonts.scale_ = built.scale;
    fonts.terminal_row_height_ = row_height(built.terminal_size, built.scale);
    fonts.uploader_ = uploader;
    fonts.ui_ = built.shelf.ui;
    fonts.first_ui_ = built.shelf.ui;
    fonts.mono_.push_back({built.terminal_size, built.shelf.terminal});
    return fonts;
}

void Fonts::start_later(std::function<void()> wake) {
    if (later_ || complete() || terminal_ == nullptr) return;
    later_ = std::make_unique<LaterFonts>(later_jobs(terminal_size_, first_ui_, scale_), terminal_->Ascent,
                                          std::move(wake));
}

void Fonts::take_finished() {
    if (!later_) return;
    for (Piece& piece : later_->take()) take(std::move(piece));
}

bool Fonts::complete() const {
    if (later_) return later_->all_taken();
    // Without a worker: complete once every later piece is here.
    return terminal_ != nullptr && pieces_.size() == later_jobs(terminal_size_, first_ui_, scale_).size();
}

void Fonts::take(Piece piece) {
    if (uploader_ != nullptr) {
        piece.texture = upload_atlas(*uploader_, *piece.atlas);
    } else {
        // Without a renderer the atlas names itself as the texture, so that what was
        // drawn from which atlas stays apart in the draw lists.
        piece.atlas->SetTexID(piece.atlas.get());
    }
    switch (piece.kind) {
        case Job::Kind::TerminalRest: terminal_rest_ = piece.font; break;
        case Job::Kind::Ui: ui_.push_back({piece.size, piece.font}); break;
        case Job::Kind::Mono: mono_.push_back({piece.size, piece.font}); break;
    }
    pieces_.push_back(std::move(piece));
}

ImFont* Fonts::nearest(const std::vector<Face>& faces, float size) {
    ImFont* best = nullptr;
    float distance = 0;
    for (const auto& face : faces) {
        const float d = std::fabs(face.size - size);
        if (best == nullptr || d < distance) {
            best = face.font;
            distance = d;
        }
    }
    return best;
}

ImFont* Fonts::ui(float size) const { return nearest(ui_, size); }
ImFont* Fonts::mono(float size) const { return nearest(mono_, size); }

}  // namespace quill::shell
