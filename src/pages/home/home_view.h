#pragma once

#include <functional>

// What the main page's logic may ask of whatever shows it: the window and its user.
// The widgets implement it; tests implement it with a recorder.
class HomeView
{
public:
    virtual ~HomeView() = default;

    // While on, the close button asks the page (onWindowClose) instead of closing the window.
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;

    // The page's answer to the close button; an empty function unregisters it.
    virtual void setCloseHandler(std::function<void()> handler) = 0;

    // Closes the window for good, which ends the program.
    virtual void destroyWindow() = 0;
};
