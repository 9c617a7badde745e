#pragma once

#include <QString>

class LocalStateFiles;
class Platform;

// The identifier that links orders to this computer: the first one ever found is cached, so that it
// survives a change of network hardware.
namespace device_identity {

// The cache, else the first qualifying network adapter, else "REG:" and the installation id; "" when
// all fail. Logs which source answered, and caches a new answer.
QString resolve(const LocalStateFiles &files, const Platform &platform);

} // namespace device_identity
