#pragma once
// SDL2 and SDL2_ttf, opened when a window is, not when the program starts: a headless run
// (most runs) never maps them, nor the forty-odd libraries Debian's SDL2 brings (X11, Wayland,
// PulseAudio, FreeType, HarfBuzz...), whose loading and binding took some 7 ms of every start.
// The window calls them through sdl_lib(), by their own names.
#include <SDL.h>
#include <SDL_ttf.h>

#include <string>

namespace sim {

// The functions the window calls, each by its name.
#define SDL_LIB_FUNCTIONS(X)                                                                                   \
    X(SDL_CloseAudioDevice) X(SDL_CreateRenderer) X(SDL_CreateTexture) X(SDL_CreateTextureFromSurface)       \
    X(SDL_CreateWindow) X(SDL_Delay) X(SDL_DestroyRenderer) X(SDL_DestroyTexture) X(SDL_DestroyWindow)       \
    X(SDL_FreeSurface) X(SDL_GetCurrentVideoDriver) X(SDL_GetDisplayUsableBounds) X(SDL_GetError)            \
    X(SDL_GetRendererOutputSize) X(SDL_InitSubSystem) X(SDL_LockTexture) X(SDL_OpenAudioDevice)              \
    X(SDL_PauseAudioDevice) X(SDL_PollEvent) X(SDL_Quit) X(SDL_QuitSubSystem) X(SDL_RenderClear)             \
    X(SDL_RenderCopy) X(SDL_RenderFillRect) X(SDL_RenderPresent) X(SDL_RenderReadPixels) X(SDL_SetHint)      \
    X(SDL_SetRenderDrawColor) X(SDL_SetWindowMinimumSize) X(SDL_UnlockTexture) X(SDL_WasInit)                \
    X(SDL_strcasecmp)
#define SDL_LIB_TTF_FUNCTIONS(X)                                                                               \
    X(TTF_CloseFont) X(TTF_FontHeight) X(TTF_Init) X(TTF_OpenFont) X(TTF_Quit) X(TTF_RenderUTF8_Blended)     \
    X(TTF_SetFontHinting) X(TTF_SizeUTF8)

struct sdl_lib_t {
#define SDL_LIB_MEMBER(name) decltype(&::name) name = nullptr;
    SDL_LIB_FUNCTIONS(SDL_LIB_MEMBER)
    SDL_LIB_TTF_FUNCTIONS(SDL_LIB_MEMBER)
#undef SDL_LIB_MEMBER
};

// Opens the libraries once a process (by their sonames, what the runtime packages install).
// False, with error saying what could not be loaded, when they are not there.
bool sdl_lib_load(std::string& error);
// Whether sdl_lib_load() has succeeded.
bool sdl_lib_loaded();
// The functions; only once sdl_lib_load() has succeeded.
const sdl_lib_t& sdl_lib();

}  // namespace sim
