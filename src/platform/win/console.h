#pragma once

// A GUI-subsystem program gets no console: what it prints is lost unless it joins the console of the
// program that started it (a command prompt). Plain Win32, no Qt.
namespace win32 {

// Standard output and error go to the parent's console, unless they already lead somewhere (a file or
// a pipe the caller redirected them to). False when there is no console to join.
bool attachParentConsole();

} // namespace win32
