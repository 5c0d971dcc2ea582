#include "platform/SslStream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/ip/address.hpp>
#include <asio/write.hpp>

namespace qor {

namespace {

SSL* NewSsl(TSslContext& context) {
  SSL* ssl = SSL_new(context.Native());
  if (!ssl) throw ESslError(SslErrorText("cannot create a TLS session"));
  return ssl;
}

// Verification results a user can act on get their own wording; the rest keep OpenSSL's.
std::string VerifyText(long result, const std::string& host) {
  switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
      return "the server certificate does not match the host name \"" + host + "\"";
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "the server certificate does not match the address " + host;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return "the server certificate is self-signed and not trusted";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "the server certificate chain ends in a root that is not trusted";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "the server certificate is not issued by a trusted authority";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "the server certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "the server certificate is not valid yet";
    case X509_V_ERR_CERT_CHAIN_TOO_LONG: return "the server certificate chain is too long";
    default:
      return std::string("the server certificate was rejected: ") +
             X509_verify_cert_error_string(result);
  }
}

}  // namespace

TSslStream::TSslStream(asio::ip::tcp::socket& socket, TSslContext& context)
    : FLayer(socket, NewSsl(context)) {}

void TSslStream::SetServerName(const std::string& host) {
  if (host.empty()) throw ESslError("no host name to check the server certificate against");
  FHost = host;
  SSL* ssl = NativeHandle();
  std::error_code ec;
  asio::ip::make_address(host, ec);
  if (!ec) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1)
      throw ESslError(SslErrorText("cannot check the server address " + host));
    return;
  }
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)
    throw ESslError(SslErrorText("cannot check the server name " + host));
}

void TSslStream::AsyncHandshake(THandshakeDone done) {
  FLayer.async_handshake(asio::ssl::stream_base::client,
                         [this, done = std::move(done)](const std::error_code& ec) {
                           if (ec)
                             done(ec, FailureText(ec));
                           else
                             done(ec, Description());
                         });
}

void TSslStream::AsyncReadSome(asio::mutable_buffer buffer, TIoDone done) {
  FLayer.async_read_some(buffer, std::move(done));
}

void TSslStream::AsyncWrite(asio::const_buffer buffer, TIoDone done) {
  asio::async_write(FLayer, buffer, std::move(done));
}

void TSslStream::AsyncShutdown(std::function<void(const std::error_code&)> done) {
  FLayer.async_shutdown(std::move(done));
}

X509* TSslStream::PeerCertificate() {
  return SSL_get0_peer_certificate(NativeHandle());
}

std::string TSslStream::Description() {
  SSL* ssl = NativeHandle();
  const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
  std::string text = SSL_get_version(ssl);
  if (cipher) {
    text += ", ";
    text += SSL_CIPHER_get_name(cipher);
    text += " (" + std::to_string(SSL_CIPHER_get_bits(cipher, nullptr)) + " bits)";
  }
  if (X509* cert = PeerCertificate()) {
    char name[256];
    X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
    text += ", server certificate ";
    text += name[0] == '/' ? name + 1 : name;
  }
  return text;
}

std::string TSslStream::FailureText(const std::error_code& ec) {
  const long verify = SSL_get_verify_result(NativeHandle());
  if (verify != X509_V_OK) return VerifyText(verify, FHost);
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
      ec == asio::error::connection_reset)
    return "the server closed the connection during the TLS handshake";
  if (ec == asio::error::operation_aborted) return "the TLS handshake was cancelled";
  if (ec.category() == asio::error::get_ssl_category()) {
    const char* reason = ERR_reason_error_string(static_cast<unsigned long>(ec.value()));
    if (ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_WRONG_VERSION_NUMBER)
      return "the server does not speak TLS on this connection (wrong version number)";
    return std::string("TLS protocol error: ") + (reason ? reason : ec.message().c_str());
  }
  return "TLS handshake failed: " + ec.message();
}

}  // namespace qor
