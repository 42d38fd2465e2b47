#pragma once
// What makes and frees the textures the toolkit draws from (the font atlases): the renderer
// that draws the window, handed to whoever has pixels to upload. The toolkit names a texture by
// its `ImTextureID`. Whoever keeps a texture frees it through the same uploader, which must
// still be alive then.

#include <imgui.h>

namespace quill::shell {

class TextureUploader {
public:
    virtual ~TextureUploader() = default;
    // A texture made from `width` x `height` 8-bit RGBA pixels; a null id when none can be made.
    virtual ImTextureID create_texture(const unsigned char* rgba, int width, int height) = 0;
    // Frees a texture made by `create_texture`; a null id is ignored.
    virtual void destroy_texture(ImTextureID texture) = 0;
};

// A built font atlas made a texture of `uploader` and named as its texture; its pixels (some
// megabytes) are freed once the uploader has its copy. A null id when none was made.
ImTextureID upload_atlas(TextureUploader& uploader, ImFontAtlas& atlas);

}  // namespace quill::shell
