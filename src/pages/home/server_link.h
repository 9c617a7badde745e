#pragma once

#include <QString>

class HomeView;

// Hands an address from the shop to the system's browser. Only http and https go out; the user
// hears about an address that is not one, and about a system that cannot open it.
void openServerLink(HomeView &view, const QString &url);
