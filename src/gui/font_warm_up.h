#pragma once

#include <thread>

// Where fonts come from fontconfig, its configuration is read and its font lists are loaded (several
// milliseconds) on a second thread while the application connects to the display and builds its
// widgets: the first text measured then finds them ready. Elsewhere it does nothing.
class FontWarmUp
{
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

private:
    std::thread _thread;
};
