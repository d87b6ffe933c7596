/*
 * Draws strings through SDL2_ttf by way of two maps: font() keeps one opened font per face and
 * size, and rendered() keeps one texture per face, size, colour and text. draw() copies the
 * texture that rendered() hands back, while width() and height() ask the font and leave the
 * textures alone. ren_ is set last in open() and cleared last in close(), so a null ren_ means
 * nothing is drawn and there is nothing to release. The textures belong to the renderer given to
 * open(), so close() has to come before that renderer is destroyed.
 */
#include "window/window_text.h"

#include <cstdio>

#include "window/sdl_lib.h"

namespace sim {

namespace {

// Debian's fonts-dejavu-core.
const char* const FONT_FILES[FONT_KINDS] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};
constexpr size_t CACHE_MAX = 400;  // strings kept; the status line makes a new one each frame

bool readable(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

bool window_text_t::open(SDL_Renderer* renderer, std::string& error) {
    for (int k = 0; k < FONT_KINDS; ++k) {
        paths_[k] = std::string(TORIVEL_FONT_DIR) + "/" + FONT_FILES[k];
        if (!readable(paths_[k])) {
            error = "no font " + paths_[k] + " (Debian package fonts-dejavu-core)";
            return false;
        }
    }
    if (sdl_lib().TTF_Init() != 0) {
        error = std::string("SDL2_ttf: ") + sdl_lib().SDL_GetError();
        return false;
    }
    ren_ = renderer;
    return true;
}

void window_text_t::forget() {
    for (auto& c : cache_) sdl_lib().SDL_DestroyTexture(c.second.tex);
    cache_.clear();
}

void window_text_t::close() {
    if (!ren_) return;
    forget();
    for (auto& f : fonts_) sdl_lib().TTF_CloseFont(f.second);
    fonts_.clear();
    sdl_lib().TTF_Quit();
    ren_ = nullptr;
}

TTF_Font* window_text_t::font(font_kind_t kind, int px) {
    const auto key = std::make_pair(static_cast<int>(kind), px);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    TTF_Font* f = sdl_lib().TTF_OpenFont(paths_[kind].c_str(), px);
    if (f) sdl_lib().TTF_SetFontHinting(f, TTF_HINTING_LIGHT);
    fonts_[key] = f;  // a font that will not open is not tried again
    return f;
}

window_text_t::texture_t* window_text_t::rendered(font_kind_t kind, int px, SDL_Color c, const std::string& s) {
    if (!ren_ || s.empty()) return nullptr;
    // The colour is part of the key, one byte per channel: opaque red (255, 0, 0, 255) becomes
    // 0xFF0000FF. Red is widened first because 255 << 24 does not fit a signed int.
    const uint32_t rgba = static_cast<uint32_t>(c.r) << 24 | c.g << 16 | c.b << 8 | c.a;
    const auto key = std::make_tuple(static_cast<int>(kind), px, rgba, s);
    auto it = cache_.find(key);
    if (it != cache_.end()) return &it->second;
    TTF_Font* f = font(kind, px);
    if (!f) return nullptr;
    // Flushes on a miss only, before the new texture exists, so the returned pointer holds until a
    // later call flushes.
    if (cache_.size() >= CACHE_MAX) forget();
    SDL_Surface* surface = sdl_lib().TTF_RenderUTF8_Blended(f, s.c_str(), c);
    if (!surface) return nullptr;
    texture_t t;
    t.tex = sdl_lib().SDL_CreateTextureFromSurface(ren_, surface);
    t.w = surface->w;
    t.h = surface->h;
    sdl_lib().SDL_FreeSurface(surface);
    if (!t.tex) return nullptr;
    return &(cache_[key] = t);
}

void window_text_t::draw(int x, int y, font_kind_t kind, int px, SDL_Color colour, const std::string& s, align_t align) {
    texture_t* t = rendered(kind, px, colour, s);
    if (!t) return;
    // Halves are rounded down: a texture 101 wide centred on x = 200 starts at 150.
    if (align == CENTRE) x -= t->w / 2;
    if (align == RIGHT) x -= t->w;
    const SDL_Rect dst{x, y, t->w, t->h};
    sdl_lib().SDL_RenderCopy(ren_, t->tex, nullptr, &dst);
}

int window_text_t::width(font_kind_t kind, int px, const std::string& s) {
    TTF_Font* f = ren_ ? font(kind, px) : nullptr;
    int w = 0, h = 0;
    if (!f || sdl_lib().TTF_SizeUTF8(f, s.c_str(), &w, &h) != 0) return 0;
    return w;
}

int window_text_t::height(font_kind_t kind, int px) {
    TTF_Font* f = ren_ ? font(kind, px) : nullptr;
    // With no font, the nominal size stands in, so callers spacing lines by it still get a usable
    // step.
    return f ? sdl_lib().TTF_FontHeight(f) : px;
}

}  // namespace sim
