// The desktop's pixel density, for the window's first size. Only the window surface includes this.
#pragma once

// The desktop's dots an inch (96 where it does not say); needs SDL's video started.
float desktopDpi();

// 1 on an ordinary display, 2 (or more) on a high-density one; needs SDL's video started.
int desktopScale();
