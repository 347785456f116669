#include "platform/NetworkAbort.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <set>

#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_aborted{false};
std::mutex g_socketsMutex;
std::set<curl_socket_t> g_sockets; // the open connections of all transfers

curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address)
{
    std::lock_guard lock(g_socketsMutex);
    if (g_aborted)
        return CURL_SOCKET_BAD;
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD)
        g_sockets.insert(fd);
    return fd;
}

// Under the lock, so that abortAll() never shuts down a number that another file took over.
int closeSocket(void*, curl_socket_t fd)
{
    std::lock_guard lock(g_socketsMutex);
    g_sockets.erase(fd);
    return ::close(fd);
}

} // namespace

namespace NetworkAbort {

void abortAll()
{
    std::lock_guard lock(g_socketsMutex);
    g_aborted = true;
    // A transfer waiting on its connection wakes at once and finds it closed.
    for (const curl_socket_t fd : g_sockets)
        ::shutdown(fd, SHUT_RDWR);
}

bool aborted()
{
    return g_aborted;
}

QString abortedText()
{
    return QStringLiteral("Przesyłanie przerwane, ponieważ program został zamknięty.");
}

void attach(void* curlHandle)
{
    CURL* c = static_cast<CURL*>(curlHandle);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
}

} // namespace NetworkAbort
