#pragma once
// A small HTTPS server on 127.0.0.1 for tests of network clients. It makes a
// fresh self-signed certificate for 127.0.0.1 and localhost, writes it as a
// PEM file for the client to trust, and answers each request (one per
// connection) through a handler the test gives. Requests are recorded.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bm::test {

struct HttpRequestRecord {
  std::string method;
  std::string target;  // path and query as sent
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string body = "{}";
  bool hang = false;  // never answer: the connection stays open until the server stops
};

class HttpsTestServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequestRecord&)>;

  // certificateFolder receives "server_cert.pem".
  HttpsTestServer(const std::string& certificateFolder, Handler handler);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool running() const { return m_listener >= 0; }
  // "https://127.0.0.1:PORT"
  std::string address() const;
  const std::string& certificateFile() const { return m_certificateFile; }

  std::vector<HttpRequestRecord> requests() const;
  void setHandler(Handler handler);

 private:
  void serve();
  void handleConnection(int connection);

  std::string m_certificateFile;
  void* m_context = nullptr;  // SSL_CTX
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  Handler m_handler;
  std::vector<HttpRequestRecord> m_requests;
  std::vector<std::thread> m_connections;
  std::thread m_thread;
};

}  // namespace bm::test
