/*
 * Runs a small TLS server for a test. The constructor makes a key and certificate, writes the
 * certificate out, binds a loopback port and starts a thread in serve(). That thread accepts
 * connections and gives each a thread of its own in handleConnection(), which reads one request,
 * records it, asks the handler for a reply and closes. m_mutex guards the records and the handler,
 * which the test's thread and the connection threads share, and m_stopping ends the waiting loops.
 * Context, port and listener are set before the first thread starts, so the threads read them
 * without the lock.
 */
#include "support/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace bm::test {
namespace {

EVP_PKEY* makeKey() { return EVP_EC_gen("P-256"); }

X509* makeCertificate(EVP_PKEY* key) {
  X509* certificate = X509_new();
  // The encoded version counts from zero: 2 means X.509 v3, which the extensions below need.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Validity begins a minute in the past, so a small clock difference does not make the
  // certificate "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer is the subject itself, so a client that trusts the written PEM file needs no other
  // certificate.
  X509_set_issuer_name(certificate, name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  for (const char* extension : {"subjectAltName=IP:127.0.0.1,DNS:localhost", "basicConstraints=critical,CA:TRUE"}) {
    const std::string text = extension;
    // The split is at the first '=': "basicConstraints=critical,CA:TRUE" gives the name
    // "basicConstraints" and the value "critical,CA:TRUE".
    const size_t equals = text.find('=');
    X509_EXTENSION* made =
        X509V3_EXT_conf(nullptr, &context, text.substr(0, equals).c_str(), text.substr(equals + 1).c_str());
    if (made) {
      // X509_add_ext stores a copy, so the extension made here still has to be freed.
      X509_add_ext(certificate, made, -1);
      X509_EXTENSION_free(made);
    }
  }
  // The signature covers the fields set above, so signing has to come last.
  X509_sign(certificate, key, EVP_sha256());
  return certificate;
}

// Reads up to the blank line that ends the request head. A read may run past it, so the bytes
// after it go to rest as the start of the body. When the connection ends or fails first, the
// result is empty and rest is left as it was.
std::string readRequestHead(SSL* ssl, std::string& rest) {
  std::string data;
  char buffer[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    const int count = SSL_read(ssl, buffer, sizeof buffer);
    if (count <= 0) return {};
    data.append(buffer, static_cast<size_t>(count));
  }
  const size_t end = data.find("\r\n\r\n") + 4;
  rest = data.substr(end);
  return data.substr(0, end);
}

}  // namespace

HttpsTestServer::HttpsTestServer(const std::string& certificateFolder, Handler handler) : m_handler(std::move(handler)) {
  // A client that gives up mid-answer must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* key = makeKey();
  X509* certificate = key ? makeCertificate(key) : nullptr;
  // Leaving here, or below when the socket fails, keeps m_listener at -1: running() is then false
  // and no thread exists to join.
  if (!certificate) return;
  m_certificateFile = certificateFolder + "/server_cert.pem";
  if (FILE* file = std::fopen(m_certificateFile.c_str(), "wb")) {
    PEM_write_X509(file, certificate);
    std::fclose(file);
  }
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(context, certificate);
  SSL_CTX_use_PrivateKey(context, key);
  // The context holds its own references to the certificate and key, so these two can be released.
  X509_free(certificate);
  EVP_PKEY_free(key);
  m_context = context;

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname reads back which one it chose.
  address.sin_port = 0;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0) {
    if (listener >= 0) close(listener);
    return;
  }
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  m_listener = listener;
  m_thread = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  // The accepting thread is joined first because it adds to m_connections; after that the list
  // stays still and can be walked. The listener and context are released last, when no thread uses
  // them.
  m_stopping = true;
  if (m_thread.joinable()) m_thread.join();
  for (std::thread& connection : m_connections) connection.join();
  if (m_listener >= 0) close(m_listener);
  SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::string HttpsTestServer::address() const { return "https://127.0.0.1:" + std::to_string(m_port); }

std::vector<HttpRequestRecord> HttpsTestServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void HttpsTestServer::setHandler(Handler handler) {
  std::lock_guard lock(m_mutex);
  m_handler = std::move(handler);
}

void HttpsTestServer::serve() {
  while (!m_stopping) {
    pollfd ready{m_listener, POLLIN, 0};
    // The 50 ms limit brings the loop back to m_stopping; a plain accept would block until another
    // client came.
    if (poll(&ready, 1, 50) <= 0) continue;
    const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    m_connections.emplace_back([this, connection] { handleConnection(connection); });
  }
}

void HttpsTestServer::handleConnection(int connection) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
  SSL_set_fd(ssl, connection);
  HttpReply reply;
  bool answered = false;
  if (SSL_accept(ssl) == 1) {
    std::string body;
    const std::string head = readRequestHead(ssl, body);
    if (!head.empty()) {
      HttpRequestRecord record;
      const size_t firstSpace = head.find(' ');
      // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
      // from 4, "/a?b=1".
      const size_t secondSpace = head.find(' ', firstSpace + 1);
      record.method = head.substr(0, firstSpace);
      record.target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
      // Stays 0 without a length header, and then no further body is read.
      size_t contentLength = 0;
      for (const char* header : {"Content-Length:", "content-length:"}) {
        const size_t at = head.find(header);
        if (at != std::string::npos) contentLength = std::stoul(head.substr(at + std::string(header).size()));
      }
      char buffer[4096];
      // The body may already hold bytes that came with the head, so this reads just the remainder.
      // A client that stops early leaves a shorter body, which is still recorded.
      while (body.size() < contentLength) {
        const int count = SSL_read(ssl, buffer, sizeof buffer);
        if (count <= 0) break;
        body.append(buffer, static_cast<size_t>(count));
      }
      record.body = body;
      // The handler is copied under the lock but called outside it, so a slow one does not hold up
      // other connections, and one that calls requests() or setHandler() does not deadlock. The
      // request is recorded first, so it is visible even when the reply hangs.
      Handler handler;
      {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(record);
        handler = m_handler;
      }
      reply = handler ? handler(record) : HttpReply{};
      if (!reply.hang) {
        const std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                                     " Answer\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
        SSL_write(ssl, response.data(), static_cast<int>(response.size()));
        answered = true;
      }
    }
  }
  // A hanging reply holds the connection until the server stops.
  while (reply.hang && !answered && !m_stopping) usleep(20000);
  SSL_shutdown(ssl);
  SSL_free(ssl);
  close(connection);
}

}  // namespace bm::test
