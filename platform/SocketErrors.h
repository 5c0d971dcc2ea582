#pragma once
// Socket error numbers in the Windows (Winsock) numbering, which the request-done codes and the
// process log document, mapped from POSIX and resolver errors, with English descriptions.
#include <string>
#include <system_error>

#include "platform/Exception.h"

namespace qor {

enum : int {
  WSAEINTR = 10004,  // used for "connection closed" by the SMTP client
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEMSGSIZE = 10040,
  WSAEPROTONOSUPPORT = 10043,
  WSAESOCKTNOSUPPORT = 10044,
  WSAEOPNOTSUPP = 10045,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSASYSCALLFAILURE = 10107,
  WSATYPE_NOT_FOUND = 10109,
  WSAHOST_NOT_FOUND = 11001,
  WSATRY_AGAIN = 11002,
  WSANO_RECOVERY = 11003,
  WSANO_DATA = 11004,
};

// The Winsock number for an Asio/POSIX/resolver error; 0 for no error. Errors without a Winsock
// counterpart become WSASYSCALLFAILURE.
int WinsockErrorFromErrorCode(const std::error_code& ec);
int WinsockErrorFromErrno(int err);

// English description of a socket error number ("Connection refused"); "Unknown Error" when the
// number is not a socket error.
std::string SocketErrorDesc(int code);

// Raised by socket operations that cannot start (bad port, bad local address, no host name).
QOR_EXCEPTION(ESocketException, Exception);

}  // namespace qor
