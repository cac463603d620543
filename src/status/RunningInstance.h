#pragma once

#include <QDBusConnection>
#include <QString>

namespace quayline {

struct AppIdentity;

// Where the running application is on the session bus, and the calls that reach it. Shared by the
// application, which offers the object, and by the small programs that talk to it.
namespace RunningInstance {

// The interface of the application's object.
inline constexpr char interfaceName[] = "app.quayline.Quayline";

// "app.quayline.Quayline": the bundle identifier followed by the application name.
QString serviceName(const AppIdentity& identity);
// "/app/quayline/Quayline" for that name.
QString objectPath(const QString& serviceName);
// Whether some process owns `serviceName` on `connection` now.
bool isRunning(const QDBusConnection& connection, const QString& serviceName);
// Asks the instance that holds `serviceName` to call `method` and waits for its answer; false when it
// does not answer (none runs, or it failed).
bool call(const QDBusConnection& connection, const QString& serviceName, const QString& method,
          int timeoutMs = 5000);

} // namespace RunningInstance

} // namespace quayline
