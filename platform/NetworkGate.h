// The web engine's own door to the network. Its network service runs inside this process, so
// every socket it opens and every name it looks up passes through here; while the gate is
// closed nothing of the engine leaves the machine or even reaches its loopback addresses.
#pragma once

#include <netdb.h>

namespace NetworkGate {

/// Closes the gate for as long as at least one hold is taken. The first hold shuts down every
/// internet socket the web engine has open: its connections close and its datagram sockets
/// send no more. While held, the engine may open no internet socket, connect nothing and look
/// up no name: each of those calls fails as refused. Callable from any thread.
void Hold();
/// Gives back one hold; with the last one the engine may use the network again.
void Release();
bool Closed() noexcept;

/// Answers the engine's name look-ups while the gate is open: getaddrinfo's signature.
using Resolver = int (*)(const char* node, const char* service, const addrinfo* hints,
                         addrinfo** result);
/// Puts `resolver` in place of the system's and returns the one it replaces; tests use it to
/// see which look-ups reach a resolver and to answer names of their own.
Resolver SetResolver(Resolver resolver) noexcept;
/// The system's resolver, for a replacement that hands look-ups on.
int SystemResolver(const char* node, const char* service, const addrinfo* hints, addrinfo** result);

} // namespace NetworkGate
