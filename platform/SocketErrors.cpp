/*
 * Turns the error codes of socket calls, name lookups and Asio into one Winsock numbering, and
 * those numbers into English text. An error code is sorted by its category first; what no category
 * branch claims goes through the errno table. The description works from the resulting number
 * alone, and nothing here keeps state. A number added to the mapping therefore needs its own text
 * too, or it is shown as "Unknown Error".
 */
#include "platform/SocketErrors.h"

#include <asio/error.hpp>
#include <cerrno>

namespace qor {

// Several errnos may share one number, so the result cannot be mapped back: EPERM and EACCES both
// give 10013. EAGAIN has no case because Linux gives it the same value as EWOULDBLOCK, and a
// duplicate case would not compile.
int WinsockErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // Writing to a connection the peer has closed can fail with either errno, so both report
    // 10054.
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // The fallback is not zero, so an unlisted errno cannot pass for success.
    default: return WSASYSCALLFAILURE;
  }
}

// The category has to be tested before the value, since each category numbers its errors on its
// own. On Linux host_not_found is 1 in the netdb category and EPERM is also 1: read as an errno,
// an unknown host would come out as 10013 instead of 11001.
int WinsockErrorFromErrorCode(const std::error_code& ec) {
  if (!ec) return 0;
  if (ec.category() == asio::error::get_netdb_category()) {
    switch (ec.value()) {
      case asio::error::host_not_found: return WSAHOST_NOT_FOUND;
      case asio::error::host_not_found_try_again: return WSATRY_AGAIN;
      case asio::error::no_recovery: return WSANO_RECOVERY;
      case asio::error::no_data: return WSANO_DATA;
      default: return WSANO_RECOVERY;
    }
  }
  if (ec.category() == asio::error::get_addrinfo_category()) {
    // The service (port name) or socket type was not known to the resolver.
    return ec == asio::error::service_not_found ? WSATYPE_NOT_FOUND : WSAESOCKTNOSUPPORT;
  }
  if (ec.category() == asio::error::get_misc_category()) {
    // eof: the peer closed the connection in the middle of something we still expected.
    return ec == asio::error::eof ? WSAECONNRESET : WSASYSCALLFAILURE;
  }
  // On POSIX this is ECANCELED, which the errno table does not list; without this line a cancelled
  // operation would become 10107 instead of 10004.
  if (ec == asio::error::operation_aborted) return WSAEINTR;
  // The value is taken as an errno whatever category is left. TLS errors do not fit that, which is
  // why TSslAsyncSocket::HandshakeDone picks them out before it calls here.
  return WinsockErrorFromErrno(ec.value());
}

// Expects a number already mapped: a raw errno such as 111 yields "Unknown Error", as do the proxy
// numbers from 20001 up, which have ProxyErrorDesc.
std::string SocketErrorDesc(int code) {
  switch (code) {
    case 0: return "No Error";
    case WSAEINTR: return "Interrupted system call";
    case WSAEBADF: return "Bad file number";
    case WSAEACCES: return "Permission denied";
    case WSAEFAULT: return "Bad address";
    case WSAEINVAL: return "Invalid argument";
    case WSAEMFILE: return "Too many open files";
    case WSAEWOULDBLOCK: return "Operation would block";
    case WSAEINPROGRESS: return "Operation now in progress";
    case WSAEALREADY: return "Operation already in progress";
    case WSAENOTSOCK: return "Socket operation on non-socket";
    case WSAEMSGSIZE: return "Message too long";
    case WSAEPROTONOSUPPORT: return "Protocol not supported";
    case WSAESOCKTNOSUPPORT: return "Socket type not supported";
    case WSAEOPNOTSUPP: return "Operation not supported on socket";
    case WSAEAFNOSUPPORT: return "Address family not supported by protocol family";
    case WSAEADDRINUSE: return "Address already in use";
    case WSAEADDRNOTAVAIL: return "Address not available";
    case WSAENETDOWN: return "Network is down";
    case WSAENETUNREACH: return "Network is unreachable";
    case WSAENETRESET: return "Network dropped connection on reset";
    case WSAECONNABORTED: return "Connection aborted";
    case WSAECONNRESET: return "Connection reset by peer";
    case WSAENOBUFS: return "No buffer space available";
    case WSAEISCONN: return "Socket is already connected";
    case WSAENOTCONN: return "Socket is not connected";
    case WSAESHUTDOWN: return "Can't send after socket shutdown";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAECONNREFUSED: return "Connection refused";
    case WSAEHOSTDOWN: return "Host is down";
    case WSAEHOSTUNREACH: return "No route to host";
    case WSASYSCALLFAILURE: return "System call failure";
    case WSATYPE_NOT_FOUND: return "Class type not found";
    case WSAHOST_NOT_FOUND: return "Host not found";
    case WSATRY_AGAIN: return "Non-authoritative host not found";
    case WSANO_RECOVERY: return "Non-recoverable error";
    case WSANO_DATA: return "Valid name, no data record of requested type";
    default: return "Unknown Error";
  }
}

}  // namespace qor
