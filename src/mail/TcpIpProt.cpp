/*
 * Drives a non-blocking TCP client that the mail handler calls again and again instead of waiting
 * on it. Connect takes a numeric address at once or hands a host name to the resolver, and
 * Resolving (also reached through Receive) collects the lookup's result and starts connecting.
 * ConnectNext tries the stored addresses one at a time, and CheckConnected moves on to the next
 * address when a pending connect ends in error. Failed and LastError hold the outcome for the
 * caller, with getaddrinfo's negative codes kept apart from errno values.
 */
#include "TcpIpProt.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

CTcpIpProt::~CTcpIpProt() {
    Close();
}

bool CTcpIpProt::Connect(const std::string& host, std::uint16_t port) {
    // Close drops any earlier socket and lookup, and the state below is reset, so one object can
    // be connected again and a previous failure does not carry over.
    Close();
    m_failed = false;
    m_lastError = 0;
    m_addresses.clear();
    m_addressLengths.clear();
    m_nextAddress = 0;

    // A numeric address needs no name server: taken at once, without a helper thread.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST makes getaddrinfo refuse a host name instead of asking a name server, so a
    // name falls through to the resolver below.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0 && found != nullptr) {
        for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
            // An entry is kept only if it fits the fixed-size sockaddr_storage slot every stored
            // address uses.
            if (ai->ai_addr != nullptr && ai->ai_addrlen <= sizeof(sockaddr_storage)) {
                sockaddr_storage address{};
                std::memcpy(&address, ai->ai_addr, ai->ai_addrlen);
                m_addresses.push_back(address);
                m_addressLengths.push_back(ai->ai_addrlen);
            }
        }
        ::freeaddrinfo(found);
        // Called even when no entry was kept; ConnectNext then fails the socket with EHOSTUNREACH.
        return ConnectNext();
    }
    if (found != nullptr) {
        ::freeaddrinfo(found);
    }
    int error = 0;
    // For a name, the lookup runs on the resolver's thread and Resolving collects it. A resolver
    // that cannot start fails the socket with its error.
    if (!m_resolver.Start(host, port, error)) {
        Fail(error);
        return false;
    }
    m_resolving = true;
    return true;
}

bool CTcpIpProt::Resolving() {
    if (!m_resolving) {
        return false;
    }
    std::vector<SHostAddress> found;
    int error = 0;
    const int result = m_resolver.Poll(found, error);
    if (result == CHostResolver::HOSTRES_BUSY) {
        return true;
    }
    m_resolving = false;
    if (result != CHostResolver::HOSTRES_DONE) {
        Fail(error);
        return false;
    }
    for (const SHostAddress& address : found) {
        m_addresses.push_back(address.Address);
        m_addressLengths.push_back(address.Length);
    }
    // False from here on means only that the lookup is over, even while a connect is under way.
    // Failed tells whether anything went wrong.
    ConnectNext();
    return false;
}

bool CTcpIpProt::ConnectNext() {
    while (m_nextAddress < m_addresses.size()) {
        // The index advances before the attempt, so a later failure in CheckConnected resumes at
        // the following address and no address is tried twice.
        const std::size_t index = m_nextAddress++;
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        const auto* address = reinterpret_cast<const sockaddr*>(&m_addresses[index]);
        m_fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            m_lastError = errno;
            continue;
        }
        if (::connect(m_fd, address, m_addressLengths[index]) == 0) {
            m_connecting = false;
            return true;
        }
        // EINPROGRESS, or an interrupted call, means the handshake goes on in the background;
        // CheckConnected later learns how it ended.
        if (errno == EINPROGRESS || errno == EINTR) {
            m_connecting = true;
            return true;
        }
        m_lastError = errno;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_connecting = false;
    m_failed = true;
    // Every address failed without an errno, or there was none, so EHOSTUNREACH is reported
    // instead of 0.
    if (m_lastError == 0) {
        m_lastError = EHOSTUNREACH;
    }
    return false;
}

void CTcpIpProt::Close() {
    if (m_resolving) {
        m_resolver.Cancel();
        m_resolving = false;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_connecting = false;
}

void CTcpIpProt::Fail(int error) {
    m_lastError = error;
    m_failed = true;
}

// While the connection is being made: notice when it is made, or when it failed, in which case
// the host's next address is tried.
void CTcpIpProt::CheckConnected() {
    // A zero timeout makes this a check, not a wait. Writability shows that the connect has ended,
    // one way or the other.
    pollfd p{m_fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) {
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR gives the outcome of the finished connect. If it cannot be read, getsockopt's own
    // errno is taken as the failure.
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error == 0) {
        m_connecting = false;
        return;
    }
    m_lastError = error;
    ConnectNext();
}

int CTcpIpProt::Send(const void* data, int length) {
    if (length <= 0 || data == nullptr) {
        return TCPIP_SEND_FAILED;
    }
    if (m_fd < 0) {
        m_lastError = ENOTCONN;
        return TCPIP_SEND_FAILED;
    }
    // MSG_NOSIGNAL: a server that went away must give an error here, not kill the program.
    const ssize_t sent = ::send(m_fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent < 0) {
        // A full buffer or an interrupted call is only noted in LastError and does not set Failed,
        // so the caller may try again.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Fail(errno);
        } else {
            m_lastError = errno;
        }
        return TCPIP_SEND_FAILED;
    }
    // A partial send is reported as failed with EMSGSIZE, but Failed is not set.
    if (sent != length) {
        m_lastError = EMSGSIZE;
        return TCPIP_SEND_FAILED;
    }
    return TCPIP_SEND_OK;
}

int CTcpIpProt::SendAll(const void* data, std::size_t length, int timeoutMs) {
    if (length == 0 || data == nullptr) {
        return TCPIP_SEND_FAILED;
    }
    if (m_fd < 0) {
        m_lastError = ENOTCONN;
        return TCPIP_SEND_FAILED;
    }
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    // waited counts 100 ms poll steps, not measured time. With timeoutMs 250 there are waits at 0,
    // 100 and 200, about 300 ms in all, before ETIMEDOUT. With timeoutMs 0 the send fails at the
    // first full buffer.
    int waited = 0;
    while (done < length) {
        const ssize_t sent = ::send(m_fd, bytes + done, length - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        // A send of 0 bytes falls through to a wait, like a full buffer does.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Fail(errno);
            return TCPIP_SEND_FAILED;
        }
        constexpr int STEP_MS = 100;
        if (waited >= timeoutMs) {
            m_lastError = ETIMEDOUT;
            return TCPIP_SEND_FAILED;
        }
        pollfd writable{m_fd, POLLOUT, 0};
        ::poll(&writable, 1, STEP_MS);
        waited += STEP_MS;
    }
    return TCPIP_SEND_OK;
}

int CTcpIpProt::Receive(char* buffer, int& length, int maximum) {
    length = 0;
    // Resolving is asked first so that a finished lookup starts the connection here. While a
    // lookup or connect is under way, the call reports no data.
    if (Resolving() || m_fd < 0 || buffer == nullptr || maximum <= 0) {
        return TCPIP_RECEIVE_FAILED;
    }
    if (m_connecting) {
        CheckConnected();
        // Either the connect failed on every address and the socket is closed, or it has not
        // finished yet.
        if (m_fd < 0 || m_connecting) {
            return TCPIP_RECEIVE_FAILED;
        }
    }
    const ssize_t got = ::recv(m_fd, buffer, static_cast<std::size_t>(maximum), 0);
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Fail(errno);
        }
        return TCPIP_RECEIVE_FAILED;
    }
    length = static_cast<int>(got);
    return TCPIP_RECEIVE_OK;
}

std::string CTcpIpProt::LastErrorText() const {
    // Negative values come from name resolution and are described by gai_strerror; positive ones
    // are errno values.
    if (m_lastError < 0) {
        return ::gai_strerror(m_lastError);
    }
    if (m_lastError == 0) {
        return "no error";
    }
    return std::strerror(m_lastError);
}
