#pragma once
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

// One HTTP request as the fake model service received it.
struct RecordedRequest {
    QByteArray method;
    QString path;                           // without the query
    QString query;                          // after "?", may be empty
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QJsonObject json;  // the body when it is a JSON object, else empty

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    // Whether the body (as text) contains `text`: the cheap way to ask "did the agent send this again".
    bool bodyContains(const QString& text) const { return body.contains(text.toUtf8()); }
};

// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) that stands in for the model vendors:
// Anthropic Messages (POST /v1/messages, streamed or not, and count_tokens) and OpenAI Responses
// (POST /v1/responses, streamed). It records every request and answers each model call with a
// scripted text. A Messages request that offers the tool "StructuredOutput" gets the scripted text
// (JSON) as that tool's input instead. Runs on the thread that owns it; pump the event loop to serve.
class FakeModelService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultReply = "Hello from the fake model.";
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

    explicit FakeModelService(QObject* parent = nullptr);
    ~FakeModelService() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>", the Anthropic base URL; the OpenAI one adds "/v1".
    QString baseUrl() const;

    // Model calls take replies from this queue first, then from the responder, then the default.
    void enqueueReply(const QString& text);
    // Headers sent with every answer to a model call from now on, such as a vendor's rate-limit headers.
    void setModelCallHeaders(QList<QPair<QByteArray, QByteArray>> headers);
    // Decides the reply for a model call (for example, from the request's prompt) when the queue is empty.
    void setResponder(std::function<QString(const RecordedRequest&)> responder);

    // A model call the service refuses: the HTTP status and the error's type and message, in each vendor's
    // error body.
    struct Refusal {
        int status = 500;
        QString type;
        QString message;
    };
    // From now on every model call is refused so (none: answered again).
    void setRefusal(std::optional<Refusal> refusal) { m_refusal = std::move(refusal); }

    const QList<RecordedRequest>& requests() const { return m_requests; }
    // Model calls only (Messages and Responses), in arrival order.
    QList<RecordedRequest> modelRequests() const;

Q_SIGNALS:
    void requestRecorded();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // Parses and answers every complete request in the connection's buffer; false when it closed.
    bool serveBuffered(QTcpSocket* socket, Connection& conn);
    void respond(QTcpSocket* socket, const RecordedRequest& request, bool keepAlive);
    QString nextReply(const RecordedRequest& request);

    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, Connection*> m_connections;
    QList<RecordedRequest> m_requests;
    QQueue<QString> m_replies;
    std::function<QString(const RecordedRequest&)> m_responder;
    QList<QPair<QByteArray, QByteArray>> m_modelCallHeaders;
    int m_counter = 0;
    std::optional<Refusal> m_refusal;
};

// Helpers the service uses to write its streams, public so tests can check them on their own.
QByteArray anthropicMessageStream(const QString& model, const QString& text, const QString& messageId);
QByteArray openAiResponseStream(const QString& model, const QString& text, const QString& responseId);
// A Messages stream whose one content block calls the tool `toolName` with `inputJson` (sent as two
// input_json_delta parts), stopping with "tool_use". Claude Code's --json-schema answers come this way.
QByteArray anthropicToolUseStream(const QString& model, const QString& toolName, const QString& inputJson,
                                  const QString& messageId);
// Whether a Messages request offers the tool `name`, and has not just had its result back.
bool asksForToolCall(const RecordedRequest& request, const QString& name);

}  // namespace testsupport
