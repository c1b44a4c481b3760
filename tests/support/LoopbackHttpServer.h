#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

// An HTTP/1.1 server on 127.0.0.1 (an ephemeral port), plain or over TLS,
// that answers every request through the test's handler. It also serves as a
// proxy: CONNECT requests and absolute-form targets reach the handler like any
// other request. Connections stay open for further requests (keep-alive).
//
// Each connection is served on its own thread; the handler runs there. stop()
// (or the destructor) closes everything and returns within about 100 ms, also
// when a connection is stalled on purpose.
class LoopbackHttpServer
{
public:
    struct Request
    {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers; // names lower-cased
        std::string body;

        // The value of a header (name in any case); empty when absent.
        std::string header(const std::string &name) const;
    };

    struct Response
    {
        int status = 200;
        // Content-Length follows from the body unless a header gives it or a
        // Transfer-Encoding (the body is then sent as the handler framed it).
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Sends the head and this many bytes of the body, then goes silent with
        // the connection open until the client gives up or the server stops.
        int stallAfterBodyBytes = -1;
        // Goes silent at once, without an answer.
        bool noAnswer = false;
        // Closes the connection once the answer is sent: with a Content-Length
        // above the body's size, an answer cut short by a dropped connection.
        bool closeAfterAnswer = false;
    };

    using Handler = std::function<Response(const Request &)>;
    // Answers nothing, for requests meant to be aborted or to time out.
    static Handler silent();

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    bool start();
    // Serves TLS with the certificate and key (PEM).
    bool startTls(const std::string &certificatePem, const std::string &keyPem);
    void stop();

    uint16_t port() const { return m_port; }
    // "http://host:port" + path, or "https://..." for a TLS server.
    std::string url(const std::string &path, const std::string &host = "127.0.0.1") const;
    // Every request answered so far, in order of arrival.
    std::vector<Request> requests() const;

private:
    class Connection;

    void acceptLoop();
    void serve(int socket);

    Handler m_handler;
    SSL_CTX *m_tls = nullptr;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::thread m_acceptThread;
    mutable std::mutex m_lock;
    std::vector<std::thread> m_connectionThreads;
    std::vector<Request> m_requests;
};
