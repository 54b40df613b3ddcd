#include "quick_ack.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

void acknowledgeAtOnce(const httplib::Request& request)
{
    // The service speaks TLS only; the request carries its connection.
    const int socket = request.ssl ? SSL_get_fd(request.ssl) : -1;
    if (socket < 0)
        return;
    const int on = 1;
    // Best effort: a socket that refuses it only answers later.
    ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}
