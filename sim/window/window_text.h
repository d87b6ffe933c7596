#pragma once
// Text in the window, drawn with DejaVu fonts through SDL2_ttf (anti-aliased), each string
// rendered once into a texture and kept while it is drawn again.
#include <SDL.h>

#include <map>
#include <string>
#include <tuple>

typedef struct _TTF_Font TTF_Font;

namespace sim {

enum font_kind_t { FONT_SANS, FONT_BOLD, FONT_MONO, FONT_KINDS };

class window_text_t {
public:
    window_text_t() = default;
    ~window_text_t() { close(); }
    window_text_t(const window_text_t&) = delete;
    window_text_t& operator=(const window_text_t&) = delete;

    // Finds the fonts and starts SDL2_ttf. False (error says why) leaves text undrawn.
    bool open(SDL_Renderer* renderer, std::string& error);
    void close();
    bool ok() const { return ren_ != nullptr; }

    enum align_t { LEFT, CENTRE, RIGHT };
    // Draws s with its top at y; x is its left edge, centre or right edge as align says.
    void draw(int x, int y, font_kind_t kind, int px, SDL_Color colour, const std::string& s, align_t align = LEFT);
    int width(font_kind_t kind, int px, const std::string& s);
    // The height of a line of text in that font and size.
    int height(font_kind_t kind, int px);
    // Forgets the rendered strings (after a resize the sizes change).
    void forget();

private:
    struct texture_t {
        SDL_Texture* tex = nullptr;
        int w = 0, h = 0;
    };
    TTF_Font* font(font_kind_t kind, int px);
    texture_t* rendered(font_kind_t kind, int px, SDL_Color colour, const std::string& s);

    SDL_Renderer* ren_ = nullptr;
    std::string paths_[FONT_KINDS];
    std::map<std::pair<int, int>, TTF_Font*> fonts_;
    std::map<std::tuple<int, int, uint32_t, std::string>, texture_t> cache_;
};

}  // namespace sim
