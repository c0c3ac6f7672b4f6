// The web engine's own door to the network: the functions at the end of this file stand in
// for the C library's socket calls and name look-up, for the whole program, and hold back the
// calls that the web engine makes while the gate is closed.
#include "NetworkGate.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The C library's own functions, which every call ends in.
struct TLibc {
    template <typename Function> static Function Next(const char* name) {
        return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
    }
    decltype(&::socket) Socket = Next<decltype(&::socket)>("socket");
    decltype(&::connect) Connect = Next<decltype(&::connect)>("connect");
    decltype(&::accept) Accept = Next<decltype(&::accept)>("accept");
    decltype(&::accept4) Accept4 = Next<decltype(&::accept4)>("accept4");
    decltype(&::getaddrinfo) GetAddrInfo = Next<decltype(&::getaddrinfo)>("getaddrinfo");
};

const TLibc& Libc() {
    static const TLibc libc;
    return libc;
}

// The web engine is one library, Chromium and its network service included: a call whose
// return address lies in its code is the engine's. Other callers (the window system's
// connection, a test's own servers) pass untouched.
struct TCodeRange {
    std::uintptr_t Begin = 0;
    std::uintptr_t End = 0;
};

int FindEngineCode(dl_phdr_info* info, std::size_t, void* data) {
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "/libQt6WebEngineCore.so")) return 0;
    auto* range = static_cast<TCodeRange*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
        const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
        range->Begin = range->Begin ? std::min(range->Begin, begin) : begin;
        range->End = std::max(range->End, begin + segment.p_memsz);
    }
    return 1;
}

bool CalledByEngine(const void* returnAddress) {
    // The engine is linked to the program, so it is loaded before anything here runs.
    static const TCodeRange engine = [] {
        TCodeRange range;
        ::dl_iterate_phdr(FindEngineCode, &range);
        return range;
    }();
    const auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
    return address >= engine.Begin && address < engine.End;
}

constexpr bool IsInternet(int family) noexcept {
    return family == AF_INET || family == AF_INET6;
}

std::atomic<int> Holds{0};
std::atomic<NetworkGate::Resolver> Replacement{nullptr};

bool GateClosed() noexcept {
    return Holds.load() > 0;
}

/// The internet sockets the engine has opened, by descriptor. A descriptor the engine has
/// closed may since name another file, so each keeps the identity of the socket it was; the
/// map stays as small as the table of descriptors, since a new socket takes its number over.
class TEngineSockets {
  public:
    void Add(int fd) {
        struct stat status {};
        if (::fstat(fd, &status) != 0) return;
        const std::lock_guard lock(Guard);
        Sockets[fd] = {status.st_dev, status.st_ino};
    }

    /// Ends every connection: a stream's both ways, so that its reader sees the end at once;
    /// a datagram socket's sending only, since one whose receiving has ended polls as readable
    /// for ever with nothing to read, and its reader would spin.
    void ShutDownAll() {
        const std::lock_guard lock(Guard);
        for (auto it = Sockets.begin(); it != Sockets.end();) {
            struct stat status {};
            if (::fstat(it->first, &status) != 0 || !S_ISSOCK(status.st_mode) ||
                status.st_dev != it->second.Device || status.st_ino != it->second.Inode) {
                it = Sockets.erase(it);
                continue;
            }
            int type = 0;
            socklen_t size = sizeof type;
            ::getsockopt(it->first, SOL_SOCKET, SO_TYPE, &type, &size);
            ::shutdown(it->first, type == SOCK_DGRAM ? SHUT_WR : SHUT_RDWR);
            ++it;
        }
    }

  private:
    struct TIdentity {
        dev_t Device;
        ino_t Inode;
    };
    std::mutex Guard;
    std::unordered_map<int, TIdentity> Sockets;
};

TEngineSockets& EngineSockets() {
    // Never destroyed: the engine's threads may still open sockets while the program ends.
    static auto* sockets = new TEngineSockets;
    return *sockets;
}

bool IsInternetSocket(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
           IsInternet(address.ss_family);
}

/// Takes a new internet socket of the engine into account; answers -1 with EACCES, the socket
/// closed, when the gate has closed meanwhile, because the shutting down may have missed it.
int Admit(int fd) {
    if (fd < 0 || !IsInternetSocket(fd)) return fd;
    EngineSockets().Add(fd);
    if (!GateClosed()) return fd;
    ::close(fd);
    errno = EACCES;
    return -1;
}

int Refuse() {
    errno = EACCES;
    return -1;
}

} // namespace

void NetworkGate::Hold() {
    // The gate is shut before the sockets are, so that none opened meanwhile slips through.
    if (Holds.fetch_add(1) == 0) EngineSockets().ShutDownAll();
}

void NetworkGate::Release() {
    Holds.fetch_sub(1);
}

bool NetworkGate::Closed() noexcept {
    return GateClosed();
}

NetworkGate::Resolver NetworkGate::SetResolver(Resolver resolver) noexcept {
    return Replacement.exchange(resolver);
}

int NetworkGate::SystemResolver(const char* node, const char* service, const addrinfo* hints,
                                addrinfo** result) {
    return Libc().GetAddrInfo(node, service, hints, result);
}

// The stand-ins. The program's own definitions take the place of the C library's for every
// library it loads, the web engine's included.
extern "C" {

int socket(int domain, int type, int protocol) noexcept {
    if (!IsInternet(domain) || !CalledByEngine(__builtin_return_address(0)))
        return Libc().Socket(domain, type, protocol);
    if (GateClosed()) return Refuse();
    return Admit(Libc().Socket(domain, type, protocol));
}

int connect(int fd, const sockaddr* address, socklen_t size) {
    if (address && IsInternet(address->sa_family) && GateClosed() &&
        CalledByEngine(__builtin_return_address(0)))
        return Refuse();
    return Libc().Connect(fd, address, size);
}

int accept(int fd, sockaddr* address, socklen_t* size) {
    const int client = Libc().Accept(fd, address, size);
    return CalledByEngine(__builtin_return_address(0)) ? Admit(client) : client;
}

int accept4(int fd, sockaddr* address, socklen_t* size, int flags) {
    const int client = Libc().Accept4(fd, address, size, flags);
    return CalledByEngine(__builtin_return_address(0)) ? Admit(client) : client;
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    if (!CalledByEngine(__builtin_return_address(0)))
        return Libc().GetAddrInfo(node, service, hints, result);
    if (GateClosed()) return EAI_FAIL;
    const NetworkGate::Resolver resolver = Replacement.load();
    return resolver ? resolver(node, service, hints, result)
                    : Libc().GetAddrInfo(node, service, hints, result);
}

} // extern "C"
