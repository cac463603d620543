#pragma once

namespace quayline {

// Registers the types that travel over the session bus, QtDBus's own included. The bus connection
// reads replies and signals on a thread of its own; a type that is first registered there while the
// main thread registers another can come out half made ("Trying to construct an instance of an
// invalid type"). Called once at start, before anything connects to the bus; later calls do nothing.
void registerBusTypes();

} // namespace quayline
