#include "gui/font_warm_up.h"

#ifdef TORVANE_HAS_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

FontWarmUp::FontWarmUp()
{
#ifdef TORVANE_HAS_FONTCONFIG
    // fontconfig publishes its loaded configuration atomically: when Qt asks for it while this is still
    // reading, one of the two readings is kept and the other dropped.
    _thread = std::thread([] { FcInit(); });
#endif
}

FontWarmUp::~FontWarmUp()
{
    if (_thread.joinable())
        _thread.join();
}
