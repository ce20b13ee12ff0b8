// The SDL functions the window surface uses, reached through pointers filled by loadSdl. SDL is
// opened only when a window is wanted, so that off-screen runs do not load it and the dozens of
// libraries behind it (sound, X11, Wayland) at every start.
#pragma once

#include <SDL.h>
#include <string>

// As SDL_syswm.h declares it; that header brings in Xlib's macros, so only display_fd.cpp
// includes it.
struct SDL_SysWMinfo;
extern "C" SDL_bool SDL_GetWindowWMInfo(SDL_Window *window, SDL_SysWMinfo *info);

// clang-format off
#define MANDEX_SDL_FUNCTIONS(X)                                                                    \
    X(SDL_CreateRenderer) X(SDL_CreateTexture) X(SDL_CreateWindow) X(SDL_DestroyRenderer)          \
    X(SDL_DestroyTexture) X(SDL_DestroyWindow) X(SDL_GetCurrentVideoDriver) X(SDL_GetDisplayDPI)   \
    X(SDL_GetDisplayUsableBounds) X(SDL_GetError) X(SDL_GetPerformanceCounter)                     \
    X(SDL_GetPerformanceFrequency) X(SDL_GetTicks64) X(SDL_GetWindowFlags) X(SDL_InitSubSystem)    \
    X(SDL_MaximizeWindow) X(SDL_PeepEvents) X(SDL_PollEvent) X(SDL_PushEvent)                      \
    X(SDL_QuitSubSystem) X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderFillRect)                \
    X(SDL_RenderGetScale) X(SDL_RenderPresent) X(SDL_SetRenderDrawColor)                           \
    X(SDL_RenderSetLogicalSize) X(SDL_SetHint) X(SDL_SetWindowFullscreen) X(SDL_StartTextInput)    \
    X(SDL_StopTextInput) X(SDL_UpdateTexture) X(SDL_WasInit)                                       \
    X(SDL_SetWindowTitle) X(SDL_ShowMessageBox) X(SDL_GetWindowWMInfo)                          \
    X(SDL_GetRendererOutputSize) X(SDL_SetRenderDrawBlendMode) X(SDL_GetNumTouchFingers)
// clang-format on

struct SdlApi {
#define MANDEX_SDL_POINTER(f) decltype(&::f) f = nullptr;
    MANDEX_SDL_FUNCTIONS(MANDEX_SDL_POINTER)
#undef MANDEX_SDL_POINTER
};

extern SdlApi sdl;

// Opens the SDL library once and fills `sdl`; on failure says why.
bool loadSdl(std::string &why);
